# The string and file evaluation engines: source, eval, return, the
# $(< file) shortcut and --pretty-print.
#### source runs a file in the current shell
. ./lib.sh
echo "$x"
## file: lib.sh
x=from_lib
echo "in lib $#"
## stdout:
in lib 0
from_lib
#### source passes its arguments and restores the caller's afterwards
set -- a b
. ./lib.sh one two
echo "after: $*"
## file: lib.sh
echo "lib: $*"
## stdout:
lib: one two
after: a b
#### the status of source is that of the file's last command
. ./lib.sh
echo $?
## file: lib.sh
false
## stdout: 1
#### return inside a sourced file ends the file with its status
. ./lib.sh
echo "status $?"
## file: lib.sh
echo before
return 4
echo after
## stdout:
before
status 4
#### return inside eval inside a function ends the function
f() { eval 'return 3'; echo not reached; }
f
echo "status $?"
## stdout: status 3
#### source of a missing file reports the error and returns 1
. ./no-such-file
echo "status $?"
## stdout: status 1
## stderr: script: line 1: ./no-such-file: No such file or directory
#### source of a directory reports it
mkdir d
. ./d
echo "status $?"
## stdout: status 1
## stderr: script: line 2: .: ./d: is a directory
#### a NUL byte in a sourced file is removed
printf 'echo o\000k\n' > f
. ./f
## stdout: ok
#### many NUL bytes make source refuse the file
{ echo 'echo no'; head -c 300 /dev/zero; } > f
. ./f
echo "status $?"
## stdout: status 126
## stderr: script: line 2: .: ./f: cannot execute binary file
#### an empty sourced file succeeds
: > empty
false
. ./empty
echo "status $?"
## stdout: status 0
#### eval runs its text and keeps the status
eval 'x=1; (exit 6)'
echo "$? $x"
## stdout: 6 1
#### a syntax error in eval is status 2 and the shell goes on
eval 'if then'
echo "status $?"
## stdout: status 2
## stderr:
script: eval: line 1: syntax error near unexpected token `then'
script: eval: line 1: `if then'
#### in posix mode a syntax error in eval ends a non-interactive shell
set -o posix
eval 'if then'
echo not reached
## status: 2
## stderr:
script: eval: line 2: syntax error near unexpected token `then'
script: eval: line 2: `if then'
#### through command, a posix-mode eval syntax error does not end the shell
set -o posix
command eval 'if then'
echo "status $?"
## stdout: status 2
## stderr:
script: eval: line 2: syntax error near unexpected token `then'
script: eval: line 2: `if then'
#### $(< file) copies the file
printf 'one\ntwo\n' > f
x=$(< f)
echo "$x"
## stdout:
one
two
#### $(< file) of a missing file reports the open error and is empty
x=$(< nosuch)
echo "[$x]"
## stdout: []
## stderr: script: line 1: nosuch: No such file or directory
#### --pretty-print reformats each command and collapses empty lines
## file: p.sh
echo   a   'b c'


echo   d
## args: --pretty-print p.sh
## stdout-repr: "echo a 'b c'\n\necho d\n\n"
#### PROMPT_COMMAND runs before each prompt of an interactive shell
printf 'echo cmd >&3\n' | PROMPT_COMMAND='echo pc >&3' /proc/$$/exe --norc --noediting -i 3>&1 2>/dev/null
## stdout:
pc
cmd
pc
#### an array PROMPT_COMMAND runs each non-empty element, and $_ survives it
printf 'PROMPT_COMMAND=("echo a >&3" "" "echo b >&3")\n: lastarg\necho "$_" >&3\n' | /proc/$$/exe --norc --noediting -i 3>&1 2>/dev/null
## stdout:
a
b
a
b
lastarg
a
b
#### PROMPT_COMMAND is not run by a non-interactive shell
## env: PROMPT_COMMAND=echo pc
## args: -c 'echo cmd'
## stdout: cmd
#### source reads a pipe or a process substitution whole
{ echo 'echo one'; echo 'echo two'; } | . /dev/stdin
. <(echo 'echo three')
## stdout:
one
two
three
#### a long sourced file is read to its end
i=0; while [ $i -lt 5000 ]; do echo ": line $i"; i=$((i+1)); done > long.sh
echo 'echo end of long' >> long.sh
. ./long.sh
## stdout: end of long
