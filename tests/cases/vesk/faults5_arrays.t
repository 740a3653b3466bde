# Compound assignments that run out of indices: the words that cannot be
# placed are reported and skipped, the rest of the list still goes in.

#### appending past the largest index skips the word, the list goes on
# y follows [0]=z, so it has an index again.
a[9223372036854775807]=top
a+=(x [0]=z y)
echo "st=$? ${!a[@]} ${a[0]}"
declare -a a+=(w [1]=v)
echo "st=$? ${!a[@]} ${a[1]}"
a+=([k]=u)
echo "st=$? ${!a[@]} ${a[0]}"
echo next
## stdout:
st=0 0 1 9223372036854775807 z
st=0 0 1 9223372036854775807 v
st=0 0 1 9223372036854775807 u
next
## stderr:
script: line 3: x: bad array subscript
script: line 5: w: bad array subscript

#### a list that reaches the largest index goes on after an explicit one
a=([9223372036854775806]=p q r [2]=s t)
declare -p a
f() { local -a l; l[9223372036854775807]=1; l+=(x [2]=y); declare -p l; }
f
## stdout:
declare -a a=([2]="s" [3]="t" [9223372036854775806]="p" [9223372036854775807]="q")
declare -a l=([2]="y" [9223372036854775807]="1")
## stderr:
script: line 1: r: bad array subscript
script: line 3: x: bad array subscript

#### read -a and mapfile start from index 0 or the origin
a[9223372036854775807]=x
read -r -a a <<< "one two"
declare -p a
mapfile -t -O 2147483647 m <<< $'l1\nl2'
declare -p m
## stdout:
declare -a a=([0]="one" [1]="two")
declare -a m=([2147483647]="l1" [2147483648]="l2")
