# The control builtins: messages, usage errors and statuses.

#### break outside a loop
break
echo $?
## stdout:
0
## stderr:
script: line 1: break: only meaningful in a `for', `while', or `until' loop

#### break outside a loop is silent in POSIX mode
set -o posix
break
echo $?
## stdout:
0

#### break 0 leaves every loop with status 1
for i in 1 2; do
  for j in 1 2; do
    break 0
  done
  echo inner
done
echo $?
## stdout:
1
## stderr:
script: line 3: break: 0: loop count out of range

#### continue with a count above the nesting
for i in 1 2; do
  continue 5
  echo no
done
echo done
## stdout:
done

#### exit with bad and out of range numbers
(exit -1); echo $?
(exit 257); echo $?
(exit foo); echo $?
## stdout:
255
1
2
## stderr:
script: line 3: exit: foo: numeric argument required

#### exit inside the EXIT trap keeps the status
trap 'exit' EXIT
(exit 4)
exit 5
## status: 5

#### return outside a function
return
echo $?
## stdout:
2
## stderr:
script: line 1: return: can only `return' from a function or sourced script

#### return with a bad number
f() { return x; }
f
echo $?
## stdout:
2
## stderr:
script: line 1: return: x: numeric argument required

#### shift counts out of range
set -- a b c
shift 5
echo $? $#
shopt -s shift_verbose
shift 5
shift -1
echo $?
shift x
echo $?
shift 3
echo $#
## stdout:
1 3
1
1
0
## stderr:
script: line 5: shift: 5: shift count out of range
script: line 6: shift: -1: shift count out of range
script: line 8: shift: x: numeric argument required

#### --help answers with the synopsis
shift --help | head -1
echo ${PIPESTATUS[0]}
## stdout:
shift: shift [n]
2

#### let evaluates arithmetic
let 'x = 2 + 3' y=x*2
echo $? $x $y
let 0
echo $?
let
echo $?
## stdout:
0 5 10
1
1
## stderr:
script: line 5: let: expression expected

#### test and [ without arguments
test
echo $?
[
echo $?
## stdout:
1
2
## stderr:
script: line 3: [: missing `]'

#### eval of a syntax error returns 2 and the script goes on
eval 'if' 2>/dev/null
echo status $?
## stdout:
status 2

#### source errors
source
echo $?
source ./nosuch 2>/dev/null
echo $?
## stdout:
2
1
## stderr:
script: line 1: source: filename argument required
source: usage: source filename [arguments]

#### source with arguments restores the parameters unless the file sets them
set -- x
echo 'echo "$# $1"' > f
. ./f a b
echo "$# $1"
echo 'set -- changed' > g
. ./g a b
echo "$# $1"
## stdout:
2 a
1 x
1 changed

#### source searches PATH
mkdir d
echo 'echo found in path' > d/lib.sh
PATH=$PWD/d:$PATH
. lib.sh
## stdout:
found in path

#### source of a missing file ends a POSIX-mode script
set -o posix
. nosuch_file
echo not reached
## status: 1
## stderr:
script: line 2: .: nosuch_file: file not found

#### exec of a missing program ends the shell unless execfail
exec nosuch_cmd_x
echo not reached
## status: 127
## stderr:
script: line 1: exec: nosuch_cmd_x: not found

#### execfail keeps the shell
shopt -s execfail
exec nosuch_cmd_x
echo still here $?
## stdout:
still here 127
## stderr:
script: line 2: exec: nosuch_cmd_x: not found

#### exec -a names argument 0; redirections alone stay in force
exec 3>out
echo hi >&3
exec 3>&-
cat out
exec -a myname sh -c 'echo $0'
## stdout:
hi
myname

#### trap -p prints reusable commands
trap 'echo "it'\''s"' USR1
trap '' USR2
trap -p USR1 USR2
trap -p | grep -c SIGUSR
## stdout:
trap -- 'echo "it'\''s"' SIGUSR1
trap -- '' SIGUSR2
2

#### trap -p in POSIX mode shows defaults and drops SIG
set -o posix
trap -p HUP INT
## stdout:
trap -- - HUP
trap -- - INT

#### trap with a signal alone resets it
trap 'echo usr1' USR1
trap USR1
trap -p USR1
trap 'echo a' USR1 USR2
trap 10 12 2>/dev/null
trap -p USR2 | wc -l
## stdout:
0

#### trap usage errors and bad signals
trap -- -
echo $?
trap 'echo x' NOSIG
echo $?
## stdout:
2
1
## stderr:
trap: usage: trap [-lp] [[arg] signal_spec ...]
script: line 3: trap: NOSIG: invalid signal specification

#### trap -l lists numbered signal names
trap -l | head -1
## stdout:
 1) SIGHUP	 2) SIGINT	 3) SIGQUIT	 4) SIGILL	 5) SIGTRAP

