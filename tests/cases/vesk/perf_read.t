# read over a regular file the shell opened: the offset every other reader
# sees (children, subshells, exec, other descriptors, other read modes,
# mapfile, redirections, traps) and the bytes read (always the file's
# current contents), compared with reading the same text from a pipe.

#### children, subshells and substitutions continue after what read took
printf '%s\n' one two three four five six seven eight > f
exec 3<f
read -r -u 3 a
read -r -u 3 b
head -c 6 <&3
read -r -u 3 c
x=$(head -c 5 <&3)
read -r -u 3 d
( read -r -u 3 e; echo "sub $e" )
read -r -u 3 g
echo "$a $b $c [$x] $d $g"
cat <&3
## stdout:
three
sub seven
one two four [five] six eight

#### a child reading the same description later sees the offset read left
printf '%s\n' l1 l2 l3 l4 l5 > f
mkfifo p
exec 3<f
{ read -r go < p; head -c 3 <&3; } &
read -r -u 3 a
read -r -u 3 b
echo go > p
wait
read -r -u 3 c
echo "$a $b $c"
## stdout:
l3
l1 l2 l4

#### the offset after read, seen by the kernel from a child
printf '%s\n' abc defgh ij > f
exec 3<f
read -r -u 3 a
read -r -u 3 b
sed -n 's/^pos:[[:space:]]*//p' /proc/$$/fdinfo/3
read -r -u 3 c
sed -n 's/^pos:[[:space:]]*//p' /proc/$$/fdinfo/3
## stdout:
10
13

#### exec hands the program the rest of the file
printf '%s\n' a b c d > f
exec 0<f
read -r x
read -r y
echo "$x$y"
exec cat
## stdout:
ab
c
d

#### exec with a redirection from the read descriptor
printf '%s\n' a b c d > f
exec 3<f
read -r -u 3 x
exec cat <&3
## stdout:
b
c
d

#### other descriptors, other modes and mapfile take over where read stopped
printf '%s\n' one two three four five six seven > f
exec 3<f
read -r -u 3 a
exec 4<&3
read -r -u 4 b
read -r -u 3 c
read -r -n 2 -u 3 d
read -r -u 3 e
read -r -N 3 -u 3 g
read -r -d v -u 3 h
read -r -t 5 -u 3 i
mapfile -t -u 3 rest
echo "$a|$b|$c|$d|$e|$g|$h|$i|${rest[*]}"
## stdout:
one|two|three|fo|ur|fiv|e
six
se|en|

#### a redirection that replaces or closes the descriptor starts afresh
printf '%s\n' f1 f2 f3 > f
printf '%s\n' g1 g2 > g
exec 3<f
read -r -u 3 a
exec 3<g
read -r -u 3 b
exec 3<&-
read -r -u 3 c 2>/dev/null; echo "closed $?"
exec 3<f
read -r -u 3 d
exec 5<&3-
read -r -u 5 e
echo "$a $b $d $e"
## stdout:
closed 1
f1 g1 f1 f2

#### a loop reading a file while its body runs commands that read the same input
printf '%s\n' 1 2 3 4 5 6 7 > f
while read -r l; do
  echo "main $l"
  case $l in
    1) read -r m; echo "builtin $m" ;;
    3) (read -r m; echo "subshell $m") ;;
    5) head -c 2 ;;
  esac
done < f
## stdout:
main 1
builtin 2
main 3
subshell 4
main 5
6
main 7

#### two files read in turns, and a file read again by every redirection
printf '%s\n' a1 a2 a3 > a
printf '%s\n' b1 b2 b3 > b
while read -r x && read -r -u 3 y; do echo "$x $y"; done < a 3< b
for i in 1 2; do read -r z < a; echo "$z"; done
{ read -r p; read -r q; } < a
echo "$p $q"
## stdout:
a1 b1
a2 b2
a3 b3
a1
a1
a1 a2

#### a trap that reads the descriptor between two reads
printf '%s\n' t1 t2 t3 t4 > f
exec 3<f
trap 'head -c 3 <&3' USR1
read -r -u 3 a
kill -USR1 $$
read -r -u 3 b
echo "$a $b"
## stdout:
t2
t1 t3

#### read sees what was written to the file after an earlier read
printf 'a\nb\nc\n' > f
exec 3<f 4<>f
read -r -u 3 x
printf 'X\nY' >&4
read -r -u 3 y
echo 1 > g
while read -r l; do
  echo "got $l"
  [ "$l" = 1 ] && echo 2 >> g
done < g
echo "$x $y"
## stdout:
got 1
got 2
a Y

#### long lines, a last line without newline, and the offset after each
awk 'BEGIN { for (i = 0; i < 3; i++) { s = ""; for (j = 0; j < 3000 + i * 2500; j++) s = s "x"; print s } printf "tail" }' > f
exec 3<f
n=0
while read -r -u 3 l; do
  n=$((n+1)); echo "$n ${#l} $(sed -n 's/^pos:[[:space:]]*//p' /proc/$$/fdinfo/3)"
done
echo "last ${#l} $l"
exec 3<f
lens=
while read -r -u 3 l; do lens="$lens ${#l}"; done
echo "$lens ${#l} $(sed -n 's/^pos:[[:space:]]*//p' /proc/$$/fdinfo/3)"
exec 3<f
read -r -u 3 l; read -r -u 3 l
echo "${#l} $(sed -n 's/^pos:[[:space:]]*//p' /proc/$$/fdinfo/3)"
## stdout:
1 3000 3001
2 5500 8502
3 8000 16503
last 4 tail
 3000 5500 8000 4 16507
5500 8502

#### a file and a pipe of the same text give the same fields
printf 'plain words here\n  lead and trail  \nback\\slash \\\nnext\ntab\there\nnul\000byte\nctl\001x\177y\nhigh \303\251t\303\251\na:b::c\n' > f
show() { for v in "$@"; do printf '[%s]' "$v"; done; echo; }
l1() { while read -r a b; do show "$a" "$b"; done; }
l2() { while read a; do show "$a"; done; }
l3() { while IFS=: read -r a b c; do show "$a" "$b" "$c"; done; }
l4() { while read -r -d ' ' a; do show "$a"; done; }
l5() { while read -r -a arr; do show "${arr[@]}"; done; }
l6() { while read -r; do show "$REPLY"; done; }
all() { for l in l1 l2 l3 l4 l5 l6; do $l < f; echo --; done; }
allpipe() { for l in l1 l2 l3 l4 l5 l6; do cat f | $l; echo --; done; }
all > file.out
allpipe > pipe.out
cmp file.out pipe.out && echo same
sed -n '1,2p;11,12p' file.out
LC_ALL=C.UTF-8 all > file8.out
LC_ALL=C.UTF-8 allpipe > pipe8.out
cmp file8.out pipe8.out && echo same
set -o posix
all > filep.out
cmp file.out filep.out && echo same
## stdout:
same
[plain][words here]
[lead][and trail]
[plain words here]
[lead and trail]
same
same

#### a trap that runs read while another read is waiting keeps both texts apart
printf '%s\n' first second > f
mkfifo p
exec 3<f
trap 'read -r -u 3 t; echo "trap $t"' USR1
{ printf hel; sleep 0.3; kill -USR1 $$; sleep 0.3; echo lo; } > p &
read -r line < p
echo "main $line"
read -r -u 3 u
echo "then $u"
## stdout:
trap first
main hello
then second
