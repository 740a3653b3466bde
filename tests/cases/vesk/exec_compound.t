Compound commands, functions and statuses with vesk's extensions and messages.

#### command not found names the line
echo a
nosuchcmd_q arg
echo $?
## stdout:
a
127
## stderr:
script: line 2: nosuchcmd_q: command not found

#### not executable, directory and binary file
echo 'echo hi' > f
chmod -x f
./f; echo $?
mkdir d
./d; echo $?
printf '\0\1\2binary' > b
chmod +x b
./b; echo $?
## stdout:
126
126
126
## stderr:
script: line 3: ./f: Permission denied
script: line 5: ./d: Is a directory
script: line 8: ./b: cannot execute binary file: Exec format error

#### missing and unusable #! interpreters
printf '#!/nonexistent/interp\necho x\n' > s1
chmod +x s1
./s1; echo $?
cr=$(printf '\r')
printf 'echo\n' > "interp$cr"
chmod -x "interp$cr"
printf '#!%s/interp\r\necho x\n' "$PWD" > s2
chmod +x s2
./s2 2>err; echo $?
sed "s|$PWD|DIR|" err
## stdout:
127
126
script: ./s2: DIR/interp^M: bad interpreter: Permission denied
## stderr:
script: line 3: ./s1: cannot execute: required file not found

#### command_not_found_handle gets the name and arguments
command_not_found_handle() { echo "handled: $*"; return 7; }
nosuch_zz a b
echo $?
## stdout:
handled: nosuch_zz a b
7

#### PIPESTATUS after pipelines and other commands
true | false | true
echo "${PIPESTATUS[@]}"
(exit 3) | (exit 4)
echo "${PIPESTATUS[@]}"
false
echo "${PIPESTATUS[@]}"
(( 0 ))
echo "${PIPESTATUS[@]}"
## stdout:
0 1 0
3 4
1
1

#### pipefail
set -o pipefail
false | true; echo $?
true | true; echo $?
(exit 3) | (exit 5) | true; echo $?
## stdout:
1
0
5

#### lastpipe runs the last element in the shell
shopt -s lastpipe
echo x | read v
echo "$v"
printf '1\n2\n' | while read n; do last=$n; done
echo $last
## stdout:
x
2

#### arithmetic for
for ((i=0; i<3; i++)); do echo $i; done
for ((;;)); do echo once; break; done
for ((i=0; i<10; i++)); do (( i == 2 )) && break; echo i$i; done
## stdout:
0
1
2
once
i0
i1

#### arithmetic for with an invalid expression
for ((i=0; i<; i++)); do echo no; done 2>/dev/null
echo $?
## stdout:
1

#### (( )) statuses
(( 0 )); echo $?
(( 1 )); echo $?
(( 2 + 3 > 4 )); echo $?
x=5; (( x++ )); echo $? $x
## stdout:
1
0
0
0 6

#### [[ ]] statuses and PIPESTATUS
[[ abc == a* ]]; echo $? ${PIPESTATUS[0]}
[[ abc == b* ]]; echo $? ${PIPESTATUS[0]}
[[ -n x && ( -z "" || -f /nonexistent ) ]]; echo $?
## stdout:
0 0
1 1
0

#### case fall-through ;& and continue-testing ;;&
case a in a) echo 1;& b) echo 2;;& *) echo 3;; esac
case b in a) echo no;; b) echo b;;& c) echo no;; *) echo star;;& *) echo star2;; esac
## stdout:
1
2
3
b
star
star2

#### case with extglob and nocasematch
shopt -s extglob nocasematch
case FOO in @(foo|bar)) echo ext-ci ;; esac
shopt -u nocasematch
case FOO in foo) echo no ;; *) echo cs ;; esac
## stdout:
ext-ci
cs

#### select reads REPLY and binds the item
select x in alpha beta gamma; do echo "[$x] [$REPLY]"; [ "$REPLY" = 9 ] && break; done
echo "end $?"
## stdin:
2
9
## stdout:
[beta] [2]
[] [9]
end 0
## stderr-repr: '1) alpha\n2) beta\n3) gamma\n#? #? '

