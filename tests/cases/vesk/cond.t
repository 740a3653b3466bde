# [[ ]]: patterns, regular expressions, arithmetic operands, -v and -R.

#### pattern matching on the right of ==
[[ abc == a* ]]; echo $?
[[ abc == "a*" ]]; echo $?
[[ 'a*' == "a*" ]]; echo $?
p='a?c'
[[ abc == $p ]]; echo $?
[[ abc == "$p" ]]; echo $?
[[ abc != b* ]]; echo $?
[[ abc = [ab]bc ]]; echo $?
## stdout:
0
1
0
0
1
0
0

#### extended patterns work even with extglob off
shopt -u extglob
[[ foo.c == @(*.c|*.h) ]]; echo $?
[[ foo.o == !(*.o) ]]; echo $?
[[ aaa == +(a) ]]; echo $?
## stdout:
0
1
0

#### nocasematch
shopt -s nocasematch
[[ ABC == a*c ]]; echo $?
[[ ABC =~ ^ab ]]; echo $?
shopt -u nocasematch
[[ ABC == a*c ]]; echo $?
## stdout:
0
0
1

#### words are not split or globbed
: > 'a file'
x='a b'
[[ $x == 'a b' ]]; echo $?
[[ -f $(echo a file) ]]; echo $?
[[ -n $empty ]]; echo $?
[[ -z $empty ]]; echo $?
## stdout:
0
0
1
0

#### and, or, not and grouping
[[ a == a && b == b ]]; echo $?
[[ a == b || b == b ]]; echo $?
[[ ! a == b ]]; echo $?
[[ ( a == b || c == c ) && d == d ]]; echo $?
[[ a == b && $(echo never >&2) == x ]]; echo $?
## stdout:
0
0
0
0
1

#### regular expressions and VESK_REMATCH
[[ 'key=value' =~ ^([a-z]+)=(.*)$ ]]; echo $?
echo "${VESK_REMATCH[0]} ${VESK_REMATCH[1]} ${VESK_REMATCH[2]}"
[[ abc =~ x ]]; echo $?
[[ 'a.c' =~ "a.c" ]]; echo $?
[[ 'abc' =~ "a.c" ]]; echo $?
re='a.c'
[[ abc =~ $re ]]; echo $?
## stdout:
0
key=value key value
1
0
1
0

#### an invalid regular expression is status 2
[[ a =~ '(' ]]; echo $?
re='('
[[ a =~ $re ]]; echo $?
re='a[b'
[[ a =~ $re ]]; echo $?
## stdout:
1
2
2

#### arithmetic operands
[[ 1+1 -eq 2 ]]; echo $?
[[ 2 -lt 10 ]]; echo $?
x=3
[[ x -gt 2 ]]; echo $?
[[ 1 -eq a ]]; echo $?
[[ 0 -eq a ]]; echo $?
[[ 1 -eq 1/0 ]]; echo $?
## stdout:
0
0
0
1
0
1
## stderr:
script: line 7: [[: 1/0: division by 0 (error token is "0")

#### string order
[[ a < b ]]; echo $?
[[ b < a ]]; echo $?
[[ b > a ]]; echo $?
## stdout:
0
1
0

#### -v on variables, array elements and positional parameters
a=(x y)
[[ -v a[1] ]]; echo $?
[[ -v a[5] ]]; echo $?
[[ -v a ]]; echo $?
declare -A h=([k]=v)
[[ -v h[k] ]]; echo $?
[[ -v h[z] ]]; echo $?
set -- p q r
[[ -v 3 ]]; echo $?
[[ -v 4 ]]; echo $?
unset u
[[ -v u ]]; echo $?
declare -i n
[[ -v n ]]; echo $?
## stdout:
0
1
0
0
1
0
1
1
1

#### -R name references
declare -n r=target
target=1
[[ -R r ]]; echo $?
[[ -R target ]]; echo $?
## stdout:
0
1

#### file operators
: > f
[[ -e f && -f f && ! -d f ]]; echo $?
[[ f -ef f ]]; echo $?
[[ -e nosuch ]]; echo $?
## stdout:
0
0
1

#### errexit ignores a failing [[ ]] in a condition
set -e
if [[ a == b ]]; then echo no; else echo else; fi
[[ a == b ]] || echo or
echo end
## stdout:
else
or
end

#### an arithmetic operand's substitutions from data are refused
a=(1 2)
x='a[$(echo RAN >&2)]'
[[ $x -eq 1 ]]; echo $?
[[ a[$(echo 1)] -eq 2 ]]; echo $?
## stdout:
1
0
## stderr:
script: line 3: [[: a[$(echo RAN >&2)]: bad array subscript (error token is "a[$(echo RAN >&2)]")

#### -v does not run substitutions that came from data
a=(1 2)
x='a[$(echo RAN >&2)]'
[[ -v $x ]]; echo $?
test -v "$x"; echo $?
[[ -v a[$(echo 1)] ]]; echo $?
## stdout:
1
1
0
## stderr:
script: line 3: a[$(echo RAN >&2)]: bad array subscript
script: line 4: a[$(echo RAN >&2)]: bad array subscript