#### getopts positions and OPTIND
getopts ab: opt -a -b x
echo "$opt $OPTIND"
getopts ab: opt -a -b x
echo "$opt $OPTARG $OPTIND"
getopts ab: opt -a -b x
echo "$? $opt $OPTIND"
## stdout:
a 2
b x 4
1 ? 4

#### getopts reports bad options and missing arguments
getopts a opt -x
echo "$opt ${OPTARG-unset}"
OPTIND=1
getopts b: opt -b
echo "$opt ${OPTARG-unset}"
## stdout:
? unset
? unset
## stderr:
script: illegal option -- x
script: option requires an argument -- b

#### getopts usage and a bad variable name
getopts
echo $?
getopts a 1x -a
echo $?
## stdout:
2
1
## stderr:
getopts: usage: getopts optstring name [arg ...]
script: line 3: getopts: `1x': not a valid identifier

#### alias -p and names beginning with a dash
alias -- -x=ls
alias b='echo it'\''s'
alias -p
## stdout:
alias -- -x='ls'
alias b='echo it'\''s'

#### alias and unalias errors
alias 'a b=x'
echo $?
alias nosuch
echo $?
unalias nosuch
echo $?
unalias
echo $?
## stdout:
1
1
1
2
## stderr:
script: line 1: alias: `a b': invalid alias name
script: line 3: alias: nosuch: not found
script: line 5: unalias: nosuch: not found
unalias: usage: unalias [-a] name [name ...]

#### caller inside functions
f() { caller; }
f
g() { h; }
h() { caller 0; caller 1; caller 2; echo $?; caller x; echo $?; }
g
## stdout:
2 script
3 g script
5 main script
1
2
## stderr:
script: line 4: caller: x: invalid number
caller: usage: caller [expr]

#### trap -p output read back restores the traps
trap 'echo "a b"' USR1
trap 'x=1' TERM
trap -p > saved
trap - USR1 TERM
. ./saved
trap -p USR1 TERM
## stdout:
trap -- 'echo "a b"' SIGUSR1
trap -- 'x=1' SIGTERM

#### logout in a shell that is not a login shell
logout
echo $?
## stdout:
1
## stderr:
script: line 1: logout: not login shell: use `exit'

#### set -o and +o inside one option group
set -eo pipefail a b
echo $- $# $1
set -o | grep pipefail
set +eo pipefail
echo $-
## stdout:
ehB 2 a
pipefail       	on
hB

#### source of a binary file is refused
head -c 300 /dev/zero > bin
. ./bin 2>/dev/null
echo $?
## stdout:
126

#### too many arguments abandon the command
exit 1 2
echo after $?
shift 1 2
echo after $?
## stdout:
after 1
after 1
## stderr:
script: line 1: exit: too many arguments
script: line 3: shift: too many arguments

#### invalid options give the usage and status 2
for c in 'declare -Z' 'shopt -x' 'trap -x' 'printf -v' 'alias -x' 'unalias -x' 'unset -x' 'export -x' 'readonly -x' 'eval -x' 'source -x' 'caller -x'; do
  $c >/dev/null
  echo "$c: $?"
done 2>&1 | grep -v ': usage: '
## stdout:
script: line 2: declare: -Z: invalid option
declare -Z: 2
script: line 2: shopt: -x: invalid option
shopt -x: 2
script: line 2: trap: -x: invalid option
trap -x: 2
script: line 2: printf: -v: option requires an argument
printf -v: 2
script: line 2: alias: -x: invalid option
alias -x: 2
script: line 2: unalias: -x: invalid option
unalias -x: 2
script: line 2: unset: -x: invalid option
unset -x: 2
script: line 2: export: -x: invalid option
export -x: 2
script: line 2: readonly: -x: invalid option
readonly -x: 2
script: line 2: eval: -x: invalid option
eval -x: 2
script: line 2: source: -x: invalid option
source -x: 2
script: line 2: caller: -x: invalid option
caller -x: 2

#### the usage lines name each synopsis
for c in 'declare -Z' 'export -x' 'exec -x'; do $c; done 2>&1 | grep ': usage: '
## stdout:
declare: usage: declare [-aAfFgiIlnrtux] [name[=value] ...] or declare -p [-aAfFilnrtux] [name ...]
export: usage: export [-fn] [name[=value] ...] or export -p
exec: usage: exec [-cl] [-a name] [command [argument ...]] [redirection ...]

#### getopts inside a function with a local OPTIND
f() {
  local OPTIND opt
  while getopts ab: opt "$@"; do echo "f:$opt${OPTARG:+=$OPTARG}"; done
}
set -- -x
f -a -b 1
f -b 2
getopts x opt
echo "outer:$opt $OPTIND"
## stdout:
f:a
f:b=1
f:b=2
outer:x 2
