# Indexed and associative arrays: subscripts, negative indices, compound
# assignment, unsetting and the printed forms.

#### a subscript on an unset name makes a sparse array
a[5]=x
echo "${#a[@]} ${!a[@]} ${a[5]}"
a[-1]=y
echo "${a[5]}"
## stdout:
1 5 x
y

#### negative indices count from the end
a=(p q)
echo "${a[-2]} ${a[-1]}"
echo "${a[-3]}"
echo after
## stdout:
p q

after
## stderr:
script: line 3: a: bad array subscript

#### a scalar used as an array
x=foo
echo "${x[0]} [${x[1]}]"
x[-1]=bar
echo $x
unset 'x[0]'
echo "${x-unset}"
## stdout:
foo []
bar
unset

#### appending to arrays and elements
a=(1 2 3)
a+=(4)
echo "${!a[@]} ${a[@]}"
a+=([1]+=0)
echo "${a[1]}"
b=([2]=x y)
echo "${!b[@]} ${b[@]}"
## stdout:
0 1 2 3 1 2 3 4
20
2 3 x y

#### sparse arrays and unset in the middle
a=(a b c d)
unset 'a[1]'
echo "${#a[@]} ${!a[@]} ${a[@]}"
a[10]=z
echo "${!a[@]}"
## stdout:
3 0 2 3 a c d
0 2 3 10

#### unset of the whole-array subscript empties the array
a=(1 2 3)
unset 'a[@]'
echo "${#a[@]} ${a-unset}"
declare -p a
## stdout:
0 unset
declare -a a=()

#### associative arrays with odd keys
declare -A h
h[a b]=1
h['*']=star
k='x]y'
h[$k]=2
echo "${h[a b]}"
printf '%s\n' "${h[@]}" | sort | paste -sd ' ' -
echo "${h['*']} ${h[$k]}"
## stdout:
1
1 2 star
star 2

#### key/value lists for associative arrays
declare -A h=(k1 v1 k2 v2)
echo "${h[k1]} ${h[k2]}"
declare -A g=(lonely)
echo "[${g[lonely]}] ${#g[@]}"
## stdout:
v1 v2
[] 1

#### a plain word after a bracketed one needs a subscript
declare -A h
h=([a]=1 plain)
echo "${h[a]} ${#h[@]}"
## stdout:
1 1
## stderr:
script: line 2: h: plain: must use subscript when assigning associative array

#### all-elements subscripts in compound assignment
declare -A h=([@]=at)
echo "${h[@]}"
a=([@]=x)
echo "${#a[@]}"
## stdout:
at
0
## stderr:
script: line 3: [@]=x: cannot assign to non-numeric index

#### an associative assignment sees the old contents
declare -A h=([a]=1)
h=([a]=2 [b]=${h[a]})
echo "${h[a]} ${h[b]}"
## stdout:
2 1

#### an indexed array cannot become associative
a=(1)
declare -A a
echo $?
## stdout:
1
## stderr:
script: line 2: declare: a: cannot convert indexed to associative array

#### star joins with the first IFS character, at gives words
a=(x 'y z')
IFS=-
echo "${a[*]}"
printf '<%s>' "${a[@]}"
echo
## stdout:
x-y z
<x><y z>

#### printed forms read back
a=([0]=a [5]='b c' [6]=$'n\nl')
declare -p a
declare -A h=(['*']=1)
declare -p h
e=()
declare -p e
## stdout:
declare -a a=([0]="a" [5]="b c" [6]=$'n\nl')
declare -A h=(["*"]="1" )
declare -a e=()

#### bad subscripts
a=(1 2)
echo "${a[]}"
## status: 1
## stderr:
script: line 2: ${a[]}: bad substitution

#### unset with a bad subscript
a=(1 2)
unset 'a[-5]'
echo $?
## stdout:
1
## stderr:
script: line 2: unset: [-5]: bad array subscript

#### integer arrays evaluate their elements
declare -ai n=(1+1 2*3)
n+=(4)
echo "${n[@]}"
## stdout:
2 6 4

#### bracketed subscripts and their values are not globbed
touch a1 b1
a=([0]=* [1]=?1)
b=(?1)
echo "${a[0]}" "${a[1]}" "${b[@]}"
## stdout:
* ?1 a1 b1

#### unsetting the all-elements subscript below level 52 unsets the variable
VESK_COMPAT=51
a=(1 2)
unset 'a[@]'
echo "${a-unset} ${#a[@]}"
declare -p a 2>/dev/null || echo gone
## stdout:
unset 0
gone

#### += inside a compound list appends to the element just assigned
declare -A h
h=([k]=v [k]+=w)
a=([1]=x [1]+=y)
echo "${h[k]} ${a[1]}"
## stdout:
vw xy

#### no index after the largest one
a[9223372036854775807]=x
a+=(y)
echo "${!a[@]}"
## stdout:
9223372036854775807
## stderr:
script: line 2: y: bad array subscript

#### negative indices never overflow
a=(1 2)
echo "${a[-9223372036854775808]}"
echo done
## stdout:

done
## stderr:
script: line 2: a: bad array subscript

#### a list that starts with a plain word is key/value pairs throughout
declare -A h=(a 1 [b]=2 x)
echo "${h[a]} ${h[[b]=2]} ${#h[@]}"
## stdout:
1 x 2
