Words are ended in place when the byte after them starts nothing, reserved
and context words are recognised from a packed form of short words, and the
parser's records come from caches.  These cases hold words of every length
up to and past the longest reserved word, words that nearly are reserved
words, and words ended by every kind of byte.

#### reserved words and words that nearly are reserved words
don() { echo "don $#"; }
done1() { echo done1; }
functio() { echo functio; }
functions() { echo functions; }
i() { echo i; }
ii() { echo ii; }
fi2() { echo fi2; }
esa() { echo esa; }
thenn() { echo thenn; }
coproc1() { echo coproc1; }
selec() { echo selec; }
don; done1; functio; functions; i; ii; fi2; esa; thenn; coproc1; selec
echo if then else elif fi case esac for select while until do done in function time { } ! [[ ]] coproc
for w in in do; do case $w in in|do) echo "word $w";; esac; done
if true;then echo t;fi;while false;do :;done;until true;do :;done
{ echo g;};( echo s )
function fn { echo fn; }; fn
time2=ok; echo $time2
## stdout:
don 0
done1
functio
functions
i
ii
fi2
esa
thenn
coproc1
selec
if then else elif fi case esac for select while until do done in function time { } ! [[ ]] coproc
word in
word do
t
g
s
fn
ok

#### words ended by operators, blanks, quotes and expansions
echo a;echo b&&echo c||echo d
echo e|cat
echo f>o1;cat<o1
(echo g);{ echo h;}
printf '%s\n' x	y
echo j\
k
echo l$(echo m)n "o"p 'q'r `echo s`t
set -- a<(true); case $1 in a/dev/fd/*) echo procsub-in-word;; esac
echo 12>o2; cat o2
echo 3 2>/dev/null
exec 4>o3; echo z >&4; exec 4>&-; cat o3
echo {fd}>o4 x; echo "fd=${fd:+set}"
w='a b'; export v=$w; declare d=$w; echo "$v|$d"
eval a1=1 b1=2; echo $a1$b1
x=1 y=2; echo $x$y
arr[1]=z; echo ${arr[1]}
shopt -s extglob
case ab in @(ab|cd)) echo ext;; esac
echo 1a2>o5; cat o5
## stdout:
a
b
c
e
f
g
h
x
y
jk
lmn op qr st
procsub-in-word

3
z
x
fd=set
a b|a b
12
12
z
ext
1a2

#### aliases ending at a word's end
shopt -s expand_aliases
alias ll='echo al' e2='echo two '
ll x;ll
e2 ll
## stdout:
al x
al
two echo al

#### dollar and equals signs inside words
x=ab y=$x z=${x}c
a=(1 2) b= c=d=e
echo $x$y ${z} $z$ $ $x- "${a[1]}" $b. $c
echo $((1+2))$[3*2]$(echo q)$'t\x41' $"s"
echo =x x= a=b=c ==
declare -a arr=(p q); echo ${arr[@]}
k=$x
echo $k
set -- p q; echo $# $1$2 "$@" $*x $?;echo $x;echo $x\
y; echo $$$ >/dev/null
## stdout-repr: 'abab abc abc$ $ ab- 2 . d=e\n36qtA s\n=x x= a=b=c ==\np q\nab\n2 pq p q p qx 0\nab\n\n'
