# Saving and restoring descriptors around builtins and functions: fd 0-2
# open or closed, descriptors above 2 with and without close-on-exec, moves.

#### saving copies stay hidden from programs and every descriptor comes back as it was
st() {
  for n in 0 1 2 5 6 12; do
    if [ -e /proc/$$/fd/$n ]; then
      f=$(sed -n 's/^flags:[[:space:]]*//p' /proc/$$/fdinfo/$n)
      printf '%s:%s ' $n $(( (0$f >> 19) & 1 ))
    else
      printf '%s:- ' $n
    fi
  done
  echo
}
kids() { ls /proc/self/fd | sort -n | tr '\n' ' '; echo; }
exec 5>five 6>six 12>twelve
st
kids 0<<EOF
x
EOF
kids 5>&1
kids 12<&0
kids 6<&5-
kids 2>err
st
{ st; } 0<&- 5>&- 12>&-
st
exec 0<&- 12>&- 2>&-
read v <<EOF
here
EOF
echo "$v"
{ read w; st; } <<EOF
there
EOF
echo "$w"
st
kids 0<five 12<five 2>err
st
## stdin:
in
## stdout:
0:0 1:0 2:0 5:0 6:0 12:0 
0 1 2 3 5 6 12 
0 1 2 3 5 6 12 
0 1 2 3 5 6 12 
0 1 2 3 6 12 
0 1 2 3 5 6 12 
0:0 1:0 2:0 5:0 6:0 12:0 
0:- 1:0 2:0 5:- 6:0 12:- 
0:0 1:0 2:0 5:0 6:0 12:0 
here
0:0 1:0 2:- 5:0 6:0 12:- 
there
0:- 1:0 2:- 5:0 6:0 12:- 
0 1 2 3 5 6 12 
0:- 1:0 2:- 5:0 6:0 12:- 

#### the last name of read gets the same value whether only blanks separate fields or not
show() { printf '[%s]' "$@"; echo; }
read -r x <<< "  a b  "; show "$x"
read -r x <<< "a"; show "$x"
read -r x <<< "a   "; show "$x"
read -r x y <<< "a b c  "; show "$x" "$y"
read -r x y <<< "a"; show "$x" "$y"
read -r x <<< "   "; show "$x"
IFS=:
read -r x <<< "a:"; show "$x"
read -r x <<< "a:b:"; show "$x"
read -r x <<< " a b "; show "$x"
read -r x y <<< "a:b:"; show "$x" "$y"
IFS=' :'
read -r x <<< "a b : "; show "$x"
read -r x <<< "a : "; show "$x"
read -r x <<< "a b  "; show "$x"
IFS=$' \t\n'
read -N 4 x <<< "ab  "; show "$x"
read -r x <<< $'a\\ b \\'; show "$x"
read x <<< 'a\ b\  '; show "$x"
IFS=
read -r x <<< "  a  "; show "$x"
IFS=' '
read -r IFS x <<< $'\t b\t'; printf '%q %q\n' "$IFS" "$x"
IFS=$' \t\n'
read -r x <<< $'a\x7f '; printf '%q\n' "$x"
IFS=$'\x7f '
read -r x <<< $'a\x7f '; printf '%q\n' "$x"
read -r x <<< $'a b\x7f'; printf '%q\n' "$x"
## stdout:
[a b]
[a]
[a]
[a][b c]
[a][]
[]
[a]
[a:b:]
[ a b ]
[a][b]
[a b :]
[a]
[a b]
[ab  ]
[a\ b \]
[a b ]
[  a  ]
$'\t' $'b\t'
$'a\177'
a
a\ b

#### reads from here-document pipes, here-strings, files and pipes in turn
printf 'f1\nf2\nf3\n' > file
read a <<EOF
doc one
EOF
echo "[$a]"
{ read a; read b; cat; } <<EOF
g1
g2
g3
EOF
echo "[$a] [$b]"
f() { read x; echo "f:[$x]"; cat; }
f <<EOF
h1
h2
EOF
read -r a <<< "here string"; echo "[$a]"
exec 4<&0
exec 0<<EOF
e1
e2
EOF
read a
exec 0<file
read b
cat
echo "[$a] [$b]"
exec 0<&4 4<&-
read -u 5 a 5<<EOF
fd five
EOF
echo "[$a]"
read -t 5 a <<EOF
timed
EOF
echo "[$a] $?"
{ read a; read -n 2 b; } <<EOF
n1
n2
EOF
echo "[$a] [$b]"
echo piped | { read a; echo "[$a]"; }
read a < file; echo "[$a]"
## stdout:
[doc one]
g3
[g1] [g2]
f:[h1]
h2
[here string]
f2
f3
[e1] [f1]
[fd five]
[timed] 0
[n1] [n2]
[piped]
[f1]

