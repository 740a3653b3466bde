#### an assignment that starts with the variable itself appends to it
v=a; v=$v$v; v="${v}b c"; v=$v'$x'\$; echo "1 $v"
v=a; HOME=/h; v=$v:~; echo "2 $v"
v=a; v=$v~; echo "3 $v"
declare -i n=1; n=$n+1; echo "4 $n"
declare -u u=a; u=$u"b"; echo "5 $u"
a=(x y); a=$a-z; echo "6 ${a[*]}"
x=1; declare -n r=x; r=$r-2; echo "7 $x"
f() { local v=l; v=$v-f; echo "8 $v"; }; v=g; f; echo "9 $v"
v=o; g() { v=$v-g; echo "10 $v"; }; v=t g; echo "11 $v"
v=a; v=$v${v:=q}; echo "12 $v"
v=a; v=$v$((1+2))$#; echo "13 $v"
export e=a; e=$e-b; env | grep '^e='
readonly ro=a; ro=$ro-b; echo not reached
## stdout:
1 aab c$x$
2 a:/h
3 a~
4 2
5 AB
6 x-z y
7 1-2
8 l-f
9 g
10 t-g
11 o
12 aa
13 a30
e=a-b
## stderr:
script: line 13: ro: readonly variable
## status: 1

#### a word that is one parameter reference
x='a b  *'; set -- $x; echo "1 $#"; set -- "$x"; echo "2 $#"; set -- ${x}; echo "3 $#"
y=$x; echo "4 [$y]"; y="$x"; echo "5 [$y]"
e=; set -- $e "$e" ${e}; echo "6 $#"
IFS=:; z=a:b; set -- $z; echo "7 $#"; set -- "$z"; echo "8 $#"; IFS=' '
star='*'; mkdir d; cd d; touch f1 f2; set -- $star; echo "9 $#"; set -- "$star"; echo "10 $1"
q=$'a\001b'; w=$q; [ "$w" = "$q" ] && echo "11 same"; set -- $q; echo "12 ${#1}"
case $star in '*') echo "13 literal";; esac; case x in $star) echo "14 pattern";; esac
[[ $star == "*" ]] && echo 15; [[ x == $star ]] && echo 16; [[ x == "$star" ]] || echo 17
cd ..; set -u; (t=$nosuch); (echo "$nosuch"); echo "18 $?"
## stdout:
1 3
2 1
3 3
4 [a b  *]
5 [a b  *]
6 1
7 2
8 1
9 2
10 *
11 same
12 3
13 literal
14 pattern
15
16
17
18 1
## stderr:
script: line 9: nosuch: unbound variable
script: line 9: nosuch: unbound variable

#### arithmetic values and comparisons
i=5; i=$((i+1)); echo "$i $((i<<2)) $((i>>1))"; j=$(( 16#ff )); echo $j
((i < 7)) && echo lt; ((i > 7)) || echo "not gt"; ((i <<= 1)); echo $i
x='1<2'; echo $((x)) $(( 2 <( 3 ) ))
c=$((i++)); echo $c $i
q=$((1/0)); echo not reached
echo next
## status: 0
## stdout:
6 24 3
255
lt
not gt
12
1 1
12 13
next
## stderr:
script: line 5: 1/0: division by 0 (error token is "0")

#### values joined from text and references, and one-word list appends
i=3; d=/tmp; e=; x=item$i; p=$d/$x; q=$e$e; r=a${i}b$i; s=[$i]*?; t=$i:$i=$i
echo "$x $p [$q] $r $s $t"
a=(1 2); z=$a-$i; declare -n nr=i; y=k$nr; declare -i n; n=1$i; declare -l lo; lo=AB$x
echo "$z $y $n $lo"
b=(); b+=($i); b+=(x$i); b+=(-x); b+=(if); b+=($nosuch); b+=(a.b/c:d,e%f+h); s='p q'; b+=($s)
declare -p b
echo $((i+1)) "$((i*2))" x$((i-1))y $(( )) $((i<2)) $(( i == 3 ? 7 : 8 ))
## stdout:
item3 /tmp/item3 [] a3b3 [3]*? 3:3=3
1-3 k3 13 abitem3
declare -a b=([0]="3" [1]="x3" [2]="-x" [3]="if" [4]="a.b/c:d,e%f+h" [5]="p" [6]="q")
4 6 x2y 0 0 7
