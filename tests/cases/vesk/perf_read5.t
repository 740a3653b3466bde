# read over a regular file: the block scan for runs of plain bytes, the
# delimiter taken from the buffer, the lone -r option and identifier names,
# each compared with the byte-at-a-time reading of a pipe.

#### special bytes at every offset of a line give the same text from a file and a pipe
i=0
while [ $i -lt 40 ]; do
  p=$(printf "%${i}s" '' | tr ' ' x)
  printf '%s\\y\n%s\001y\n%s\177y\n%s\303\251y\n%s\000y\n%s:y:z\n%s\\\nw\n%s\n' "$p" "$p" "$p" "$p" "$p" "$p" "$p" "$p"
  i=$((i+1))
done > f
show() { for v in "$@"; do printf '[%s]' "$v"; done; echo; }
l1() { while read -r a; do show "$a"; done; }
l2() { while read a; do show "$a"; done; }
l3() { while read -r -d : a; do show "$a"; done; }
l4() { while IFS= read -r a; do show "$a"; done; }
l5() { while IFS=: read -r a b; do show "$a" "$b"; done; }
l6() { while read -r -d '\' a; do show "$a"; done; }
l7() { while read -d '\' a; do show "$a"; done; }
l8() { while read -r -d "$(printf '\303')" a; do show "$a"; done; }
l9() { while read -r -d '' a; do show "$a"; done; }
all() { for l in l1 l2 l3 l4 l5 l6 l7 l8 l9; do $l < f; echo "-- $?"; done; }
allpipe() { for l in l1 l2 l3 l4 l5 l6 l7 l8 l9; do cat f | $l; echo "-- $?"; done; }
all > file.out
allpipe > pipe.out
cmp file.out pipe.out && echo same
LC_ALL=C.UTF-8 all > file8.out
LC_ALL=C.UTF-8 allpipe > pipe8.out
cmp file8.out pipe8.out && echo same
wc -l < file.out | tr -d ' '
## stdout:
same
same
3028

#### the lone -r option and the names after it
printf '%s\n' 'a b' 'c d' 'e f' 'g h' 'i j' 'k l' > f
exec 3<f
read -r x; echo "[$x]"
read -r -- y < /dev/null; echo "$? [$y]"
read -r -u 3 p q; echo "[$p|$q]"
read -r -r -u 3 p; echo "[$p]"
read -r -u3 -a arr; echo "[${arr[1]}]"
read -r <&3; echo "[$REPLY]"
read -r - <&3 2>&1; echo "status $?"
read -r 1x <&3 2>&1; echo "status $?"
read -rx y <&3 2>/dev/null; echo "status $?"
read -r 'a[2]' <&3; echo "[${a[2]}]"
readonly ro
read -r ro <&3 2>&1; echo "status $?"
read -r -x 2>/dev/null; echo "status $?"
## stdout:
[]
1 []
[a|b]
[c d]
[f]
[g h]
script: line 9: read: `-': not a valid identifier
status 1
script: line 10: read: `1x': not a valid identifier
status 1
status 2
[i j]
script: line 14: ro: readonly variable
status 1
status 2

#### a line another process adds after a read is seen once the shell knows it is there
printf 'a\n' > f
exec 3<f
( { sleep 0.2; printf 'b\n' >> f; : > done; } & )
read -r -u 3 x
until [ -e done ]; do :; done
read -r -u 3 y
echo "$x $y"
## stdout:
a b

#### a here-document or here-string pipe leaves for later readers what a pipe would
doc=$(printf 'one \\\ntwo\nthree:four\n\303\nfive\nsix\\\\\nseven\n%0700d\nlast' 0)
g1() { read a; read -r b; echo "[$a][$b]"; cat; }
g2() { read -r -d : a; echo "[$a]"; cat; }
g3() { mapfile -n 1 m; read x; echo "[${m[0]}][$x]"; cat; }
g4() { head -c 3; echo; read x; echo "[$x]"; cat; }
g5() { read -d '' a; echo "[$a]"; cat; }
g6() { read -r -d 0 a; echo "${#a}"; read -r b; echo "${#b}"; cat; }
g7() { read -r -u 3 a; echo "[$a]"; cat <&3; }
g8() { read -r -d x a; echo "$? [$a]"; cat; }
run() {
  for g in g1 g2 g3 g4 g5 g6 g8; do $g <<<"$doc"; echo "-- $?"; done
  g7 3<<<"$doc"; echo "-- $?"
  { read -r a; read -r b; } <<END
first
second
third
END
  echo "[$a][$b]"
}
runpipe() {
  for g in g1 g2 g3 g4 g5 g6 g8; do printf '%s\n' "$doc" | $g; echo "-- $?"; done
  printf '%s\n' "$doc" | { exec 3<&0; g7; }; echo "-- $?"
  printf 'first\nsecond\nthird\n' | { read -r a; read -r b; echo "[$a][$b]"; }
}
run > doc.out; runpipe > pipe.out; cmp doc.out pipe.out && echo same
LC_ALL=C.UTF-8 run > doc8.out; LC_ALL=C.UTF-8 runpipe > pipe8.out; cmp doc8.out pipe8.out && echo same
set -o posix
run > docp.out; cmp doc.out docp.out && echo same
sed -n 1p doc.out; wc -l < doc.out | tr -d " "
## stdout:
same
same
same
[one two][three:four]
74

#### printf -v with a lone -v and the names after it
printf -v v '%05d' 42; echo "$v"
printf -v v 2>&1; echo "status $?"
printf -v 2>/dev/null; echo "status $?"
printf -v 'a[3]' '<%s>' x y; echo "${a[3]}"
printf -v v -- '%s-' p q; echo "$v"
printf -v v -v w '%s' z; echo "$v $w"
printf -v 1x '%s' z 2>&1; echo "status $?"
printf -v -- '%s' z 2>&1; echo "status $?"
readonly r
printf -v r '%s' z 2>&1; echo "status $?"
f() { local l; printf -v l '%s' inner; echo "$l"; }; f; echo "[${l-unset}]"
printf -v PATH2 '%s' p; declare -p PATH2
printf -v e ''; echo "[${e-unset}]"
## stdout:
00042
printf: usage: printf [-v var] format [arguments]
status 2
status 2
<x><y>
p-q-
p-q- z
script: line 7: printf: `1x': not a valid identifier
status 2
script: line 8: printf: `--': not a valid identifier
status 2
script: line 10: r: readonly variable
status 1
inner
[unset]
declare -- PATH2="p"
[]
