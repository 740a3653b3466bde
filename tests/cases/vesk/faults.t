# Failing system calls and hostile input: each ends with the shell's
# message and a status, never a crash, a hang or silently lost data.

#### descriptors run out: documents, substitutions and redirections fail with messages
# A subshell fills every descriptor below the limit; nothing forks while
# the table is full.
(
  ulimit -n 20
  for n in 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19; do
    [ -e /dev/fd/$n ] || eval "exec $n</dev/null"
  done
  read -r line <<EOF
doc
EOF
  echo "heredoc $? [$line]"
  x=$(echo sub); echo "comsub [$x]"
  read -r y < <(echo procsub); echo "procsub $? [$y]"
  : < /dev/null; echo "redirection $?"
  exec {fd}</dev/null; echo "varassign $?"
  echo a | cat
  echo not reached
)
echo "subshell $?"
## stdout:
heredoc 1 []
comsub []
procsub 1 []
redirection 1
varassign 1
subshell 129
## stderr:
script: line 8: cannot create temp file for here-document: Too many open files
script: cannot make pipe for command substitution: Too many open files
script: cannot make pipe for process substitution: Too many open files
script: line 13: <(echo procsub): ambiguous redirect
script: line 14: /dev/null: Too many open files
script: line 15: /dev/null: Too many open files
script: pipe error: Too many open files

#### a here-document larger than a pipe into a file system that is full
doc=$(printf '%070000d' 0)
(
  ulimit -f 16
  read -r x <<EOF
$doc
EOF
  echo "status $? ${#x}"
)
(
  trap '' XFSZ
  ulimit -f 0
  read -r x <<EOF
$doc
EOF
  echo "status $? ${#x}"
)
read -r x <<EOF
$doc
EOF
echo "status $? ${#x}"
## stdout:
status 1 0
status 1 0
status 0 70000
## stderr:
script: line 4: cannot create temp file for here-document: No space left on device
script: line 12: cannot create temp file for here-document: File too large

#### writes that fail: a full device, a closed pipe with SIGPIPE ignored
f() { declare -p HOME; }
f > /dev/full; echo "status $?"
printf 'x\n' > /dev/full; echo "status $?"
{ echo a; echo b; } > /dev/full; echo "status $?"
trap '' PIPE
(while :; do echo y || exit 3; done) | head -1
(while :; do printf '%s\n' y || exit 4; done) | head -1
echo "${PIPESTATUS[@]}"
## stdout:
status 1
status 1
status 1
y
y
4 0
## stderr:
script: line 1: declare: write error: No space left on device
script: line 3: printf: write error: No space left on device
script: line 4: echo: write error: No space left on device
script: line 4: echo: write error: No space left on device
script: line 6: echo: write error: Broken pipe
script: line 7: printf: write error: Broken pipe

#### fork fails when the process limit is reached
# Needs a user whom the process limit binds: root is exempt, so as root the
# shell is started again as nobody.
sh=$(readlink /proc/$$/exe)
if [ "$(id -u)" = 0 ]; then
  run() { (cd / && ASAN_OPTIONS=detect_leaks=0 setpriv --reuid=65534 --regid=65534 --clear-groups "$sh" -c "$1" vesk); }
else
  run() { ASAN_OPTIONS=detect_leaks=0 "$sh" -c "$1" vesk; }
fi
run 'ulimit -u 1; /bin/true; echo not reached'
echo "status $?"
## skip-unless: [ "$(id -u)" != 0 ] || setpriv --reuid=65534 --regid=65534 --clear-groups true
## timeout: 60
## stdout:
status 254
## stderr:
vesk: fork: retry: Resource temporarily unavailable
vesk: fork: retry: Resource temporarily unavailable
vesk: fork: retry: Resource temporarily unavailable
vesk: fork: retry: Resource temporarily unavailable
vesk: fork: Resource temporarily unavailable

#### a script that empties itself runs what it had already read
# The padding puts the last command beyond what the first read buffers.
{
  echo 'echo one'; echo ': > "$0"'; echo 'echo two'
  i=0
  while [ $i -lt 400 ]; do echo "# padding line $i ........................................"; i=$((i+1)); done
  echo 'echo three'
} > s
"$(readlink /proc/$$/exe)" s
echo "status $?"
## stdout:
one
two
status 0

#### a script cut short under a later command reads what is left
echo one
printf 'echo one\n' > script; /bin/true
echo two
## stdout:
one

#### expressions that refer to themselves end with a message
x='x+1'
echo $((x))
echo "status $?"
z='z[0]+1'
echo $(( z ))
echo "status $?"
a='(a)'
(( a )); echo "status $?"
## stdout:
status 1
status 1
status 1
## stderr:
script: line 2: x+1: expression recursion level exceeded (error token is "x+1")
script: line 5: : expression recursion level exceeded (error token is "")
script: line 8: ((: (a): expression recursion level exceeded (error token is "(a)")

#### recursion through command substitution ends with a message
sh=$(readlink /proc/$$/exe)
# A small stack keeps the chain of waiting children short.
ulimit -s 1024
"$sh" -c 'f() { echo "$(f)"; }; f; echo "status $?"' vesk
"$sh" -c 'g() { echo "$(( $(g) ))"; }; g; echo "status $?"' vesk
## stdout:

status 0
0
status 0
## stderr:
environment: line 1: maximum nesting level exceeded
environment: line 1: maximum nesting level exceeded

#### an ambiguous redirection does not run its process substitution again for the message
cat < $(echo a b)<(echo ran >> log)
echo "status $?"
until [ -s log ]; do :; done
/bin/true; /bin/true
cat log
## stdout:
status 1
ran
## stderr:
script: line 1: $(echo a b)<(echo ran >> log): ambiguous redirect

#### a quoted here-document delimiter holding the bytes 0x01 and 0x7F ends the document
printf "cat <<'E\001\177F'\nbody\nE\001\177F\necho after\n" > s
sh=$(readlink /proc/$$/exe)
"$sh" s
"$sh" --pretty-print s > p1 && "$sh" --pretty-print p1 > p2 && "$sh" --pretty-print p2 > p3 && cmp p2 p3 && "$sh" p3
## stdout:
body
after
body
after

#### deeply nested brace expressions come out whole on a small stack
s= e= i=0
while [ $i -lt 5000 ]; do s="$s{a,"; e="$e}"; i=$((i+1)); done
printf 'set -- %sb%s\necho "status $? $# $1 ${5001}"\n' "$s" "$e" > deep
ulimit -s 1024
"$(readlink /proc/$$/exe)" deep
## stdout:
status 0 5001 a b

#### 0x01 bytes of a quoted here-document survive a command substitution
printf "x=\$(cat <<'E'\na\001\001b\177c\nE\n)\nprintf '%%s\\\\n' \"\$x\"\n" > s
sh=$(readlink /proc/$$/exe)
"$sh" s | od -An -c
"$sh" --pretty-print s > p1 && "$sh" --pretty-print p1 > p2 && "$sh" --pretty-print p2 > p3 && cmp p2 p3 && "$sh" p3 | od -An -c
## stdout:
   a 001 001   b 177   c  \n
   a 001 001   b 177   c  \n
