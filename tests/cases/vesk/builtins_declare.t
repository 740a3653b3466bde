# declare, typeset, local, export and readonly.

#### integer and case attributes apply on assignment
declare -i x=3+4
echo $x
declare -l y=ABC
echo $y
declare -u y
y=abc
echo $y
declare -c z=hELLO
echo $z
## stdout:
7
abc
ABC
Hello

#### declare without a value declares an unset variable
declare x
echo "${x-unset}"
declare -p x
## stdout:
unset
declare -- x

#### declare -p of each kind of variable
s='a "b" $c'
declare -i n=5
declare -a a=(1 'two words')
declare -r r=ro
export e=ex
declare -p s n a r e
## stdout:
declare -- s="a \"b\" \$c"
declare -i n="5"
declare -a a=([0]="1" [1]="two words")
declare -r r="ro"
declare -x e="ex"

#### declare -p quotes unprintable characters the $'...' way
v=$'a\tb'
declare -p v
## stdout:
declare -- v=$'a\tb'

#### declare -p output reads back
a=($'x\ny' 'a b' '"q"' '$v' "it's" '\')
declare -A m=([k]='v w' ['a b']=$'\001')
s=$(declare -p a m)
unset a m
eval "$s"
printf '[%s]' "${a[@]}"; echo
printf '[%s]' "${m[k]}" "${m[a b]}" | od -c | sed -n 1p
## stdout:
[x
y][a b]["q"][$v][it's][\]
0000000   [   v       w   ]   [ 001   ]

#### declare -a makes compound assignments, quoted or not
declare -a a=(1 2)
declare -a 'b=(3 4)'
echo ${#a[@]} ${b[1]}
## stdout:
2 4

#### a quoted compound value for a new scalar is plain text
declare 'c=(1 2)'
echo "$c"
## stdout:
(1 2)
## stderr:
script: line 1: declare: warning: c=(1 2): quoted compound array assignment deprecated

#### converting between array kinds is refused
declare -A m
declare -a m
echo $?
declare -a i
declare -A i
echo $?
a=(1)
declare +a a
echo $?
## stdout:
1
1
1
## stderr:
script: line 2: declare: m: cannot convert associative to indexed array
script: line 5: declare: i: cannot convert indexed to associative array
script: line 8: declare: a: cannot destroy array variables in this way

#### a self reference is an assignment error at top level
declare -n r=r
echo $?
f() { declare -n q=q; echo in f $?; }
f 2>&1 | grep -c 'declare: warning: q: circular name reference'
## stdout:
1
1
## stderr:
script: line 1: declare: r: nameref variable self references not allowed

#### name references
x=1
declare -n r=x
echo $r
r=2
echo $x
declare -p r
## stdout:
1
2
declare -n r="x"

#### declare -f with a value stops at once
declare -f foo=bar x=1
echo $? ${x-unset}
## stdout:
1 unset
## stderr:
script: line 1: declare: cannot use `-f' to make functions

#### declare -f and -F show functions
f() { echo hi; }
declare -F f
declare -F
declare -f f
## stdout:
f
declare -f f
f () 
{ 
    echo hi
}

#### declare -p of a missing name
declare -p nosuch
echo $?
## stdout:
1
## stderr:
script: line 1: declare: nosuch: not found

#### readonly variables refuse new values and +r
declare -r k=1
declare k=2
echo $?
declare +r k
echo $? $k
## stdout:
1
1 1
## stderr:
script: line 2: declare: k: readonly variable
script: line 4: declare: k: readonly variable

#### invalid names
declare 1x=2
echo $?
declare 'a b'
echo $?
## stdout:
1
1
## stderr:
script: line 1: declare: `1x=2': not a valid identifier
script: line 3: declare: `a b': not a valid identifier

#### local outside a function
local x=1
echo $?
## stdout:
1
## stderr:
script: line 1: local: can only be used in a function

#### local variables are seen by called functions and vanish after
x=global
g() { echo "g sees $x"; }
f() { local x=local; g; }
f
echo $x
## stdout:
g sees local
global

#### local without names lists the function's locals
f() { local a=1 b; local; }
f
## stdout:
declare -- a="1"
declare -- b

#### local - keeps option changes inside the function
f() { local -; set -e; case $- in *e*) echo inside on;; esac; }
f
case $- in *e*) echo outside on;; *) echo outside off;; esac
## stdout:
inside on
outside off

#### declare -g inside a function makes a global
f() { declare -g G=1; local L=2; }
f
echo "${G-unset} ${L-unset}"
## stdout:
1 unset

#### typeset is declare
typeset -i t=2*3
echo $t
## stdout:
6

#### export -n removes the export attribute
export V=1
export -n V
sh -c 'echo "[${V-}]"'
echo $V
## stdout:
[]
1

#### readonly -n does not remove readonly
readonly R=1
readonly -n R
(R=2) 2>/dev/null
echo $R
## stdout:
1

#### readonly -a creates a global readonly array
f() { readonly -a arr=(x y); }
f
declare -p arr
## stdout:
declare -ar arr=([0]="x" [1]="y")

#### export -p lists exported variables with the declare prefix
export A=1
export -p | grep ' A='
## stdout:
declare -x A="1"

#### export -p in POSIX mode uses the command name
set -o posix
export A=1
export -p | grep ' A='
readonly B=2
readonly -p | grep ' B='
## stdout:
export A="1"
readonly B="2"

#### export -f and invalid names
f() { echo fn; }
export -f f
sh -c 'echo ok'
export -f nosuch
echo $?
export 'a-b'
echo $?
## stdout:
ok
1
1
## stderr:
script: line 4: export: nosuch: not a function
script: line 6: export: `a-b': not a valid identifier

#### declare -G uses a local of the current level, else the global
g() { local L=loc; h; echo "g: $L"; }
h() { declare -G L=fromh; }
g
echo "global: $L"
k() { local M=1; declare -G M=2; echo "k: $M"; }
k
echo "${M-M unset}"
## stdout:
g: loc
global: fromh
k: 2
M unset

#### declare through a name reference
f() { declare -n ref=$1; ref=changed; }
v=orig
f v
echo $v
declare -n R=T
declare R=val
declare -p T
declare +n R
declare -p R
## stdout:
changed
declare -- T="val"
declare -- R="T"
