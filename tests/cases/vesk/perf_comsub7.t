# A command or process substitution's child leaves SIGCHLD's disposition to
# the reaper it installs, and the parent waits for a child that has already
# finished without setting SIGINT's handler: whatever the parent's SIGCHLD
# and SIGINT traps, the children reap their own children, run no inherited
# trap, and the statuses come through.

#### SIGCHLD traps of the parent do not reach a command substitution's child
{
v=$(/bin/true; (exit 4); echo "st=$?")
echo "v=$v"
trap 'echo chld-trap' CHLD
v=$(/bin/true; (exit 5); echo "st=$?"; trap -p CHLD)
echo "v=$v"
trap '' CHLD
v=$(/bin/true; (exit 6); echo "st=$?"; trap -p CHLD)
echo "v=$v"
trap - CHLD
v=$(trap 'echo inner' CHLD; /bin/true; echo "st=$?")
echo "v=$v"
} | grep -v '^chld-trap$'
## stdout:
v=st=4
v=st=5
trap -- 'echo chld-trap' SIGCHLD
v=st=6
trap -- '' SIGCHLD
v=inner
st=0

#### process substitution children reap their own children under every SIGCHLD setting
cat <(/bin/true; (exit 3); echo "a $?")
trap ': chld-trap' CHLD
cat <(/bin/true; (exit 4); echo "b $?")
trap '' CHLD
cat <(/bin/true; (exit 5); echo "c $?")
trap - CHLD
wait
## stdout:
a 3
b 4
c 5
## stderr-ignore:

#### statuses of command substitutions whose child finished or still runs
v=$(exit 7); echo "$? $v"
v=$(echo out; exit 8); echo "$? $v"
v=$(exec >&-; sleep 0.2; exit 9); echo "$? $v"
v=$(sh -c 'kill -TERM $PPID'; echo not here); echo "$?"
trap 'echo int-trap' INT
v=$(exit 3); echo "$?"
# The signal comes while the substitution's shell waits for sh (sent at
# once, it could come before the wait starts, when a loaded machine is slow
# to run the substitution's shell).
v=$(sh -c 'sleep 0.1; kill -INT $PPID'; echo not here); echo "$? [$v]"
trap - INT
i=0; while [ $i -lt 50 ]; do v=$(echo $i); i=$((i+1)); done; echo "$v $?"
## stdout:
7 
8 out
9 
143
3
0 [not here]
49 0
