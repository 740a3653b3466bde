# Forked children: what a child inherits, resets and closes, and the order of
# output around forks (the parent flushes only what is buffered; children
# leave tables that are clear already unwritten).

#### traces and output in order around command substitution and subshells
exec 2>&1
set -x
v=$(echo a)
(echo "$v")
set +x
printf 'p'; (printf 'q'); printf 'r\n'
x=$(printf 's'; printf 't' >&2); echo "[$x]"
## stdout:
++ echo a
+ v=a
+ echo a
a
+ set +x
pqr
t[s]

#### traps in children: texts kept, ERR and DEBUG only with -E/-T
trap 'echo usr1' USR1
trap 'echo err' ERR
trap 'echo dbg' DEBUG
trap - DEBUG
(trap -p USR1; trap -p ERR; false) | cat
x=$(trap -p USR1); echo "[$x]"
set -E
(false)
set +E
trap - ERR USR1
echo "[$(trap -p)]"
(trap 'echo sub-exit' EXIT; exit 4); echo $?
## stdout:
dbg
trap -- 'echo usr1' SIGUSR1
trap -- 'echo err' ERR
[trap -- 'echo usr1' SIGUSR1]
err
err
[]
sub-exit
4

#### coprocess and script descriptors in pipeline and substitution children
coproc cat
r=${COPROC[0]} w=${COPROC[1]}
echo | { [ -e /proc/self/fd/$r ] || [ -e /proc/self/fd/$w ] && echo open || echo closed; }
echo hi >&$w
read -r l <&$r; echo "$l"
kill $COPROC_PID; wait $COPROC_PID 2>/dev/null
(ls /proc/self/fd/255 >/dev/null 2>&1 && echo script-open || echo script-closed)
echo | { ls /proc/self/fd/255 >/dev/null 2>&1 && echo script-open || echo script-closed; }
y=$(ls /proc/self/fd/255 >/dev/null 2>&1 && echo script-open || echo script-closed); echo $y
i=0; while [ $i -lt 20 ]; do v=$(echo $i); echo $v | cat >/dev/null; i=$((i+1)); done
echo "done $v"
## stdout:
closed
hi
script-closed
script-closed
script-closed
done 19

#### substitution output: runs of plain bytes and the bytes that take CTLESC or are dropped
show() { printf '%s' "$1" | od -An -tx1 | tr -d ' \n'; echo; }
x=$(printf 'a\001b\177c d\n\n'); show "$x"
show "$(printf 'a\001b\177c d\n')"
set -- $(printf 'p q\001r\177s'); echo $#; for w; do show "$w"; done
IFS=
set -- $(printf 'p q r'); echo $#; show "$1"
y=$(printf 'u v'); show "$y"
IFS=$'\001'
z=$(printf 'k\001l m'); show "$z"
set -- $(printf 'k\001l m'); echo $#
unset IFS
w=$(printf 'n\0o' 2>/dev/null); show "$w"
LC_ALL=C.UTF-8
e=$(printf 'caf\303\251 \303\n'); show "$e"; echo ${#e}
LC_ALL=C
f=$(printf 'caf\303\251 \303\n'); show "$f"; echo ${#f}
g=$(head -c 5000 /dev/zero | tr '\0' 'x'; printf '\001y'); echo ${#g}; show "${g:4998}"
## stdout:
6101627f632064
6101627f632064
2
70
7101727f73
1
7020712072
752076
6b016c206d
2
6e6f
636166c3a920c3
6
636166c3a920c3
7
5002
78780179
## stderr:
script: line 12: warning: command substitution: ignored null byte in input

#### quoted substitution output: every byte quoted, NUL dropped, multibyte characters whole
show() { printf '%s' "$1" | od -An -tx1 | tr -d ' \n'; echo; }
show "$(printf 'a\001b\177c d\n\n')"
x="$(printf 'p q\001r\177s\n')"; show "$x"
IFS=; show "$(printf 'u v\n')"; unset IFS
show "$(printf 'n\0o' 2>/dev/null)"
LC_ALL=C.UTF-8
show "$(printf 'caf\303\251 \303 \342\202\254\n')"
LC_ALL=C
show "$(printf 'caf\303\251 \303\n')"
cat <<E | od -An -tx1 | tr -d ' \n'; echo
$(printf 'h\001i\177j k\n')
E
g="$(head -c 5000 /dev/zero | tr '\0' 'x'; printf '\001y\n\n')"; echo ${#g}; show "${g:4998}"
case "$(printf 'a*b')" in 'a*b') echo lit;; *) echo glob;; esac
## stdout:
6101627f632064
70207101727f73
752076
6e6f
636166c3a920c320e282ac
636166c3a920c3
6801697f6a206b0a
5002
78780179
lit
## stderr:
script: line 5: warning: command substitution: ignored null byte in input

#### echo: one write when nothing is buffered, the stream when something is, errors reported the same
echo a b c; echo -n x; echo -e 'y\tz\c' tail; echo; echo -e 'p\nq'
echo big >/dev/full; echo "st $?"
(exec 1>&-; echo closed; echo "st $?" >&2)
printf 'pre-'; echo post
{ echo one; printf 'two'; echo three; } | cat
set -o posix; shopt -s xpg_echo; echo -n 'a\tb'; shopt -u xpg_echo; set +o posix
v=$(echo -e 'l1\nl2'); echo "$v"
echo $(echo a; echo b)
x=$(head -c 10000 /dev/zero | tr '\0' x); echo "$x" | wc -c
## stdout:
a b c
xy	z
p
q
st 1
pre-post
one
twothree
-n a	b
l1
l2
a b
10001
## stderr:
script: line 2: echo: write error: No space left on device
script: line 3: echo: write error: Bad file descriptor
st 1

#### SHELLOPTS in substitution children: rebuilt only when its text changes
echo "$SHELLOPTS"
x=$(echo "$SHELLOPTS"); echo "$x"
set -e; y=$(echo "$SHELLOPTS"); echo "$y"; set +e
set -a; z=$(echo "$SHELLOPTS"); echo "$z"; set +a
export SHELLOPTS; w=$(env | grep '^SHELLOPTS='); echo "$w"
set -o noglob; u=$(env | grep '^SHELLOPTS='); echo "$u"
declare -p SHELLOPTS
## stdout:
braceexpand:hashall:interactive-comments
braceexpand:hashall:interactive-comments
braceexpand:hashall:interactive-comments
allexport:braceexpand:hashall:interactive-comments
SHELLOPTS=braceexpand:hashall:interactive-comments
SHELLOPTS=braceexpand:hashall:interactive-comments:noglob
declare -rx SHELLOPTS="braceexpand:hashall:interactive-comments:noglob"
