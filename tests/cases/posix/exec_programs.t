# Running programs from the file system: status, pipelines, programs that
# cannot be run, and what a program inherits from the shell.

#### programs in loops and pipelines keep their status and output
for i in 1 2 3; do /bin/true; done; echo "true $?"
for i in 1; do /bin/false; done; echo "false $?"
for w in a b; do printf '%s\n' "$w" | cat; done
printf 'x\ny\n' | wc -l
/bin/false | cat; echo "pipe $?"
## stdout:
true 0
false 1
a
b
2
pipe 0

#### programs that cannot be run are reported, and the shell goes on
printf 'echo from a script without an interpreter line\n' > plain
chmod +x plain
printf 'data\n' > noexec
mkdir dir
for i in 1; do ./plain; echo "plain $?"; done
for i in 1; do ./noexec; echo "noexec $?"; done
for i in 1; do ./dir; echo "dir $?"; done
for i in 1; do ./missing; echo "missing $?"; done
for i in 1; do nosuchcommand; echo "none $?"; done
## stdout:
from a script without an interpreter line
plain 0
noexec 126
dir 126
missing 127
none 127
## stderr:
script: line 6: ./noexec: Permission denied
script: line 7: ./dir: Is a directory
script: line 8: ./missing: No such file or directory
script: line 9: nosuchcommand: command not found

#### a program sees no descriptors of the shell's own
ls /proc/self/fd | tr '\n' ' '; echo
for i in 1; do ls /proc/self/fd | tr '\n' ' '; done; echo
## skip-unless: test -d /proc/self/fd
## stdout:
0 1 2 3 
0 1 2 3 

#### a program gets ignored signals ignored, the shell's handlers as defaults, and no blocked signals
# Only signals 1-28 are shown: the runner cannot reset the C library's
# reserved real-time signals, which the caller may have left ignored.
trap '' USR1
"$(readlink /proc/$$/exe)" -c 'for i in 1; do grep -E "^Sig(Blk|Ign)" /proc/self/status; done' | sed -E 's/\t[0-9a-f]{9}/\t/'
"$(readlink /proc/$$/exe)" -c 'trap "" USR2; for i in 1; do grep -E "^SigIgn" /proc/self/status; done' | sed -E 's/\t[0-9a-f]{9}/\t/'
"$(readlink /proc/$$/exe)" -c 'trap "echo caught" USR2; for i in 1; do grep -E "^SigIgn" /proc/self/status; done' | sed -E 's/\t[0-9a-f]{9}/\t/'
## skip-unless: test -r /proc/self/status
## stdout:
SigBlk:	0000000
SigIgn:	0000200
SigIgn:	0000a00
SigIgn:	0000200
