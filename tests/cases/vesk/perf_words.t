# A command's words are expanded from the command's own records, which must
# stay as they were: these run the same commands again and again (function
# bodies are reused from call to call, loop bodies are run again) with words
# that take every way through the driver: plain words, lone references,
# brace expansion that changes a word or leaves it, assignment words in front
# and under set -k, declaration builtins with compound arguments, tilde
# expansion in assignment arguments, and expansion errors.

#### words of a function body and a loop body stay the same from run to run
HOME=/h
v=abc
f() {
  argv [ $1 -lt "$2" ] plain ${v} "${v}" ${v#a} b{1,2}c {x} '{q,r}' ~ ~/d "$@"
  local a=$1 b=~/x:~/y c="$2" d={1,2} e x={7,8}
  echo "$a|$b|$c|$d|$e|$x"
}
for i in 1 2 3; do f $i two; done
set +B
f 4 five
## stdout:
[[][1][-lt][two][]][plain][abc][abc][bc][b1c][b2c][{x}][{q,r}][/h][/h/d][1][two]
1|/h/x:/h/y|two|2||8
[[][2][-lt][two][]][plain][abc][abc][bc][b1c][b2c][{x}][{q,r}][/h][/h/d][2][two]
2|/h/x:/h/y|two|2||8
[[][3][-lt][two][]][plain][abc][abc][bc][b1c][b2c][{x}][{q,r}][/h][/h/d][3][two]
3|/h/x:/h/y|two|2||8
[[][4][-lt][five][]][plain][abc][abc][bc][b{1,2}c][{x}][{q,r}][/h][/h/d][4][five]
4|/h/x:/h/y|five|{1,2}||{7,8}

#### words around brace expansion keep their order and flags
a='x y'
for n in 1 2; do
  argv $a {p,q}$a "$a" pre{1..3} ${a}{,} 'l'{m,n}"o" '*'
done
## stdout:
[x][y][px][y][qx][y][x y][pre1][pre2][pre3][x][y][x][y][lmo][lno][*]
[x][y][px][y][qx][y][x y][pre1][pre2][pre3][x][y][x][y][lmo][lno][*]

#### leading assignments and set -k keyword arguments, run again
show() { echo "$* b=$b"; }
g() {
  x=$((x+1)) y=$x
  echo "x=$x y=$y"
  k=$x env | grep '^k='
  set -k
  show a b=$x c
  set +k
}
x=0
g; g
h() { local -i n=$1+1 m; declare -a arr=(${1} $((n*2)) "q r"); declare s=$n; declare -p arr s; echo "$n$m"; }
h 1; h 5
## stdout:
x=1 y=1
k=1
a c b=1
x=2 y=2
k=2
a c b=2
declare -a arr=([0]="1" [1]="4" [2]="q r")
declare -- s="2"
2
declare -a arr=([0]="5" [1]="12" [2]="q r")
declare -- s="6"
6

#### an expansion error leaves the command's words as they were
v=abc
f() { echo ${v:1:-9} "$@" x; echo after; }
f a
f b
declare -f f
v=abcdefghijklmnop
f c
## stdout:
f () 
{ 
    echo ${v:1:-9} "$@" x;
    echo after
}
bcdefg c x
after
## stderr:
script: line 2: -9: substring expression < 0
script: line 2: -9: substring expression < 0

#### $1 and declaration arguments NAME=$REF: the direct way agrees with the pass
# ${1} and a name reference take the pass; $1 and $v may not.
declare -n r=v
f() {
  local a=$v b="$v" c=$1 d="$1" e=${v} g=$2
  local A=$r B="$r" C=${1} D="${1}" E=${r} G=${2}
  [ "$a|$b|$c|$d|$e|$g" = "$A|$B|$C|$D|$E|$G" ] || echo "local differs: v=[$v] IFS=[$IFS]: $a|$b|$c|$d|$e|$g / $A|$B|$C|$D|$E|$G"
  # The substitutions fork: every fifth call (5 and the 17 values are coprime,
  # so each value still meets several IFS settings).
  if (( n % 5 == 0 )); then
    declare -g x=$1 y="$v"; p=$(declare -p x y)
    declare -g x=${1} y="$r"; q=$(declare -p x y)
    [ "$p" = "$q" ] || echo "declare differs: $p / $q"
    s=$(argv $1 "$1" $v "$v"; case $1 in $1) echo same;; esac; [[ $1 == "$1" ]] && echo eq; u=$1; echo "<$u>")
    t=$(argv ${1} "${1}" ${r} "${r}"; case ${1} in ${1}) echo same;; esac; [[ ${1} == "${1}" ]] && echo eq; u=${1}; echo "<$u>")
    [ "$s" = "$t" ] || echo "words differ: v=[$v] IFS=[$IFS]: $s / $t"
  fi
  n=$((n+1))
}
n=0
for ifs in unset default '=' 'a' ':' '' '*'; do
  case $ifs in unset) unset IFS;; default) IFS=$' \t\n';; *) IFS=$ifs;; esac
  for v in '' a 'a b' ' lead ' '*' '[x]' 'a\b' "'" '"' '~' '~/x' 'x=y' $'\t' -n 'a:b' '$x' 'q*=r'; do
    f "$v" "$v$v"
  done
