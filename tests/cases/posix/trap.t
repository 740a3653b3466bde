# Traps any POSIX shell runs the same way.

#### EXIT trap runs at the end of the script
trap 'echo bye' EXIT
echo hi
## stdout:
hi
bye

#### EXIT trap sees the exit status and keeps it
trap 'echo "in trap $?"' EXIT
false
## stdout:
in trap 1
## status: 1

#### exit inside the EXIT trap sets the status
trap 'exit 3' EXIT
echo run
## stdout:
run
## status: 3

#### exit N runs the EXIT trap with $? = N
trap 'echo "trap $?"' EXIT
exit 7
## stdout:
trap 7
## status: 7

#### a trapped signal sent to the shell runs its command
trap 'echo got USR1' USR1
kill -USR1 $$
echo after
## stdout:
got USR1
after

#### the signal trap runs once per delivery
trap 'echo hup' HUP
kill -HUP $$
kill -HUP $$
echo done
## stdout:
hup
hup
done

#### a trap keeps $? of the interrupted command
trap 'false' USR1
true
kill -USR1 $$
echo "status $?"
## stdout:
status 0

#### trap with - resets to the default action
trap 'echo caught' TERM
trap - TERM
kill -TERM $$
echo not-reached
## status: -15

#### an ignored signal does nothing
trap '' USR2
kill -USR2 $$
echo alive
## stdout:
alive

#### a trap set in a subshell does not leak out
( trap 'echo inner' EXIT; echo sub )
echo outer
## stdout:
sub
inner
outer

#### a signal trap runs while a script waits for a foreground child
trap 'echo usr1' USR1
( sleep 1; kill -USR1 $$ ) &
sleep 2
wait
echo end
## stdout:
usr1
end

#### signal numbers are accepted
trap 'echo one' 1
kill -HUP $$
## stdout:
one

#### an untrapped TERM kills the script with 128+15
kill -TERM $$
echo not-reached
## status: -15