#### read from files, pipes, a FIFO, /dev/null and a closed descriptor leaves the rest for the next reader
printf 'f1\nf2\nf3\n' > file
{ read a; cat; } < file; echo "[$a]"
printf 'p1\np2\n' | { read a; cat; echo "[$a]"; }
rm -f ff; mkfifo ff
printf 'q1\nq2\n' > ff &
{ read a; cat; } < ff; echo "[$a]"
wait
read a < /dev/null; echo "null $? [$a]"
exec 3<file; read -u 3 a; read -u 3 b; cat <&3; echo "[$a] [$b]"; exec 3<&-
read a <&-; echo "closed $?"
read a 0<&-; echo "closed $?"
{ read -r a; read b; read -n 1 c; cat; } < file; echo "[$a] [$b] [$c]"
printf 'x\\\ny\nz\n' > cont
{ read a; cat; } < cont; echo "[$a]"
## stdout:
f2
f3
[f1]
p2
[p1]
q2
[q1]
null 1 []
f3
[f1] [f2]
closed 1
closed 1
3
[f1] [f2] [f]
z
[xy]
## stderr:
script: line 10: read: read error: 0: Bad file descriptor
script: line 11: read: read error: 0: Bad file descriptor

#### read collects long lines, joined lines and multibyte characters whole
a127=$(printf '%0127d' 0 | tr 0 a)
a128=${a127}a
printf '%s\\\nb\n' "$a127" > f1
read x < f1; echo "${#x} ${x: -2}"
printf '%s\\\nb\n' "$a128" > f2
read x < f2; echo "${#x} ${x: -2}"
printf '%s\\\nb\n' "$a128" | { read x; echo "${#x} ${x: -2}"; }
e=é; s=; i=0; while [ $i -lt 300 ]; do s=$s$e; i=$((i+1)); done
printf '%s tail\n' "$s" > f3
LC_ALL=C.UTF-8
read x y < f3; echo "${#x} $y"
read -n 3 x < f3; echo "$x"
read x <<< "a${s}b"; echo "${#x}"
printf '%01000d\n' 7 > f4
read x < f4; echo "${#x} ${x: -3}"
## stdout:
128 ab
129 ab
129 ab
300 tail
ééé
302
1000 007

#### printf %d and %i with written widths and precisions agree with the * forms
bad=0 n=0
for f in '' - 0 + ' ' '#' -0 0+ '+ ' '- ' -+0 '0 ' '#0-'; do
  for w in '' 0 3 12; do
    for p in none '' 0 3 8; do
      for v in 0 -1 42 -42 -9223372036854775808 9223372036854775807 0x1f; do
        if [ "$p" = none ]; then
          printf -v a "%${f}${w}d" "$v"
          printf -v b "%${f}*d" "${w:-0}" "$v"
          printf "%${f}${w}i|" "$v" > out; IFS= read -r c < out
        else
          printf -v a "%${f}${w}.${p}d" "$v"
          printf -v b "%${f}*.*d" "${w:-0}" "${p:-0}" "$v"
          printf "%${f}${w}.${p}i|" "$v" > out; IFS= read -r c < out
        fi
        n=$((n+1))
        [ "$a" = "$b" ] && [ "$c" = "$a|" ] || { bad=$((bad+1)); echo "diff [$f][$w][$p][$v]: [$a] [$b] [$c]"; }
      done
    done
  done
done
echo "$n cases, $bad differ"
## timeout: 60
## stdout:
1820 cases, 0 differ

#### printf reads plain decimals, octal, hex, signs and blanks as numbers alike
printf '%d ' 0 7 010 0x10 123456789012345678 1234567890123456789 -5 +5 ' 5' 00; echo
printf -v v '%d' 999999999999999999; echo "$v"
printf '%d\n' 99999999999999999999 5a
## status: 1
## stdout:
0 7 8 16 123456789012345678 1234567890123456789 -5 5 5 0 
999999999999999999
9223372036854775807
5
## stderr:
script: line 3: printf: warning: 99999999999999999999: Numerical result out of range
script: line 3: printf: 5a: invalid number

#### IFS around here-documents: the document sees the shell's IFS, the command its prefix assignment
set -- a b c
IFS=: read x y <<EOF
$*:q
EOF
echo "[$x] [$y]"
mapfile -t IFS < <(echo :)
x=a:b; set -- $x; echo $#
cat <<EOF >/dev/null
z
EOF
x=a:b; set -- $x; echo $#
IFS=' '
f() { local IFS=,; cat <<EOF
$*
EOF
}
f 1 2 3
IFS=: cat <<EOF
${*}
EOF
unset IFS; x='a b'; set -- $x; echo $#
LC_ALL=C.UTF-8; IFS=é; x=aéb; set -- $x; echo $#; echo "$*"
cat <<EOF
$*
EOF
LC_ALL=C; x=aéb; set -- $x; echo $#
## stdout:
[a b c] [q]
1
1
1 2 3
a:b
2
2
aéb
a b
3
