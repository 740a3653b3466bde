# The variable store: scopes, locals, namerefs, attributes, temporary
# environments, the export environment and special variables.

#### += appends to strings and adds for integers
x=abc; x+=def; echo $x
declare -i i=3; i+=4; echo $i
i=2*5; echo $i
declare -u u; u=ab; u+=cd; echo $u
declare -c c=HELLO; echo $c
declare -l l=MiXeD; echo $l
## stdout:
abcdef
7
10
ABCD
Hello
mixed

#### readonly assignment reports and keeps the value
readonly r=1
r=2
echo $? $r
## stdout:
1 1
## stderr:
script: line 2: r: readonly variable

#### unset of a readonly variable
readonly r=1
unset r
echo $?
## stdout:
1
## stderr:
script: line 2: unset: r: cannot unset: readonly variable

#### locals hide globals and vanish on return
v=global
f() { local v=local; echo $v; g; }
g() { echo "g sees $v"; }
f
echo $v
## stdout:
local
g sees local
global

#### unsetting a local leaves it hiding the global
v=global
f() { local v=1; unset v; echo "${v-unset}"; }
f
echo $v
## stdout:
unset
global

#### localvar_unset makes unset of a caller's local hide it too
v=global
inner() { unset v; }
f() { local v=local; inner; echo "${v-unset}"; }
f
shopt -s localvar_unset
f
## stdout:
global
unset

#### a prefix value becomes the value of a local of that name
f() { local v; echo "${v-unset}"; }
v=1 f
v=2
f
## stdout:
1
unset

#### local IFS takes effect at once
f() { local IFS=:; s='a:b:c'; set -- $s; echo $#; }
f
s='a:b:c'; set -- $s; echo $#
## stdout:
3
1

#### declare -n assigns through the reference
v=old
declare -n r=v
r=3
echo $v $r
declare -n r2
r2=v
echo $r2
## stdout:
3 3
3

#### nameref to itself at top level fails
declare -n self=self
echo $?
## stdout:
1
## stderr:
script: line 1: declare: self: nameref variable self references not allowed

#### circular namerefs warn
declare -n a=b
declare -n b=a
echo "${a-unset}"
## stdout:
unset
## stderr:
script: line 3: warning: a: circular name reference

#### nine namerefs in a row read as unset, eight resolve
t=hit
declare -n r8=t r7=r8 r6=r7 r5=r6 r4=r5 r3=r4 r2=r3 r1=r2 r0=r1
echo "${r1-unset} ${r0-unset}"
## stdout:
hit unset

#### an invalid name given to an unset nameref
declare -n r
r='not a name'
echo "${r-unset}"
## stdout:
unset
## stderr:
script: line 2: `not a name': not a valid identifier

#### a prefix assignment to a function is seen inside only
f() { echo "in f: ${P-unset}"; }
P=1 f
echo "after: ${P-unset}"
## stdout:
in f: 1
after: unset

#### appending prefix assignments
x=1
x+=abc sh -c 'echo $x'
declare -i n=1
n+=2 sh -c 'echo $n'
echo $x $n
## stdout:
1abc
3
1 1

#### a local exported variable shadows the global one in children
export E=global
f() { local E=local; sh -c 'echo $E'; }
f
sh -c 'echo $E'
## stdout:
local
global

#### exported functions reach a child shell
f() { echo "from f $1"; }
export -f f
"$(readlink /proc/$$/exe)" -c 'f child'
env | grep -c '^VESK_FUNC_f%%=() {'
## stdout:
from f child
1

#### an environment entry that defines a function is imported
## env: 'VESK_FUNC_g%%=() { echo imported g; }'
g
## stdout:
imported g

#### a malformed function entry is not run and passes on unchanged
## env: 'VESK_FUNC_h%%=() { echo bad; }; echo injected'
type h >/dev/null 2>&1 || echo no h
env | grep -c injected
## stdout:
no h
1
## stderr:
vesk: warning: h: ignoring function definition attempt
vesk: error importing function definition for `h'

#### an environment name that is no identifier reaches children
## env: 'a-b=c'
echo "${a-unset}"
env | grep '^a-b='
## stdout:
unset
a-b=c

#### PIPESTATUS after a pipeline and after a simple command
true | false | true
echo "${!PIPESTATUS[@]} ${PIPESTATUS[@]}"
false
echo "${!PIPESTATUS[@]} ${PIPESTATUS[@]}"
## stdout:
0 1 2 0 1 0
0 1

#### SHLVL rises by one
## env: SHLVL=998
echo $SHLVL
## stdout:
999

#### SHLVL below zero or not a number
## env: SHLVL=-5
echo $SHLVL
"$(readlink /proc/$$/exe)" -c 'echo $SHLVL'
SHLVL=junk "$(readlink /proc/$$/exe)" -c 'echo $SHLVL'
## stdout:
0
1
1

#### SHLVL too high
## env: SHLVL=999
echo $SHLVL
## stdout:
1
## stderr:
vesk: warning: shell level (1000) too high, resetting to 1

#### RANDOM never repeats and is repeatable after seeding
a=$RANDOM b=$RANDOM
[ "$a" != "$b" ] && echo differ
RANDOM=42; x="$RANDOM $RANDOM"
RANDOM=42; y="$RANDOM $RANDOM"
[ "$x" = "$y" ] && echo same
unset RANDOM; RANDOM=5; echo $RANDOM
## stdout:
differ
same
5

#### SECONDS counts from its assignment
SECONDS=10
echo $SECONDS
## stdout:
10

#### GROUPS and FUNCNAME refuse assignment silently
GROUPS=1
echo $?
f() { FUNCNAME=x; echo $FUNCNAME; }
f
## stdout:
1
f

#### VESK_COMPAT accepts two forms and refuses the rest
VESK_COMPAT=5.1; echo ok1
VESK_COMPAT=51; echo ok2
VESK_COMPAT=53
VESK_COMPAT=3.0
## stdout:
ok1
ok2
## stderr:
script: line 3: VESK_COMPAT: 53: compatibility value out of range
script: line 4: VESK_COMPAT: 3.0: compatibility value out of range

#### EPOCHREALTIME has six digits after the point
case $EPOCHREALTIME in
  *.[0-9][0-9][0-9][0-9][0-9][0-9]) echo ok ;;
  *) echo "bad $EPOCHREALTIME" ;;