#### select ends with status 1 at end of input
PS3='> '
select x in a; do echo $x; done
echo "st $?"
## stdin:
1
## stdout-repr: 'a\n\nst 1\n'
## stderr-repr: '1) a\n> > '

#### select with an empty list does nothing
select x in; do echo no; done
echo "st $?"
## stdout:
st 0

#### FUNCNAME, VESK_LINENO and VESK_SOURCE inside functions
f() { echo "${FUNCNAME[0]} ${VESK_LINENO[0]}"; g; echo "${FUNCNAME[0]}"; }
g() { echo "${FUNCNAME[0]} ${FUNCNAME[1]} ${VESK_LINENO[0]} ${VESK_SOURCE[0]}"; }
f
echo "[${FUNCNAME[0]}]"
## stdout:
f 3
g f 1 script
f
[]

#### local variables and dynamic scope
x=global
f() { local x=inf; g; echo "f $x"; }
g() { echo "g $x"; x=changed; }
f
echo "top $x"
## stdout:
g inf
f changed
top global

#### return from nested loops and status
f() { for i in 1 2; do while :; do return 5; done; done; echo no; }
f; echo $?
g() { return; }
false; g; echo $?
## stdout:
5
1

#### return outside a function is an error
return 3
echo "st $?"
## stdout:
st 2
## stderr:
script: line 1: return: can only `return' from a function or sourced script

#### FUNCNEST limits recursion
FUNCNEST=2
f() { echo level; f; }
f
echo "st $?"
## stdout:
level
level
st 1
## stderr:
script: line 2: f: maximum function nesting level exceeded (2)

#### deep recursion of 1000 calls
f() { if (( $1 > 0 )); then f $(( $1 - 1 )); else echo bottom ${FUNCNAME[1000]}; fi; }
f 1000
## stdout:
bottom f

#### RETURN trap runs when the function returns
f() { trap 'echo r' RETURN; return 3; }
f; echo $?
## stdout:
r
3

#### ERR trap runs for failing commands but not tested ones
trap 'echo "err at $LINENO"' ERR
false
if false; then :; fi
false || true
true
f() { return 2; }
f
## stdout:
err at 2
err at 7
## status: 2

#### set -e with && lists and groups
set -e
true && false || echo rescued
{ false; echo no; } || echo group-failed
echo last
false && echo no
echo after
## stdout:
rescued
no
last
after

#### set -e: eval is shielded only when tested
set -e
if eval false; then :; else echo tested; fi
eval false
echo never
## stdout:
tested
## status: 1

#### set -e does not fire inside ! or for a failing pipeline element
set -e
! false | false
false | false | true
echo ok
## stdout:
ok

#### status mapping of internal builtin statuses
cd --help >/dev/null; echo $?
cd --help | cat >/dev/null; echo ${PIPESTATUS[0]}
## stdout:
2
2

#### command strips itself and finds builtins and programs
command echo via-command
command -- echo dashdash
command -p echo stdpath
f() { echo func; }
command f 2>/dev/null; echo $?
## stdout:
via-command
dashdash
stdpath
127

#### the command hash records paths
mkdir a b
printf '#!/bin/sh\necho a\n' > a/cmd
printf '#!/bin/sh\necho b\n' > b/cmd
chmod +x a/cmd b/cmd
PATH=$PWD/a:$PWD/b:/usr/bin:/bin
cmd
rm a/cmd
cmd 2>err; echo $?
sed "s|$PWD|DIR|" err
hash -r
cmd
## stdout:
a
127
script: line 8: DIR/a/cmd: No such file or directory
b

#### checkhash finds the command again after it moved
mkdir a b
printf '#!/bin/sh\necho a\n' > a/cmd
printf '#!/bin/sh\necho b\n' > b/cmd
chmod +x a/cmd b/cmd
PATH=$PWD/a:$PWD/b:/usr/bin:/bin
shopt -s checkhash
cmd
rm a/cmd
cmd
## stdout:
a
b

#### prefix PATH assignment bypasses the hash
mkdir a
printf '#!/bin/sh\necho temp\n' > a/tcmd
chmod +x a/tcmd
PATH=$PWD/a tcmd
tcmd 2>/dev/null; echo $?
## stdout:
temp
127

#### EXECIGNORE makes matching files not executable
mkdir bin1
printf '#!/bin/sh\necho hidden\n' > bin1/hid
chmod +x bin1/hid
PATH=$PWD/bin1:$PATH
EXECIGNORE='*/HID'
hid 2>/dev/null; echo $?
EXECIGNORE=
hid
## stdout:
127
hidden

#### $_ holds the last argument of the previous command
echo a b c >/dev/null
echo $_
## stdout:
c

#### a program run without a fork sees SHLVL lowered
## args: -c 'echo $SHLVL; sh -c "echo \$SHLVL"'
## env: SHLVL=3
## stdout:
4
3

#### a background and-or list runs in one child
false && echo no &
wait
true && echo yes &
wait
## stdout:
yes

#### redirection failure on a compound command
{ echo no; } < /nonexistent/file
echo "st $?"
## stdout:
st 1
## stderr:
script: line 1: /nonexistent/file: No such file or directory

#### exec keeps its redirections, command exec too
exec 3>f3
echo three >&3
command exec 4>f4
echo four >&4
cat f3 f4
## stdout:
three
four

#### functions defined with a readonly name are refused
f() { echo one; }
readonly -f f
f() { echo two; }
echo "st $?"
f
## stdout:
st 1
one
## stderr:
script: line 3: f: readonly function

#### for with an invalid name
for 1x in a; do echo no; done
echo "st $?"
## stdout:
st 1
## stderr:
script: line 1: `1x': not a valid identifier

