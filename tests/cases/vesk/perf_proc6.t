# Pipeline elements that are one program with literal words (and plain file
# redirections) are started straight from the shell; the same commands with
# a quoted word go through the forked child.  Both must agree: the shell's
# hash table, `_', statuses, messages, redirections and the fallbacks.

#### the shell's hash table does not learn what a pipeline element found
hash -r
echo a | cat; echo b | "cat"
hash
hash cat
echo c | cat >/dev/null; echo d | "cat" >/dev/null
hash | sed 's/[^ 	]*cat$/CAT/'
[ "$(hash -t cat)" = "$(command -v cat)" ] && echo same path
## stdout:
a
b
hash: hash table empty
hits	command
   0	CAT
same path

#### the program's environment: _ and exported variables
p=$(command -v env)
[ "$(echo x | env | grep '^_=')" = "_=$p" ] && echo underscore
[ "$(echo x | "env" | grep '^_=')" = "_=$p" ] && echo underscore quoted
export V6=1; echo x | env | grep '^V6='
V6=2; echo x | env | grep '^V6='
unset V6; echo x | env | grep -c '^V6='
: before; echo x | cat >/dev/null; echo "$_"
## stdout:
underscore
underscore quoted
V6=1
V6=2
0
before

#### statuses and messages of elements that cannot run
true | false | nosuchcmd6 | cat; echo "${PIPESTATUS[*]}"
true | false | "nosuchcmd6" | cat; echo "${PIPESTATUS[*]}"
echo x | nosuchcmd6 a; echo $?
printf 'echo script ran $1\n' > s1; chmod +x s1
echo x | ./s1 arg; PATH=$PWD:$PATH; echo x | s1 viapath
: > s2; chmod +x s2; echo x | ./s2; echo $?
printf '#!/nonexistent/interp\n' > s3; chmod +x s3; echo x | ./s3; echo $?
chmod -x s1; echo x | ./s1; echo $?
mkdir d1; echo x | ./d1; echo $?
command_not_found_handle() { echo "cnf: $*"; return 3; }
echo x | nosuch6 a b; echo $?
## stdout:
0 1 127 0
0 1 127 0
127
script ran arg
script ran viapath
0
127
126
126
cnf: nosuch6 a b
3
## stderr:
script: line 1: nosuchcmd6: command not found
script: line 2: nosuchcmd6: command not found
script: line 3: nosuchcmd6: command not found
script: line 7: ./s3: cannot execute: required file not found
script: line 8: ./s1: Permission denied
script: line 9: ./d1: Is a directory

#### file redirections of pipeline elements, and the ones that fail
echo one | cat > f1; echo two | cat >> f1; cat < f1 | cat
echo y | cat 2>f2 >/dev/null; wc -c < f2
echo x | cat > nodir/f; echo $?
echo x | cat < nofile; echo $?
set -C; echo x | cat > f1; echo $?; echo z | cat >| f1; cat f1; set +C
mkdir dd; echo x | cat > dd; echo $?
echo x | cat < dd | wc -c
mkfifo ff
cat < ff & echo through fifo | cat > ff; wait
cat < ff | cat & echo fifo in | cat > ff; wait
## stdout:
one
two
0
1
1
1
z
1
0
through fifo
fifo in
## stderr:
script: line 3: nodir/f: No such file or directory
script: line 4: nofile: No such file or directory
script: line 5: f1: cannot overwrite existing file
script: line 6: dd: Is a directory
cat: -: Is a directory

#### functions, builtins and a temporary PATH are looked up as before
cat() { echo "func cat $*"; }; echo x | cat arg; unset -f cat
echo x | printf '%s\n' lit | cat
mkdir bin6; printf '#!/bin/sh\necho ls6 ran\n' > bin6/ls6; chmod +x bin6/ls6
f() { echo x | ls6; }
PATH=$PWD/bin6:$PATH f
hash | grep -c ls6
hash -p /nonexistent/cat cat; echo x | cat; echo $?
shopt -s checkhash; echo x | cat; hash -t cat
## stdout:
func cat arg
lit
ls6 ran
0
127
x
/nonexistent/cat
## stderr:
script: line 7: /nonexistent/cat: No such file or directory