esac
## stdout:
ok

#### TZ in the environment of a builtin takes effect at once
TZ=UTC0 printf '%(%Z)T\n' 0
## stdout:
UTC

#### OPTIND=1 resets getopts
set -- -a -b
getopts ab o; echo $o
OPTIND=1
getopts ab o; echo $o
## stdout:
a
a

#### set prints values for reuse, quoting by mode
x=$'a\tb'
y='two words'
set | grep -a '^[xy]='
set -o posix
set | grep -a '^x='
## stdout-repr: "x=$'a\\tb'\ny='two words'\nx='a\tb'\n"

#### PS4 is reset for the superuser only
## env: PS4=xx
if [ "$(id -u)" = 0 ]; then want='+ '; else want=xx; fi
[ "$PS4" = "$want" ] && echo ok
## stdout:
ok

#### the export environment follows assignments and unsets
export A=1
A=2
env | grep '^A='
unset A
env | grep -c '^A=' 
declare -x B
env | grep -c '^B='
B=now
env | grep '^B='
## stdout:
A=2
0
0
B=now

#### a prefix assignment to a readonly variable fails
readonly R=1
R=2 sh -c 'echo child $R' >/dev/null
echo $R
## stdout:
1
## stderr:
script: line 2: R: readonly variable

#### an invalid name in the environment of a command
x-y=1 echo hi 2>/dev/null || echo notfound
## stdout:
notfound

#### LINENO in functions and eval, and the call stacks
f() {
  echo $LINENO
  g
}
g() { echo "${FUNCNAME[@]} ${VESK_LINENO[@]}"; }
f
eval 'echo $LINENO'
echo $LINENO
## stdout:
2
g f main 3 6 0
7
8

#### unset special variables lose their meaning
unset SECONDS RANDOM LINENO
SECONDS=x RANDOM=y LINENO=z
echo $SECONDS $RANDOM $LINENO
## stdout:
x y z

#### VESK_SUBSHELL and VESKPID in subshells
echo $VESK_SUBSHELL
( echo $VESK_SUBSHELL; ( echo $VESK_SUBSHELL ) )
[ "$VESKPID" = "$$" ] && echo same
( [ "$VESKPID" != "$$" ] && echo differs )
## stdout:
0
1
2
same
differs
