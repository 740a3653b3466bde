# Start-up: scripts named on the command line, commands from standard input,
# and the statuses of scripts that cannot be run.
#### a script file gets its arguments as positional parameters
## file: s.sh
echo "$0|$1|$2|$#"
## args: s.sh one two
## stdout: s.sh|one|two|2
#### the script's exit status is the shell's
## file: s.sh
echo before
exit 5
echo after
## args: s.sh
## stdout: before
## status: 5
#### the last command's status ends a script
## file: s.sh
true
false
## args: s.sh
## status: 1
#### messages from a script name it and the line
## file: s.sh
:
nosuchcommand_xyz
## args: s.sh
## status: 127
## stderr: s.sh: line 2: nosuchcommand_xyz: command not found
#### commands come from standard input when no script is named
## args:
## stdin:
echo "from stdin $#"
echo "$0"
## stdout:
from stdin 0
vesk
#### -s reads standard input and binds the operands
## args: -s a b
## stdin:
echo "$1 $2 $-"
## stdout: a b hBs
#### a missing script exits 127
## args: ./no-such-script
## status: 127
## stderr: vesk: ./no-such-script: No such file or directory
#### a directory given as the script exits 126
## file: d/keep
## args: d
## status: 126
## stderr: d: d: Is a directory
#### a script that cannot be opened for another reason exits 126
## file: f
x
## args: f/inner
## status: 126
## stderr: vesk: f/inner: Not a directory
#### a binary file is refused with 126
## file: b
ELF
## args: b
## status: 126
## stderr: b: b: cannot execute binary file
#### a text script whose first line is long is not taken for binary
## file: t
echo xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx
## args: t
## stdout: xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx
#### an empty script runs and exits 0
## file: e
## args: e
#### a file without "#!" runs as a script in a fresh shell
printf 'echo "in $0 $1 $#"\nf 2>/dev/null || echo "no f"\nexit 6\n' > ns.sh
chmod +x ns.sh
f() { echo f; }
./ns.sh arg
echo "status $?"
## stdout:
in ./ns.sh arg 1
no f
status 6
#### a script found through PATH when the name has no slash
mkdir bin
printf 'echo "found $0"\n' > bin/inpath.sh
PATH=$PWD/bin:$PATH /proc/$$/exe inpath.sh
## stdout: found inpath.sh
#### a missing script name without a slash is not found in PATH either
/proc/$$/exe nosuch-script-xyz 2>/dev/null
echo "status $?"
## stdout: status 127
#### a script starting with #! is binary only when a NUL byte follows in the sample
printf '#!/bin/sh\necho one\n' > ok.sh
printf '#!/bin/sh\necho two\0\n' > bad.sh
/proc/$$/exe ok.sh
/proc/$$/exe bad.sh
echo "status $?"
## stdout:
one
status 126
## stderr: bad.sh: bad.sh: cannot execute binary file
#### a script read from a pipe or a process substitution
echo 'echo "piped $0"' | /proc/$$/exe /dev/stdin
/proc/$$/exe <(echo 'echo "procsub $1"') arg
## stdout:
piped /dev/stdin
procsub arg
