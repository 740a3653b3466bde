# Start-up: restricted and login shells, the start-up files, $- and the
# -i, -s flags.
#### -r restricts the shell once start-up is over
## args: -r -c 'echo $-; cd / || echo refused'
## stdout:
hrBc
refused
## stderr: vesk: line 1: cd: restricted
#### +r is refused in a restricted shell
exec 2>/dev/null
set -r
set +r
echo "status $?"
echo $-
## stdout:
status 1
hrB
#### a shell started as rvesk is restricted and PATH is read-only
exec -a rvesk /proc/$$/exe -c 'echo "$- $0"; readonly -p | grep -c " PATH="; cd / || echo refused'
## stdout:
hrBc rvesk
1
refused
## stderr: rvesk: line 1: cd: restricted
#### a name beginning with - makes a login shell
exec -a -vesk /proc/$$/exe --noprofile -c 'shopt login_shell'
## stdout: login_shell    	on
#### -l and --login make a login shell
## args: --noprofile -l -c 'shopt -q login_shell && echo login'
## stdout: login
#### a non-login shell
## args: -c 'shopt -q login_shell || echo not login'
## stdout: not login
#### a non-interactive shell reads VESK_ENV, expanded
## file: envfile
echo env read
## env: VESK_ENV=$HOME/envfile
## args: -c 'echo after'
## stdout:
env read
after
#### a VESK_ENV that expands to nothing reads nothing
## env: VESK_ENV=$NOTHING_HERE
## args: -c 'echo after'
## stdout: after
#### VESK_ENV is not read in posix mode
## file: envfile
echo env read
## env: VESK_ENV=$HOME/envfile
## args: --posix -c 'echo after'
## stdout: after
#### a missing VESK_ENV file is silent
## env: VESK_ENV=$HOME/nosuch
## args: -c 'echo after'
## stdout: after
#### set -e is off while the start-up files run
## file: envfile
false
echo still here
## env: VESK_ENV=$HOME/envfile
## args: -e -c 'echo after; false; echo not reached'
## stdout:
still here
after
## status: 1
#### exit in a start-up file ends the shell
## file: envfile
exit 9
## env: VESK_ENV=$HOME/envfile
## args: -c 'echo not reached'
## status: 9
#### an interactive shell reads ~/.veskrc
printf 'case $- in *i*) echo interactive >&3;; esac\nexit 4\n' | /proc/$$/exe --noediting -i 3>&1 2>/dev/null
echo "status $?"
## file: .veskrc
echo rc read
## stdout:
rc read
interactive
status 4
#### --norc skips ~/.veskrc
printf 'echo cmd >&3\n' | /proc/$$/exe --norc --noediting -i 3>&1 2>/dev/null
## file: .veskrc
echo rc read
## stdout: cmd
#### --rcfile names another rc file
printf 'echo cmd >&3\n' | /proc/$$/exe --noediting --rcfile other -i 3>&1 2>/dev/null
## file: other
echo other read
## stdout:
other read
cmd
#### -s binds the operands and reads standard input
## args: -s one two
## stdin:
echo "$# $1 $2 $-"
## stdout: 2 one two hBs
#### -n is ignored by an interactive shell
printf 'echo ran >&3\n' | /proc/$$/exe --norc --noediting -n -i 3>&1 2>/dev/null
## stdout: ran
#### -t runs one command and exits
## args: -t
## stdin:
echo one
echo two
## stdout: one
#### the last simple command of a -c string runs without a fork
/proc/$$/exe -c 'echo $$; sh -c "echo \$\$"' | uniq | wc -l
/proc/$$/exe -c 'echo $$ && sh -c "echo \$\$"' | uniq | wc -l
## stdout:
1
1
#### with a trap set, or a redirection, or negated, the last command forks
/proc/$$/exe -c 'trap "echo x" USR1; echo $$; sh -c "echo \$\$"' | uniq | wc -l
/proc/$$/exe -c 'echo $$; sh -c "echo \$\$" 2>/dev/null' | uniq | wc -l
/proc/$$/exe -c 'echo $$; ! sh -c "echo \$\$"' | uniq | wc -l
## stdout:
2
2
2
#### TMOUT ends an interactive shell that waits too long for a command
{ sleep 4; } | TMOUT=1 /proc/$$/exe --norc --noediting -i 2>/dev/null
echo "status $?"
## stdout-repr: '\x07timed out waiting for input: auto-logout\nstatus 0\n'
#### TMOUT arms nothing in a non-interactive shell, nor when it is not a positive number
{ sleep 2; echo 'echo done'; } | TMOUT=1 /proc/$$/exe
{ sleep 2; echo 'echo done >&3'; } | TMOUT=x /proc/$$/exe --norc --noediting -i 3>&1 2>/dev/null
## stdout:
done
done
#### --debugger without its start file warns and runs on
## args: --debugger -c 'echo hi'
## stdout: hi
## stderr:
vesk: /zip/share/veskdb/veskdb-main.inc: No such file or directory
vesk: warning: cannot start debugger; debugging mode disabled
#### an interactive shell ignores --pretty-print
printf 'echo   ran >&3\n' | /proc/$$/exe --norc --pretty-print -i 3>&1 2>&1 >/dev/null | grep -c 'pretty-printing mode ignored in interactive shells'
## stdout: 1
#### a syntax error ends a start-up file there, and set -e comes back after it
## file: envfile
echo in env
if then
echo not reached
## env: VESK_ENV=envfile
## args: -e -c 'echo "cmd $-"; false; echo not reached'
## stdout:
in env
cmd ehBc
## stderr:
envfile: line 2: syntax error near unexpected token `then'
envfile: line 2: `if then'
## status: 1
#### an expansion error in a start-up file abandons only that command
## file: envfile
echo in env
x=$((1/0))
echo still in env
## env: VESK_ENV=envfile
## args: -c 'echo cmd'
## stdout:
in env
still in env
cmd
## stderr: envfile: line 2: 1/0: division by 0 (error token is "0")