done
set -u
f "" ""
echo $n
## stdout: 120

#### unquoted $name split directly agrees with the pass
# A name reference takes the pass; $v may not.
declare -n r=v
: > a1; : > a2; : > 'b c'
check() {
  set -- $v; a="$#"; for w; do a+="[$w]"; done
  set -- $r; b="$#"; for w; do b+="[$w]"; done
  [ "$a" = "$b" ] || echo "differ: v=[$v] IFS=[${IFS-unset}]: $a / $b"
  n=$((n+1))
}
n=0
for ifs in unset default ':' ' :' ':-' 'x' $'\n' '*'; do
  case $ifs in unset) unset IFS;; default) IFS=$' \t\n';; *) IFS=$ifs;; esac
  for v in 'a b' ' lead  trail ' $'a\tb\nc' 'a::b:' ':a' 'a*' 'a?' '[ab]1' 'b c' '*' 'x-y-z' \
      'nomatch*' $'\001a b' $'a\177 b' 'é è' 'a\ b' 'a"b c' "a'b c"; do
    check
  done
done
shopt -s nullglob; check; v='zz* a'; check; shopt -u nullglob
set -f; v='a* b'; check; set +f
LC_ALL=C.UTF-8; IFS=' '; v='é è ü'; check
echo $n
## stdout: 148

#### a lone $((expression)) word agrees with the pass
# $(( (e) )) takes the pass; $((e)) may not.
n=0
for ifs in unset default '-' '1' '' '0-'; do
  case $ifs in unset) unset IFS;; default) IFS=$' \t\n';; *) IFS=$ifs;; esac
  for e in 'i+1' '-5' '10/3' 'i++' '-i-10' 'x=101' '1<2' 'i*=-1' '0'; do
    i=7
    eval "a=\$(argv \$(($e)) \"\$(($e))\"; echo \$i)"
    i=7
    eval "b=\$(argv \$(( ($e) )) \"\$(( ($e) ))\"; echo \$i)"
    [ "$a" = "$b" ] || echo "differ: e=[$e] IFS=[${IFS-unset}]: $a / $b"
    n=$((n+1))
  done
done
unset IFS
i=7; argv $((i++)) "$((i++))" $((i+=2)); echo $i
(argv $((1/0)) after; echo not reached) 2>&1
echo $? $n
## stdout:
[7][8][11]
11
script: line 16: 1/0: division by 0 (error token is "0")
1 54

#### wholly quoted literal words agree with the pass
# "${e}..." (e empty) takes the pass; "..." and '...' may not.
e=
n=0
for ifs in unset default ':' 'a' '' '%'; do
  case $ifs in unset) unset IFS;; default) IFS=$' \t\n';; *) IFS=$ifs;; esac
  a=$(argv "%05d" "a b" "  x  " "~" "~/q" "a=b" "<>" "#c" "é" "'s'" "a:b" "tab	x" 'a b' '$x' 'a\b' '"q"' '~' 'a%b' '%' "a*b" 'x?y' "[ab]" '/dev/null'; for x in "a b" 'c  d'; do echo "<$x>"; done)
  b=$(argv "${e}%05d" "${e}a b" "${e}  x  " "${e}~" "${e}~/q" "${e}a=b" "${e}<>" "${e}#c" "${e}é" "${e}'s'" "${e}a:b" "${e}tab	x" "${e}a b" "${e}\$x" "${e}a\\b" "${e}\"q\"" "${e}~" "${e}a%b" "${e}%" "${e}a*b" "${e}x?y" "${e}[ab]" "${e}/dev/null"; for x in "${e}a b" "${e}c  d"; do echo "<$x>"; done)
  [ "$a" = "$b" ] || echo "differ: IFS=[${IFS-unset}]: $a / $b"
  n=$((n+1))
done
unset IFS
: > ab; : > 'a b'
argv "a*" 'a?' "a b" 'a  b'
printf -v v "%05d" 42; echo $v $n
## stdout:
[a*][a?][a b][a  b]
00042 6
