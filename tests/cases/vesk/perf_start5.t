# Start-up: the signal-name table made when the program is compiled, the inherited
# dispositions looked at without being set again.

#### every signal name of trap -l
trap -l
## stdout:
 1) SIGHUP	 2) SIGINT	 3) SIGQUIT	 4) SIGILL	 5) SIGTRAP
 6) SIGABRT	 7) SIGBUS	 8) SIGFPE	 9) SIGKILL	10) SIGUSR1
11) SIGSEGV	12) SIGUSR2	13) SIGPIPE	14) SIGALRM	15) SIGTERM
16) SIGSTKFLT	17) SIGCHLD	18) SIGCONT	19) SIGSTOP	20) SIGTSTP
21) SIGTTIN	22) SIGTTOU	23) SIGURG	24) SIGXCPU	25) SIGXFSZ
26) SIGVTALRM	27) SIGPROF	28) SIGWINCH	30) SIGPWR	31) SIGSYS
63) SIGINFO	

#### signal names and numbers both ways, real-time signals unnamed
line=
for n in $(seq 0 64); do line="$line $(kill -l $n 2>/dev/null || echo -)"; done
echo $line
for s in hup SIGHUP sigint CHLD INFO SIGINFO RETURN ERR DEBUG EXIT JUNK 'SIGJUNK(40)' STKFLT PWR 99; do
  printf '%s=' "$s"; kill -l "$s" 2>/dev/null || echo -
done
## stdout:
EXIT HUP INT QUIT ILL TRAP ABRT BUS FPE KILL USR1 SEGV USR2 PIPE ALRM TERM STKFLT CHLD CONT STOP TSTP TTIN TTOU URG XCPU XFSZ VTALRM PROF WINCH PWR SYS INFO -
hup=1
SIGHUP=1
sigint=2
CHLD=17
INFO=63
SIGINFO=63
RETURN=66
ERR=65
DEBUG=64
EXIT=0
JUNK=-
SIGJUNK(40)=-
STKFLT=16
PWR=30
99=-

#### signals ignored at start-up stay ignored and cannot be trapped
trap '' QUIT CHLD INT
/proc/$$/exe -c 'trap "echo q" QUIT INT CHLD TERM; trap -p; trap - QUIT; trap -p QUIT INT; kill -QUIT $$; echo alive'
## stdout:
trap -- '' SIGINT
trap -- '' SIGQUIT
trap -- 'echo q' SIGTERM
trap -- '' SIGCHLD
trap -- '' SIGQUIT
trap -- '' SIGINT
alive

#### the character facts follow LC_ALL between the C locale and UTF-8
## skip-unless: x=$(printf '\303\251'); LC_ALL=C.UTF-8; [ ${#x} = 1 ]
x=$(printf '\303\251')
echo ${#x}
LC_ALL=C.UTF-8; echo ${#x}
LC_ALL=C; echo ${#x}
LC_ALL=C.UTF-8; echo ${#x}
LC_ALL=POSIX; echo ${#x}
unset LC_ALL; LC_CTYPE=C.UTF-8; echo ${#x}
## stdout:
2
1
2
1
2
1

#### a UTF-8 locale from the environment at start-up, then the C locale
## skip-unless: x=$(printf '\303\251'); LC_ALL=C.UTF-8; [ ${#x} = 1 ]
## env: LC_ALL=C.UTF-8
x=$(printf '\303\251')
echo ${#x}
LC_ALL=C; echo ${#x}
## stdout:
1
2