#### signal dispositions of the shell's children as traps come and go
# Children skip setting a disposition they already have.  Caught: only the
# signals played with here, without SIGINT (the shell catches it while it
# waits, and the timing varies) or what a sanitizer's run-time catches.
cat > sigs.sh <<'END'
show() {
  # One read of the whole file (cat): read line by line, a /proc file whose
  # counters move between the reads comes out cut at other places.
  p=$VESKPID
  cat /proc/$p/status > st.$p
  while read -r k v; do
    case $k in SigIgn:) i=$v;; SigCgt:) c=$v;; esac
  done < st.$p
  printf '%s ign=%x cgt=%x\n' "$1" $((0x$i & 0x7fffffff)) $((0x$c & 0x390804))
}
# Signals 32 and up are left out: the C library keeps two of them for
# itself, so whatever started the tests may leave them ignored for good.
prog() {
  grep '^SigIgn' /proc/self/status | cat > prog.out
  read -r k v < prog.out
  printf '%s\t%016x\n' "$k" $((0x$v & 0x7fffffff))
}
show top; v=$(show sub); echo "$v"; (show paren; :); echo | show pipe
trap 'echo int' INT; v=$(show int-sub); echo "$v"; trap - INT; v=$(show int-reset); echo "$v"
trap '' INT TSTP QUIT; show ign; v=$(show ign-sub); echo "$v"; prog; v=$(prog); echo "$v"
trap - INT TSTP QUIT; show reset; v=$(show reset-sub); echo "$v"; prog; v=$(prog); echo "$v"
(trap 'echo t' TTOU USR2; v=$(show ttou-sub); echo "$v"; trap - TTOU; v=$(show ttou-reset); echo "$v"; echo | show ttou-pipe)
v=$(v2=$(show sub-sub); echo "$v2"; show sub-1); echo "$v"
trap 'echo chld' CHLD; v=$(show chld-sub); echo "$v"; trap - CHLD; v=$(show chld-reset); echo "$v"; show chld-top
END
sh=$(readlink /proc/$$/exe)
"$sh" sigs.sh
echo "-- started with INT TSTP TTOU ignored"
(trap '' INT TSTP TTOU; "$sh" sigs.sh)
## stdout:
top ign=4 cgt=10000
sub ign=0 cgt=10000
paren ign=0 cgt=10000
pipe ign=0 cgt=10000
int-sub ign=0 cgt=10000
int-reset ign=0 cgt=10000
ign ign=80006 cgt=10000
ign-sub ign=80006 cgt=10000
SigIgn:	0000000000080006
SigIgn:	0000000000080006
reset ign=4 cgt=10000
reset-sub ign=0 cgt=10000
SigIgn:	0000000000000000
SigIgn:	0000000000000000
ttou-sub ign=0 cgt=10000
ttou-reset ign=0 cgt=10000
ttou-pipe ign=0 cgt=10000
sub-sub ign=0 cgt=10000
sub-1 ign=0 cgt=10000
chld
chld-sub ign=0 cgt=10000
chld-reset ign=0 cgt=10000
chld-top ign=4 cgt=10000
-- started with INT TSTP TTOU ignored
top ign=280006 cgt=10000
sub ign=280002 cgt=10000
paren ign=280002 cgt=10000
pipe ign=280002 cgt=10000
int-sub ign=280002 cgt=10000
int-reset ign=280002 cgt=10000
ign ign=280004 cgt=10000
ign-sub ign=280006 cgt=10000
SigIgn:	0000000000280006
SigIgn:	0000000000280006
reset ign=280004 cgt=10000
reset-sub ign=280002 cgt=10000
SigIgn:	0000000000280002
SigIgn:	0000000000280002
ttou-sub ign=280002 cgt=10000
ttou-reset ign=280002 cgt=10000
ttou-pipe ign=280002 cgt=10000
sub-sub ign=280002 cgt=10000
sub-1 ign=280002 cgt=10000
chld
chld-sub ign=280002 cgt=10000
chld-reset ign=280002 cgt=10000
chld-top ign=280004 cgt=10000

#### a lone program with plain file redirections, and the ones that fail
echo one > f0; cat f0 > f1; cat < f1; cat f1 >> f1b; cat f1b f1 > f2 2>/dev/null; cat f2
cat nofile 2>err; echo $?; sed 's/^[^:]*: //' err
cat f1 > nodir/f; echo $?
cat < nofile; echo $?
set -C; cat f1 > f2; echo $?; cat f1 >| f2; echo $?; set +C
mkdir dd; cat f1 > dd; echo $?
cat < dd; echo $?
mkfifo ff; cat < ff & cat f1 > ff; wait
printf 'echo script ran\n' > s1; chmod +x s1; ./s1 > out1; cat out1
: > s2; chmod +x s2; ./s2 > out2; echo $? $(wc -c < out2)
./nosuch > out3; echo $?; ls out3
exec 3>f3; cat f1 >&3; cat f3
[ "$(printenv _ > u1; cat u1)" = "$(command -v printenv)" ] && echo underscore
## stdout:
one
one
one
1
nofile: No such file or directory
1
1
1
0
1
1
one
script ran
0 0
127
out3
one
underscore
## stderr:
script: line 3: nodir/f: No such file or directory
script: line 4: nofile: No such file or directory
script: line 5: f2: cannot overwrite existing file
script: line 6: dd: Is a directory
cat: -: Is a directory
script: line 11: ./nosuch: No such file or directory
