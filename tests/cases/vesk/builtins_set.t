# set, unset and shopt: the option tables, their listings and errors.

#### set -o lists 27 options in table order
set -o | wc -l
set -o | sed -n '1p;4p;22p;27p'
## stdout:
27
allexport      	off
errexit        	off
pipefail       	off
xtrace         	off

#### set +o prints commands that restore the options
set -o pipefail
set +o | grep -E 'errexit|pipefail|hashall'
## stdout:
set +o errexit
set -o hashall
set -o pipefail

#### set +o read back restores the options
set -e -o pipefail
set +o > saved
set +e +o pipefail
eval "$(cat saved)"
case $- in *e*) echo errexit on;; esac
set -o | grep pipefail
## stdout:
errexit on
pipefail       	on

#### set -o name and +o name
set -o noglob; echo $-
set +o noglob; echo $-
set -o nounset -o noclobber
echo $-
## stdout:
fhB
hB
huBC

#### SHELLOPTS mirrors the set -o options and is readonly
set -o errexit -o pipefail
case ":$SHELLOPTS:" in *:errexit:*pipefail:*) echo mirrored;; esac
set +e
(SHELLOPTS=x) 2>/dev/null
echo status $?
## stdout:
mirrored
status 1

#### an unknown option name
set -o nosuch
echo $?
## stdout:
2
## stderr:
script: line 1: set: nosuch: invalid option name

#### set -i and unknown letters are refused with the usage
set -i
echo $?
set -Q
echo $?
## stdout:
2
2
## stderr:
script: line 1: set: -i: invalid option
set: usage: set [-abefhkmnptuvxBCEHPT] [-o option-name] [--] [-] [arg ...]
script: line 3: set: -Q: invalid option
set: usage: set [-abefhkmnptuvxBCEHPT] [-o option-name] [--] [-] [arg ...]

#### set -x with operands sets both
set -x foo bar
echo $1 $2
set +x
## stdout:
foo bar
## stderr:
+ echo foo bar
+ set +x

#### set - turns off xtrace and verbose but keeps the parameters
set -- a b
set -x
set -
echo $#
## stdout:
2
## stderr:
+ set -

#### set -- with nothing after clears the parameters
set -- a b c
set --
echo $#
## stdout:
0

#### unset -f and -v together fail
x=1
unset -f -v x
echo $? $x
## stdout:
1 1
## stderr:
script: line 2: unset: cannot simultaneously unset a function and a variable

#### unset of a name with only a function removes the function
x() { echo fn; }
unset x
declare -F x || echo gone
## stdout:
gone

#### unset prefers the variable over the function
x=1
x() { echo fn; }
unset x
echo "${x-no var}"
x
## stdout:
no var
fn

#### unset -v of an invalid name
unset -v 'a-b'
echo $?
unset 'a-b'
echo $?
## stdout:
1
0
## stderr:
script: line 1: unset: `a-b': not a valid identifier

#### unset of readonly and array elements
readonly K=1
unset K
echo $?
a=(1 2 3)
unset 'a[1]'
echo ${#a[@]} ${a[@]}
## stdout:
1
2 1 3
## stderr:
script: line 2: unset: K: cannot unset: readonly variable

#### unset a[@] at compatibility level 51 removes the array
VESK_COMPAT=51
a=(1 2)
unset 'a[@]'
echo "${a+set}${a-gone}"
## stdout:
gone

#### unset follows a name reference; unset -n removes the reference
x=1
declare -n r=x
unset r
echo "${x-x unset}"
y=2
declare -n s=y
unset -n s
echo "$y ${s-s unset}"
## stdout:
x unset
2 s unset

#### shopt prints, sets and unsets options
shopt extglob
shopt -s extglob
shopt extglob
shopt -p extglob
shopt -u extglob
shopt -p extglob
echo $?
## stdout:
extglob        	off
extglob        	on
shopt -s extglob
shopt -u extglob
1

#### shopt -q only gives the status
shopt -q extglob
echo $?
shopt -s nullglob
shopt -q nullglob
echo $?
## stdout:
1
0

#### shopt -s and -u alone list the options that are on or off
shopt -s globstar
shopt -s | grep -c globstar
shopt -u | grep -c globstar
shopt -ps | grep globstar
## stdout:
1
0
shopt -s globstar

#### shopt errors
shopt -su extglob
echo $?
shopt -s nosuch
echo $?
shopt -so nosuch
echo $?
## stdout:
1
1
1
## stderr:
script: line 1: shopt: cannot set and unset shell options simultaneously
script: line 3: shopt: nosuch: invalid shell option name
script: line 5: shopt: nosuch: invalid option name

#### shopt -o works on the set -o names
shopt -o errexit
echo $?
shopt -po errexit
shopt -so errexit
shopt -o errexit
shopt -uo errexit
## stdout:
errexit        	off
1
set +o errexit
errexit        	on

#### the compat switches set the compatibility level
shopt -s compat42
echo $VESK_COMPAT
shopt -s compat43
shopt -p compat42 compat43
shopt -u compat43
echo $VESK_COMPAT
## stdout:
42
shopt -u compat42
shopt -s compat43
52

#### login_shell and restricted_shell cannot be changed
shopt -s login_shell restricted_shell
shopt login_shell restricted_shell
echo $?
## stdout:
login_shell    	off
restricted_shell	off
1

#### VESKOPTS mirrors the shopt options
shopt -s extglob
case ":$VESKOPTS:" in *:extglob:*) echo mirrored;; esac
shopt -u extglob
case ":$VESKOPTS:" in *:extglob:*) ;; *) echo removed;; esac
## stdout:
mirrored
removed

#### listings report write errors with status 1
alias a=b
f() { :; }
for c in 'set -o' 'set +o' 'shopt' 'shopt -p' 'declare -p' 'declare -f f' 'export -p' 'alias' 'trap -l' 'set'; do
  $c >/dev/full 2>/dev/null
  echo "$c: $?"
done
set -o >/dev/full
## stdout:
set -o: 1
set +o: 1
shopt: 1
shopt -p: 1
declare -p: 1
declare -f f: 1
export -p: 1
alias: 1
trap -l: 1
set: 1
## stderr:
script: line 7: set: write error: No space left on device
## status: 1

#### each flag letter turns on with - and off with +
for l in a b f k u C E H P T; do
  set -$l
  case $- in *$l*) ;; *) echo "$l not set";; esac
  set +$l
  case $- in *$l*) echo "$l not unset";; esac
done
set -o | grep -E '^(allexport|notify|noglob|keyword|nounset|noclobber|errtrace|histexpand|physical|functrace) ' | grep -c off
## stdout:
10

#### SHELLOPTS and VESKOPTS from the environment turn options on
echo $-
shopt extglob
## env: SHELLOPTS=errexit:noglob VESKOPTS=extglob:nosuch
## stdout:
efhB
extglob        	on
