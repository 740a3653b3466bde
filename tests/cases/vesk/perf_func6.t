The last argument `_` goes straight into a plain record when it can, and
the common builtins and simple commands take a shorter road through the
executor; both must agree with the general one.

#### `_` after commands, in functions, with attributes, a temporary binding, set -a and unset
echo a b c >/dev/null; echo "[$_]"
true; echo "[$_]"
f() { :; }; f x y; echo "[$_]"
x=1; echo "[$_]"
g() { local _; true zz; echo "[$_]"; }; true outer; g; echo "[$_]"
h() { true in-h; }; h; echo "[$_]"
declare -u _; true abc; echo "$_"; declare +u _
true a-long-last-argument-of-more-than-sixteen-bytes; echo "[$_]"; true s; echo "[$_]"
export _=q; true abc; x=$(declare -p _); echo "$x"
set -a; true abc; declare -p _; set +a
_=tmp true x; echo "[$_]"
k() { _=inner; echo "[$_]"; }; k; echo "[$_]"
for w in one two; do true "$w"; done; echo "[$_]"
unset _; true after-unset; echo "[$_]"
## stdout:
[c]
[true]
[y]
[]
[zz]
[g]
[h]
ABC
[a-long-last-argument-of-more-than-sixteen-bytes]
[s]
declare -- _="abc"
declare -- _="abc"
[x]
[]
[k]
[two]
[after-unset]

#### builtins with and without their guards: command, eval, return, read and source, under set -e and an ERR trap
set -e
command false || echo ok1
if command false; then echo no; else echo ok2; fi
command true && echo ok3
eval 'false' || echo ok4
f() { return 3; }
f || echo "ok5 $?"
trap 'echo "ERR at $LINENO"' ERR
false || true
( command false; echo not-reached ) || echo "sub $?"
set +e
command false; echo "after command false $?"
trap - ERR
IFS=: read -r a b <<< "x:y"; echo "$a $b [$IFS]" | od -c | head -1
unset -v nothing; echo "unset $?"
r() { local v=1; return 7; echo no; }; r; echo "r $?"
command -v true; command echo via-command
x=5 command eval 'echo "x=$x"'; echo "after [${x-unset}]"
s() { echo "s $# $*"; }; printf 'echo "src ${1-none}"\n' > src.sh; . ./src.sh a; source ./src.sh
set -o posix; p() { y=2 return 4; }; p; echo "p $? y=${y-unset}"
## stdout:
ok1
ok2
ok3
ok4
ok5 3
not-reached
after command false 1
0000000   x       y       [      \t  \n   ]  \n
unset 0
r 7
true
via-command
x=5
after [unset]
src a
src none
p 4 y=2

#### simple commands inverted, piped, in the background, in functions, under an ERR trap and set -e
trap 'echo "ERR $? line $LINENO"' ERR
false
! true; echo "inv $?"
! false; echo "inv2 $?"
f() { false; echo "in f $?"; }; f
g() { return 5; }; g; echo "g $?"
true | false; echo "pipe $?"
false & wait $!; echo "async $?"
trap - ERR
h() { local i=0; while [ $i -lt 3 ]; do i=$((i+1)); done; echo "h $i"; }; h
set -e
k() { echo k1; false; echo k2-not; }
if ! k; then echo "k tested"; fi
m() { true; }; m; echo m-ok
( k ); echo not-reached
## stdout:
ERR 1 line 2
inv 1
inv2 0
in f 1
ERR 5 line 6
g 5
ERR 1 line 7
pipe 1
ERR 1 line 8
async 1
h 3
k1
k2-not
m-ok
k1
## status: 1

#### `local` words through a reference, over readonly names, IFS and odd names
f() { local -n r=tgt; local r=5; echo "$r $tgt"; }; f; echo "[${tgt-unset}]"
readonly ro=1; g() { local ro=2; echo "g $? $ro"; }; g
h() { local ro; echo "h $?"; }; h
k() { local a=1; local a=2 b; echo "$a [${b-unset}]"; local IFS=:; x="p:q"; set -- $x; echo "$# $1"; }; k; x="p:q"; set -- $x; echo "$#"
m() { local u=1; declare -r u; local u=3; echo "m $? $u"; }; m
n() { local LINENO_x=1 _y=2 Z9=3; echo "$LINENO_x $_y $Z9"; local 9z=1; echo "n $?"; }; n
## stdout:
5 5
[unset]
g 1 1
h 1
2 [unset]
2 p
1
m 1 1
1 2 3
n 1
## stderr:
script: line 2: local: ro: readonly variable
script: line 3: local: ro: readonly variable
script: line 5: local: u: readonly variable
script: line 6: local: `9z=1': not a valid identifier

#### two-command lists with ;, && and || and longer chains, in functions, tested and under set -e
true && echo a1; false && echo no; false || echo a2; true || echo no
true && false || echo a3; false || false || echo a4; true && true && echo a5
f() { false && echo no; }; f; echo "f $?"
g() { false || return 4; echo no; }; g; echo "g $?"
x=0; true && x=1; echo "x $x"; echo one; echo two; { echo three; echo four; }
set -e
false && echo no
echo "after && $?"
h() { true && false; }; if h; then echo no; else echo "h tested"; fi
k() { echo k1; false || false; echo no; }
k
echo not-reached
## stdout:
a1
a2
a3
a4
a5
f 1
g 4
x 1
one
two
three
four
after && 1
h tested
k1
## status: 1