#### for with an invalid name ends a POSIX-mode script
set -o posix
for 1x in a; do echo no; done
echo never
## status: 2
## stderr:
script: line 2: `1x': not a valid identifier

#### an invalid (( )) expression gives 1 and sets PIPESTATUS
(( 1 + )) 2>/dev/null
echo $? ${PIPESTATUS[0]}
## stdout:
1 1

#### a lone command substitution assignment gives its status
x=$(false)
echo $?
x=$(exit 5) y=2
echo $?
## stdout:
1
5

#### POSIX mode: a failed prefix assignment before a special builtin ends the script
set -o posix
readonly r=1
r=2 :
echo never
## status: 1
## stderr:
script: line 3: r: readonly variable

#### POSIX mode: a failed prefix assignment before a regular command discards it
set -o posix
readonly r=1
r=2 true
echo next
## stdout:
next
## stderr:
script: line 3: r: readonly variable

#### a RETURN trap set outside a function does not run for it without set -T
trap 'echo ret' RETURN
f() { :; }
f
set -T
f
## stdout:
ret

#### read at the end of a pipeline runs in a child without lastpipe
echo hi | read v
echo "[$v]"
## stdout:
[]

#### ! and the status of a background command
false &
echo $?
! true &
echo $?
wait
## stdout:
0
0

#### a function's redirection failure gives 1 and skips the call
f() { echo ran; }
f < /nonexistent/in
echo "st $?"
## stdout:
st 1
## stderr:
script: line 2: /nonexistent/in: No such file or directory

#### subshell inherits functions and variables; nested subshells
x=1; f() { echo "f$x"; }
( x=2; f; ( f ) )
f
## stdout:
f2
f2
f1

#### exit in a function ends the shell with its status
f() { exit 6; }
f
echo never
## status: 6

#### a command found through "." is checked again after cd
mkdir d1 d2
printf '#!/bin/sh\necho d1\n' > d1/c
printf '#!/bin/sh\necho d2\n' > d2/c
chmod +x d1/c d2/c
PATH=.:/usr/bin:/bin
cd d1; c
cd ../d2; c
cd ..; c 2>/dev/null; echo $?
## stdout:
d1
d2
127

#### many external commands leave no zombies and no open descriptors
for i in 1 2 3 4 5 6 7 8 9 10; do
  for j in 1 2 3 4 5 6 7 8 9 10; do
    /bin/true; /bin/true | /bin/true; /bin/true &
  done
done
wait
ps -o stat= --ppid $$ | grep -c Z
ls /proc/self/fd | tr '\n' ' '; echo
f() { ls /proc/self/fd | tr '\n' ' '; echo; }
f 3>/dev/null | cat
## stdout:
0
0 1 2 3 
0 1 2 3 4 
## timeout: 60

#### a command run through `command' does not run the ERR trap
trap 'echo err' ERR
command false
false
echo end
## stdout:
err
end

