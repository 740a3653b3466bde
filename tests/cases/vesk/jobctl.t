# kill, wait, umask, ulimit and times.

#### kill -l and signal names
kill -l 15
kill -l TERM
kill -s 0 $$; echo $?
kill -s NOPE $$; echo $?
kill; echo $?
## stdout:
TERM
15
0
1
2
## stderr:
script: line 4: kill: NOPE: invalid signal specification
kill: usage: kill [-s sigspec | -n signum | -sigspec] pid | jobspec ... or kill -l [sigspec]

#### kill reports bad targets and goes on
kill -0 abc $$; echo $?
kill -0 999999; echo $?
## stdout:
0
1
## stderr:
script: line 1: kill: abc: arguments must be process or job IDs
script: line 2: kill: (999999) - No such process

#### wait for background jobs and statuses
sleep 0.1 & p=$!
(exit 3) & q=$!
wait $p; echo $?
wait $q; echo $?
wait 12345; echo $?
wait -n; echo $?
wait; echo $?
## stdout:
0
3
127
127
0
## stderr:
script: line 5: wait: pid 12345 is not a child of this shell

#### a killed child gives 128 plus the signal
sleep 5 & p=$!
kill -TERM $p
wait $p; echo $?
## stdout:
143

#### umask forms
umask 022; umask; umask -S; umask -p
umask g-w,o=; umask
umask 8; echo $?
umask u+q; echo $?
## stdout:
0022
u=rwx,g=rx,o=rx
umask 0022
0027
1
1
## stderr:
script: line 3: umask: 8: octal number out of range
script: line 4: umask: `q': invalid symbolic mode character

#### ulimit reads and sets
ulimit -n 64; ulimit -n; ulimit -Sn; ulimit -Hn
ulimit -k; echo $?
ulimit -p 8; echo $?
ulimit -a | grep -c '^open files  *(-n) 64$'
## stdout:
64
64
64
2
1
1
## stderr:
script: line 2: ulimit: -k: invalid option
ulimit: usage: ulimit [-SHabcdefiklmnpqrstuvxPRT] [limit]
script: line 3: ulimit: pipe size: cannot modify limit: Invalid argument

#### times prints two lines of two times
times | grep -cE '^[0-9]+m[0-9]+\.[0-9]{3}s [0-9]+m[0-9]+\.[0-9]{3}s$'
## stdout:
2

#### fg and bg need job control
fg; echo $?
bg; echo $?
## stdout:
1
1
## stderr:
script: line 1: fg: no job control
script: line 2: bg: no job control

#### a soft limit set in a subshell stays there
( ulimit -S -n 50; ulimit -S -n )
ulimit -S -n | grep -vx 50 >/dev/null && echo unchanged
## stdout:
50
unchanged

#### kill -l lists names and numbers
kill -l | head -1 | grep -c 'HUP'
kill -l 9 TERM
kill -L | grep -c 'SIGJUNK\|RTMIN'
kill -l 63 40 29 SIGINFO
## stdout:
1
KILL
15
0
INFO
63
