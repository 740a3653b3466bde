# vesk's pseudo-signal traps (ERR, DEBUG, RETURN) and its trap bookkeeping.

#### ERR trap runs after a failing simple command
trap 'echo "err $?"' ERR
false
true
echo end
## stdout:
err 1
end

#### ERR trap does not run for tested or inverted commands
trap 'echo err' ERR
if false; then :; fi
! true
false || true
echo end
## stdout:
end

#### DEBUG trap count
n=0
trap 'n=$((n+1))' DEBUG
a=1
b=2
trap - DEBUG
echo "$n"
## stdout:
3

#### RETURN trap runs when a function returns under set -T
set -T
f() { return 4; }
trap 'echo return trap; false' RETURN
f
echo "status $?"
## stdout:
return trap
status 4

#### EXIT trap inside a function still runs at exit
f() { trap 'echo bye from f' EXIT; }
f
echo main
## stdout:
main
bye from f

#### trap - inside the running trap resets it at once
trap 'echo first; trap - USR1' USR1
kill -USR1 $$
kill -USR1 $$
echo survived
## stdout:
first
## status: -10

#### a foreground child killed by a signal gives 128+n and a notice
exec 2>err
python3 -c 'import os; os.kill(os.getpid(), 9)'
echo "status $?"
sed 's/^\(script: line 2: \) *[0-9]* /\1PID /' err
## stdout:
status 137
script: line 2: PID Killed                  python3 -c 'import os; os.kill(os.getpid(), 9)'

#### a background job killed by SIGTERM is silent
sleep 5 &
kill -TERM $!
wait $!
echo "status $?"
## stdout:
status 143

#### a background job killed by SIGSEGV is reported in a script
exec 2>err
sleep 5 &
sleep 0.2
kill -SEGV $!
wait $!
echo "status $?"
sed -n 's/^script: line 5: *[0-9]* Segmentation fault *\(.*\)$/seen: \1/p' err
## stdout:
status 139
seen: sleep 5

#### an INT trap runs once when an interrupt hits a foreground child, then the script goes on
trap 'echo caught' INT
( sleep 0.3; kill -INT -$$ ) &
sleep 3
echo after
## stdout:
caught
after

#### an untrapped interrupt that kills the foreground child kills the script
( sleep 0.3; kill -INT -$$ ) &
sleep 3
echo not-reached
## status: -2

#### the script goes on when the child handles the interrupt itself
( sleep 1; kill -INT -$$ ) &
python3 -c 'import signal, time; signal.signal(signal.SIGINT, lambda *a: None); time.sleep(2)'
echo "after $?"
## stdout:
after 0

#### the EXIT trap runs when the script is killed by SIGTERM
trap 'echo exit trap' EXIT
kill -TERM $$
echo not-reached
## stdout:
exit trap
## status: -15

#### a trapped signal during wait ends the wait with 128+n
trap 'echo usr1' USR1
sleep 3 &
( sleep 0.3; kill -USR1 $$ ) &
wait %1
echo "wait $?"
kill %1
## stdout:
usr1
wait 138

#### traps do not stack: a trap set in a function stays set
f() { trap 'echo from f' USR2; }
f
kill -USR2 $$
echo end
## stdout:
from f
end

#### a subshell does not run the parent's EXIT trap
trap 'echo parent exit' EXIT
( echo sub )
echo end
## stdout:
sub
end
parent exit

#### a CHLD trap runs once per exited child
trap 'echo chld' CHLD
(exit 0) &
(exit 1) &
wait
echo end
## stdout:
chld
chld
end

#### the real-time signals are trapped by number; 63 is named INFO
trap 'echo rt' 40
kill -40 $$
trap 'echo info' INFO
kill -s SIGINFO $$
trap -p 40 63
trap 'echo x' RTMIN+1
echo end
## stdout:
rt
info
trap -- 'echo rt' 40
trap -- 'echo info' SIGINFO
end
## stderr:
script: line 6: trap: RTMIN+1: invalid signal specification

#### a signal ignored at start-up cannot be trapped, silently
trap '' INT
/proc/$$/exe -c 'trap "echo trapped" INT; echo "set $?"; kill -INT $$; echo alive'
## stdout:
set 0
alive

#### DEBUG runs before each command and never for its own commands
n=0
trap 'n=$((n+1))' DEBUG
true
trap - DEBUG
echo "$n"
## stdout:
2

#### exit without a status inside the EXIT trap keeps the status before the trap
trap 'false; exit' EXIT
(exit 4)
## status: 4

#### the EXIT trap's own failures do not change the exit status
trap 'echo in; false' EXIT
(exit 4)
## stdout:
in
## status: 4

#### return inside a signal trap returns from the running function
f() { trap 'echo ret; return 7' USR1; kill -USR1 $$; echo not-reached; }
f
echo "f=$?"
## stdout:
ret
f=7

#### a foreground child killed by SIGTERM is announced by the signal's name
python3 -c 'import os; os.kill(os.getpid(), 15)'
echo "status $?"
## stdout:
status 143
## stderr:
Terminated

#### an interrupt in a busy loop runs the EXIT trap, then the script dies of it
trap 'echo bye' EXIT
( sleep 0.3; kill -INT $$ ) &
while :; do :; done
## stdout:
bye
## status: -2

#### SIGHUP to a script with an EXIT trap runs the trap and dies of SIGHUP
trap 'echo hup-exit' EXIT
( sleep 0.3; kill -HUP $$ ) &
while :; do :; done
## stdout:
hup-exit
## status: -1

#### a signal trap that receives its own signal runs again inside itself
n=0
trap 'n=$((n+1)); m=$n; echo "in $m"; test $n -lt 3 && kill -INT $$; echo "out $m"' INT
kill -INT $$
echo "end $n"
## stdout:
in 1
in 2
in 3
out 3
out 3
out 3
end 3

#### trap in a command substitution or subshell lists the parent's traps
trap 'echo hi' USR1
trap '' USR2
x=$(trap)
echo "$x"
( trap -p USR1 )
## stdout:
trap -- 'echo hi' SIGUSR1
trap -- '' SIGUSR2
trap -- 'echo hi' SIGUSR1

#### in a subshell a trapped signal gets its default action, an ignored one stays ignored
trap 'echo parent-trap' USR1
trap '' USR2
( kill -USR2 $VESKPID; echo survived-usr2; kill -USR1 $VESKPID; echo not-reached )
echo "status $?"
## stdout:
survived-usr2
status 138
## stderr:
User defined signal 1

#### exit in a signal trap ends the shell with its own status
trap 'exit 3' USR1
kill -USR1 $$
echo not reached
## status: 3
