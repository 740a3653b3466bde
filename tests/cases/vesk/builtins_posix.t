# Special builtins in POSIX mode: their errors end a non-interactive shell
# and their assignment prefixes stay.

#### a usage error of a special builtin ends the script
set -o posix
set -o nosuch
echo not reached
## status: 2
## stderr:
script: line 2: set: nosuch: invalid option name

#### a failed assignment of export ends the script
set -o posix
readonly r=1
export r=2
echo not reached
## status: 1
## stderr:
script: line 3: r: readonly variable

#### assignments before a special builtin stay
set -o posix
x=5 :
echo $x
## stdout:
5

#### outside POSIX mode the script goes on
set -o nosuch 2>/dev/null
echo after $?
readonly r=1
export r=2 2>/dev/null
echo after $?
## stdout:
after 2
after 1

#### alias listings in POSIX mode leave out the command name unless -p
set -o posix
alias a='b c'
alias
alias -p
alias a
## stdout:
a='b c'
alias a='b c'
a='b c'

#### set without arguments lists no functions in POSIX mode
f() { :; }
set | grep -c '^f ()'
set -o posix
set | grep -c '^f ()'
## stdout:
1
0
## status: 1
