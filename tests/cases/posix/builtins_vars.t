# export, readonly, unset and set as any POSIX shell runs them.

#### export makes a variable visible to children
FOO=bar; export FOO
sh -c 'echo $FOO'
export BAZ=qux
sh -c 'echo $BAZ'
## stdout:
bar
qux

#### readonly variables cannot be assigned
readonly R=1
(R=2) 2>/dev/null || echo refused
echo $R
## stdout:
refused
1

#### unset removes variables and functions
x=1; unset x; echo "${x-unset}"
f() { echo f; }
unset -f f
f 2>/dev/null || echo no f
## stdout:
unset
no f

#### set -- replaces and clears the positional parameters
set -- a 'b c'
echo $# "$2"
set --
echo $#
## stdout:
2 b c
0

#### set with options and operands at once
set -f a b
echo $# $1
case $- in *f*) echo noglob on;; esac
set +f
## stdout:
2 a
noglob on

#### set -e stops at a failing command
set -e
false
echo not reached
## status: 1

#### set -u makes unset parameters an error
set -u
(echo ${nosuch}) 2>/dev/null || echo failed
## stdout:
failed
