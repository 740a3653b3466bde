# Job control on a terminal: process groups, the terminal's foreground group,
# fg and bg, and stop notices.  Each case runs an interactive shell on a
# pseudo-terminal without the line editor, so the terminal echoes the typed
# lines first (the leading sleep lets the whole input be typed before any
# command writes).

#### a foreground job owns the terminal, a background job does not
## pty: 24x80
## args: --norc --noprofile --noediting
## env: PS1=
## stdin:
sleep 1
python3 -c 'import os; print("fg", os.tcgetpgrp(0) == os.getpgrp())'
{ python3 -c 'import os; print("bg", os.tcgetpgrp(0) == os.getpgrp())' & } 2>/dev/null; wait 2>/dev/null
python3 -c 'import os; print("shell back", os.tcgetpgrp(0) == os.getppid())'
exit
## stdout:
sleep 1
python3 -c 'import os; print("fg", os.tcgetpgrp(0) == os.getpgrp())'
{ python3 -c 'import os; print("bg", os.tcgetpgrp(0) == os.getpgrp())' & } 2>/dev/null; wait 2>/dev/null
python3 -c 'import os; print("shell back", os.tcgetpgrp(0) == os.getppid())'
exit
fg True
bg False
shell back False
exit

#### the processes of a pipeline share the group of its first process
## pty: 24x80
## args: --norc --noprofile --noediting
## env: PS1=
## stdin:
sleep 1
sleep 0.2 | python3 -c 'import os; print(os.getpgrp() != os.getpid(), os.tcgetpgrp(2) == os.getpgrp())'
exit
## stdout:
sleep 1
sleep 0.2 | python3 -c 'import os; print(os.getpgrp() != os.getpid(), os.tcgetpgrp(2) == os.getpgrp())'
exit
True True
exit

#### fg waits for a background job, bg on a running job says so
## pty: 24x80
## args: --norc --noprofile --noediting
## env: PS1=
## stdin:
sleep 1
{ sleep 0.3 & } 2>/dev/null
fg
echo "fg status $?"
{ sleep 5 & } 2>/dev/null
bg
echo "bg status $?"
kill %1 2>/dev/null
wait 2>/dev/null
echo done
exit
## stdout:
sleep 1
{ sleep 0.3 & } 2>/dev/null
fg
echo "fg status $?"
{ sleep 5 & } 2>/dev/null
bg
echo "bg status $?"
kill %1 2>/dev/null
wait 2>/dev/null
echo done
exit
sleep 0.3
fg status 0
vesk: bg: job 1 already in background
bg status 0
done
exit

#### a stopped background job is announced and listed
## pty: 24x80
## args: --norc --noprofile --noediting
## env: PS1=
## stdin:
sleep 1
{ sleep 30 & } 2>/dev/null
kill -STOP %1
sleep 0.3
jobs
kill -CONT %1
kill %1
wait 2>/dev/null
exit
## stdout:
sleep 1
{ sleep 30 & } 2>/dev/null
kill -STOP %1
sleep 0.3
jobs
kill -CONT %1
kill %1
wait 2>/dev/null
exit

[1]+  Stopped                 sleep 30
[1]+  Stopped                 sleep 30
exit

#### a foreground job killed by SIGINT ends the loops of its command line
## pty: 24x80
## args: --norc --noprofile --noediting
## env: PS1=
## stdin:
sleep 1
python3 -c 'import os, signal as s; s.signal(s.SIGINT, s.SIG_DFL); os.killpg(os.getpgrp(), s.SIGINT)'
echo "status $?"
for i in 1 2 3; do python3 -c 'import os, signal as s; s.signal(s.SIGINT, s.SIG_DFL); os.killpg(os.getpgrp(), s.SIGINT)'; echo "i=$i"; done; echo same-line
echo "after $?"
exit
## stdout:
sleep 1
python3 -c 'import os, signal as s; s.signal(s.SIGINT, s.SIG_DFL); os.killpg(os.getpgrp(), s.SIGINT)'
echo "status $?"
for i in 1 2 3; do python3 -c 'import os, signal as s; s.signal(s.SIGINT, s.SIG_DFL); os.killpg(os.getpgrp(), s.SIGINT)'; echo "i=$i"; done; echo same-line
echo "after $?"
exit

status 130

after 130
exit
