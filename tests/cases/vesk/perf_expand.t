# Whole-word ${NAME OP WORD} of a plain scalar is worked out directly; these
# compare it with the full expansion (forced by reaching the same variable
# through a name reference, which the direct way leaves alone) over a table
# of values and operators, in assignments and in command words, quoted and
# unquoted.

#### string operators: the direct way agrees with the full expansion
shopt -s extglob
check() {
  for v in abcdefghabcdefgh '' 'a b  c' 'x*y?[z]' aaa /usr/local/bin/x.tar.gz 'a&b'; do
    for op in '#a*c' '##a*c' '%g*' '%%g*' '#' '##' '%' '%%' '#*/' '##*/' '%.*' '%%.*' \
        '//a/X' '/a/X' '/#a/X' '/%h/X' '//a' '/a/' '//' '/#/P' '/%/S' '//?/&&' '/b/[&]' \
        '//[ab]/-' '//[[:alpha:]]/-' '#@(a|b)' '//+(a)/_' '/ /_' '//\*/S' ':1:3' ':0' ':5' \
        ':99' ':3:0' ':16' ':1:99' ':01' ':2:010' ':-1' ': -2' ':1:-1' '#"a"' "#'a'" '/a/$v' \
        '#~' '/a/~'; do
      cmd="x=\${N$op}; y=\"\${N$op}\"; set -- \${N$op} \"\${N$op}\"; res=\"<\$x><\$y>\$#\"; for w; do res+=\"[\$w]\"; done"
      if [ "$op" = :1:-1 ]; then
        # may fail (a negative end), which ends the shell that runs it
        a=$(eval "${cmd//N/v}" 2>&1; echo "$res")
        b=$(eval "${cmd//N/r}" 2>&1; echo "$res")
      else
        eval "${cmd//N/v}"; a=$res
        eval "${cmd//N/r}"; b=$res
      fi
      [ "$a" = "$b" ] || printf 'differ: v=%s op=%s: %s / %s\n' "$v" "$op" "$a" "$b"
      n=$((n+1))
    done
    x=${#v}; a="<$x><${#v}><"${#v}">"
    x=${#r}; b="<$x><${#r}><"${#r}">"
    [ "$a" = "$b" ] || printf 'differ: v=%s ${#v}: %s / %s\n' "$v" "$a" "$b"
  done
}
n=0
declare -n r=v
check
shopt -u patsub_replacement
check
IFS=b
check
echo $n
## stdout: 966

#### string operators: values
v=abcdefghabcdefgh
a=${v#a*c} b=${v##a*c} c=${v%g*} d=${v%%g*} e=${#v} f=${v//a/X} g=${v/#a/<&>} h=${v:1:3} i=${v:14}
echo "$a|$b|$c|$d|$e|$f|$g|$h|$i|${v:99}|${v:2:0}|"
printf '[%s]' ${v/%h/ } "${v/b/*}" ${v:3:2}; echo
w='a b'
printf '[%s]' ${w#a} "${w#x}" ${w:0:1}; echo
## stdout:
defghabcdefgh|defgh|abcdefghabcdef|abcdef|16|XbcdefghXbcdefgh|<a>bcdefghabcdefgh|bcd|gh|||
[abcdefghabcdefg][a*cdefghabcdefgh][de]
[b][a b][a]

#### string operators: characters, not bytes, in a UTF-8 locale
## skip-unless: locale -a 2>/dev/null | grep -qi '^c.utf-\?8$'
## env: LC_ALL=C.UTF-8
v='héllo wörld'
x=${#v} y=${v:1:3} z=${v#h?} w=${v//ö/o}
echo "$x|$y|$z|$w|${v//l/L}|${v##*ö}|${v%%ö*}|${v//[[:alpha:]]/.}|${v/%?/D}"
## stdout: 11|éll|llo wörld|héllo world|héLLo wörLd|rld|héllo w|..... .....|héllo wörlD

#### here-documents of text and plain $NAME agree with the full expansion
declare -n r=v
n=0
for ifs in $' \t\n' '' '"' "'" '[' '~' '<' '>' ':' 'a'; do
  IFS=$ifs
  for v in 'x y' '' 'a"b' "q'z" '*' 'a  b'; do
    a=$(cat <<EOF
1 $v|${v}|"$v"|'$v'|[$v]|~$v|<$v>|a=$v:b|$v$v|${v}x
"q" 's' [b] ~t <l> >g a=b:c $v
EOF
)
    b=$(cat <<EOF
1 $r|${r}|"$r"|'$r'|[$r]|~$r|<$r>|a=$r:b|$r$r|${r}x
"q" 's' [b] ~t <l> >g a=b:c $r
EOF
)
    [ "$a" = "$b" ] || printf 'differ: IFS=%s v=%s: %s / %s\n' "$ifs" "$v" "$a" "$b"
    n=$((n+1))
  done
done
IFS=' '
v='a b'
read -r x y <<EOF
$v ${v}c
EOF
echo "$n|$x|$y"
## stdout: 60|a|b a bc

#### words with brackets: still patterns, never split
touch a1 b1
printf '<%s>' [a]1 [ab]1 '[a]1' x[1] [ ]; echo
IFS='['
printf '<%s>' [a]1 a[b x[1]; echo
## stdout:
<a1><a1><b1><[a]1><x[1]><[><]>
<[a]1><a[b><x[1]>

#### field splitting by the default IFS agrees with the same separators in another order
set -f
n=0
for loc in C C.UTF-8; do
  LC_ALL=$loc
  for v in 'a b c' '  a  b  ' $'\ta\n\nb\t' '' '   ' 'one' $'x\ry\vz' 'é ü' $'\xff \xfe' \
      $'a\x01b \x01' $'c\x7f d\x7f' 'a* ?b [c]' $'a\\ b' "q'u \"o\""; do
    IFS=$' \t\n'
    set -- $v
    a="$#:$(printf '<%s>' "$@")"
    IFS=$'\n\t '
    set -- $v
    b="$#:$(printf '<%s>' "$@")"
    [ "$a" = "$b" ] || printf 'differ: %q: %s / %s\n' "$v" "$a" "$b"
    n=$((n+1))
  done
done
unset IFS
v=' x  y '
set -- $v
echo "$n $# $1$2"
## stdout: 28 2 xy

#### arithmetic and subscripts with $NAME agree with the full expansion
declare -n r=v
declare -A h
a=(10 20 30 40)
x=2 y=3
n=0
for v in 3 -2 1+2 x 010 ' 5 ' 'y*2' 0x10; do
  for e in '$N+1' 'a[$N]' 'a[${N}]+$N' '$N<<1' '$N < 3' 'h[k$N]' 'h[$N]' '$N?$N:1' 'w=$N, w+1'; do
    for f in 'res=$(( E ))' '(( res = E ))' 'h[k$N]=1; h[$N x]=2; h[~$N:$N]=3; res="${h[k$N]} ${h[$N x]} ${h[~$N:$N]}"'; do
      cmd=${f//E/$e}
      eval "${cmd//N/v}"; p=$res
      eval "${cmd//N/r}"; q=$res
      [ "$p" = "$q" ] || printf 'differ: v=%s %s: %s / %s\n' "$v" "${cmd//N/v}" "$p" "$q"
      n=$((n+1))
    done
  done
done
# Errors end the shell that meets them: one subshell each.
for v in '' 'k 1' '~z' 'a[1]' 3; do
  for e in '$N+1' 'a[$N]' 'h[k$N]' '$N]' '[$N' 'a[a[1]/10+$N]'; do
    cmd="echo \$(( $e ))"
    p=$(eval "${cmd//N/v}" 2>&1); q=$(eval "${cmd//N/r}" 2>&1)
    [ "$p" = "$q" ] || printf 'differ: v=%s %s: %s / %s\n' "$v" "${cmd//N/v}" "$p" "$q"
    n=$((n+1))
  done
done
echo $n
i=4; h=(); h[k$i]=x; echo "$(( a[$i-1] + ${i} )) ${!h[@]}"
## stdout:
246
44 k4
#### "${name[@]}" agrees with the full expansion
declare -n r=v
show() { printf '%s:' "$#"; printf '<%s>' "$@"; }
n=0
for ifs in $' \t\n' '' ':' 'a'; do
  IFS=$ifs
  for init in 'v=(1 2 3)' 'v=(x)' 'v=()' 'v=("a b" c)' "v=('' x)" 'v=("*" y)' 'v=([5]=e [2]=b)' \
      'declare -A v=([k]=1 [j]=2 [i]=3)' 'declare -A v=([k]=)' 'v=($'"'"'\x01'"'"' q)' 'v=(a:b a)' \
      'v=(é ü)' 'v=("[x]" "?")' 'v=scalar'; do
    unset v; eval "$init"
    p=$(show "${v[@]}"; for x in "${v[@]}"; do printf '[%s]' "$x"; done; set -- "${v[@]}"; echo " $#")
    q=$(show "${r[@]}"; for x in "${r[@]}"; do printf '[%s]' "$x"; done; set -- "${r[@]}"; echo " $#")
    [ "$p" = "$q" ] || printf 'differ: IFS=%s %s: %s / %s\n' "$ifs" "$init" "$p" "$q"
    n=$((n+1))
  done
done
unset IFS
f() { local -a v=(p q); show "${v[@]}"; }
v=(1 2); f; show "${v[@]}"; echo " $n"
## stdout: 2:<p><q>2:<1><2> 56

#### literal [[ ]] operands agree with the full expansion
shopt -s extglob
n=0
for ifs in $' \t\n' 'i' '*' ':'; do
  IFS=$ifs
  for x in item15 item5 a b=c:d 'x y' '' '*' 12 0x1f; do
    for p in 'item*5' '*' '[a-c]*' '@(a|b)*' 'b=c:d' '?tem*' '[!x]*' '*[[:digit:]]' '\*' 'x\ y'; do
      eval "[[ \$x == $p ]]; a=\$?; [[ \$x == $p\"\" ]]; b=\$?; [[ \$x != $p ]]; c=\$?; [[ \$x != $p\"\" ]]; d=\$?"
      [ "$a$c" = "$b$d" ] || printf 'differ: IFS=%s x=%s p=%s: %s%s / %s%s\n' "$ifs" "$x" "$p" "$a" "$c" "$b" "$d"
      n=$((n+1))
    done
    for q in 12 0x10 010 'x' '1+1' 'b=c' ; do
      eval "[[ \${x:-0} -lt $q ]] 2>/dev/null; a=\$?; [[ \${x:-0} -lt $q\"\" ]] 2>/dev/null; b=\$?"
      [ "$a" = "$b" ] || printf 'differ: IFS=%s x=%s -lt %s: %s / %s\n' "$ifs" "$x" "$q" "$a" "$b"
      eval "[[ \$x < $q ]]; a=\$?; [[ \$x < $q\"\" ]]; b=\$?"
      [ "$a" = "$b" ] || printf 'differ: IFS=%s x=%s < %s: %s / %s\n' "$ifs" "$x" "$q" "$a" "$b"
      n=$((n+1))
    done
  done
done
unset IFS
[[ item15 == item*5 && 3 -lt 12 && abc < abd ]] && echo "yes $n"
## stdout: yes 576