#### errexit puts a function's redirections back before the EXIT trap
set -e
trap 'echo exit-trap' EXIT
f() { echo in-f; false; }
f > out
echo no
## stdout:
exit-trap
## status: 1

#### exit inside a redirected function: the EXIT trap writes to the old output
trap 'echo exit-trap; cat out' EXIT
f() { echo in-f; exit 3; }
f > out
## stdout:
exit-trap
in-f
## status: 3

#### a background command in a piped group keeps the pipe as input
echo piped | { cat & wait; }
## stdout:
piped

#### select lays out its menu in columns
## env: COLUMNS=30
select x in a b c d e f g; do break; done
## stdin:
1
## stderr-repr: '1) a  3) c  5) e  7) g\n2) b  4) d  6) f\n#? '

#### select pads columns with spaces and tabs
## env: COLUMNS=40
select x in alpha beta gamma delta epsilon; do break; done
## stdin:
1
## stderr-repr: '1) alpha    3) gamma\t5) epsilon\n2) beta\t    4) delta\n#? '

#### long lists run without exhausting the stack
awk 'BEGIN { for (i = 0; i < 30000; i++) printf "true && "; print "echo and" }' > and.sh
awk 'BEGIN { for (i = 0; i < 30000; i++) printf "x=%d; ", i; print "echo $x" }' > semi.sh
awk 'BEGIN { for (i = 0; i < 30000; i++) printf "false || "; print "echo or" }' > or.sh
. ./and.sh
. ./semi.sh
. ./or.sh
## stdout:
and
29999
or
## timeout: 60

#### POSIX mode: a special builtin's usage or redirection error ends the script
set -o posix
export --bad 2>/dev/null
echo no
## status: 2

#### POSIX mode: a special builtin's redirection failure ends the script
set -o posix
: > /nonexistent/dir/x
echo no
## status: 1
## stderr:
script: line 2: /nonexistent/dir/x: No such file or directory

#### outside POSIX mode the same errors only set the status
export --bad 2>/dev/null
echo "a $?"
: > /nonexistent/dir/x
echo "b $?"
## stdout:
a 2
b 1
## stderr:
script: line 3: /nonexistent/dir/x: No such file or directory

#### empty command names
e=
$e
echo "st $?"
"$e"
echo "st $?"
## stdout:
st 0
st 127
## stderr:
script: line 4: : command not found

#### command -p does not hash what it finds on the standard path
PATH=/nonexistent
command -p ls -d /
ls 2>/dev/null
echo $?
## stdout:
/
127

#### the ERR trap after each kind of command reports its line
trap 'echo ERR $LINENO' ERR
echo start
( false )
[[ a == b ]]
(( 0 ))
false | false
f() { false; }
f
set -E
f
## stdout:
start
ERR 3
ERR 4
ERR 5
ERR 6
ERR 8
ERR 7
ERR 10
## status: 1

#### process substitutions inside functions and loops are closed afterwards
f() { cat <(echo ps) <(echo p2); }
f
for i in 1 2; do cat <(echo $i); done
ls /proc/self/fd | tr '\n' ' '; echo
## stdout:
ps
p2
1
2
0 1 2 3 
