# Start-up and exit behaviour every POSIX shell shares.
#### -c takes $0 and the positional parameters from its operands
## args: -c 'echo "$0|$1|$2|$#"' zero one two
## stdout: zero|one|two|2
#### a script gets its operands as positional parameters
echo "$#|$1|$2"
## argv: a 'b c'
## stdout: 2|a|b c
#### commands are read from standard input without operands
## args:
## stdin:
echo one
echo two
## stdout:
one
two
#### -s with operands reads standard input
## args: -s x y
## stdin:
echo "$1$2"
## stdout: xy
#### the exit status is that of the last command
## args: -c 'true; false'
## status: 1
#### exit takes its status modulo 256
## args: -c 'exit 300'
## status: 44
#### exit without an argument keeps the last status
## args: -c '(exit 9); exit'
## status: 9
#### a command that is not found exits 127
## args: -c 'nosuch_cmd_xyz 2>/dev/null'
## status: 127
#### a file that is not executable gives 126
: > notexec
./notexec 2>/dev/null
echo $?
## stdout: 126
#### -e ends the shell at the first failing command
## args: -e -c 'echo one; false; echo two'
## stdout: one
## status: 1
#### -n reads but runs nothing
## args: -n -c 'echo no'
#### -u makes an unset variable an error
/proc/$$/exe -u -c 'echo "$nosuch_var"; echo not reached' 2>/dev/null
[ $? -ne 0 ] && echo failed
## stdout: failed
#### -f turns pathname expansion off
touch a1
set -f
echo a*
## stdout: a*
#### -x traces commands
## args: -x -c 'echo hi'
## stdout: hi
## stderr: + echo hi
