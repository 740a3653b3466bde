Simple commands keep their printed text after the first run; test and [
read their words in place.  Both must give what a fresh print and a copied
argument vector gave.

#### command text seen by DEBUG and ERR traps on every pass
trap 'printf "<%s>\n" "$VESK_COMMAND"' DEBUG
for i in 1 2; do
  x=$i y=2
  cat <<EOF >/dev/null
body $i
EOF
  true "a b" 'c' >/dev/null 2>&1
  >/dev/null echo if then
  2>/dev/null <<E { x
hd
E
done
trap - DEBUG
trap 'echo "err: $VESK_COMMAND"' ERR
f() { false; }
f; f
g() { for j in 1 2; do [ $j = 2 ]; done; }
g
trap - ERR
## stdout:
<for i in 1 2>
<x=$i y=2>
<cat <<EOF > /dev/null
body $i
EOF
>
<true "a b" 'c' > /dev/null 2>&1>
<echo if then > /dev/null>
<2> /dev/null <<E { x
hd
E
>
<for i in 1 2>
<x=$i y=2>
<cat <<EOF > /dev/null
body $i
EOF
>
<true "a b" 'c' > /dev/null 2>&1>
<echo if then > /dev/null>
<2> /dev/null <<E { x
hd
E
>
<trap - DEBUG>
err: false
err: false

#### test and [ over short, long and faulty argument lists
for args in "1 -eq 1" "! -z x" "1 -eq 1 -a 2 -eq 2 -a 3 -eq 3" "1 -eq 1 -a 2 -eq 2 -a 3 -eq 3 -a x = x" \
  "( a = a ) -a ( b != c ) -o ( -n d ) -a ! ( -z e )" "a b" "1 -lt" "-n" "x = y -o z" "1 -eq 1 -a 2 -eq 2 -a 3 -eq 3 ) x"; do
  set -f
  [ $args ]; a=$?
  test $args; b=$?
  set +f
  echo "[$args] $a $b"
done
[ 1 -eq 1 -a 2 -eq 2 -a 3 -eq 3 -a 4 -eq 4; echo "missing $?"
[ ]; echo "empty $?"
test; echo "none $?"
[ 1 -eq 2 -o a = a -o b = c -o x -a y -a 1 -gt 0 ]; echo "long $?"
## stdout:
[1 -eq 1] 0 0
[! -z x] 0 0
[1 -eq 1 -a 2 -eq 2 -a 3 -eq 3] 0 0
[1 -eq 1 -a 2 -eq 2 -a 3 -eq 3 -a x = x] 0 0
[( a = a ) -a ( b != c ) -o ( -n d ) -a ! ( -z e )] 0 0
[a b] 2 2
[1 -lt] 2 2
[-n] 0 0
[x = y -o z] 0 0
[1 -eq 1 -a 2 -eq 2 -a 3 -eq 3 ) x] 2 2
missing 2
empty 1
none 1
long 0
## stderr:
script: line 4: [: a: unary operator expected
script: line 5: test: a: unary operator expected
script: line 4: [: 1: unary operator expected
script: line 5: test: 1: unary operator expected
script: line 4: [: too many arguments
script: line 5: test: too many arguments
script: line 9: [: missing `]'

#### integer operands of test read directly and by the general reader
for a in 5 " 5" "5 " +5 -5 010 0 000000000000000009 123456789012345678 1234567890123456789 9223372036854775807 9223372036854775808 99999999999999999999 "" x 5x "5	"; do
  [ "$a" -eq 5 ]; r1=$?
  test 5 -lt "$a"; r2=$?
  [ "$a" -ge "$a" ]; r3=$?
  echo "<$a> $r1 $r2 $r3"
done 2>&1
## stdout:
<5> 0 1 0
< 5> 0 1 0
<5 > 0 1 0
<+5> 0 1 0
<-5> 1 1 0
<010> 1 0 0
<0> 1 1 0
<000000000000000009> 1 0 0
<123456789012345678> 1 0 0
<1234567890123456789> 1 0 0
<9223372036854775807> 1 0 0
script: line 2: [: 9223372036854775808: integer expression expected
script: line 3: test: 9223372036854775808: integer expression expected
script: line 4: [: 9223372036854775808: integer expression expected
<9223372036854775808> 2 2 2
script: line 2: [: 99999999999999999999: integer expression expected
script: line 3: test: 99999999999999999999: integer expression expected
script: line 4: [: 99999999999999999999: integer expression expected
<99999999999999999999> 2 2 2
script: line 2: [: : integer expression expected
script: line 3: test: : integer expression expected
script: line 4: [: : integer expression expected
<> 2 2 2
script: line 2: [: x: integer expression expected
script: line 3: test: x: integer expression expected
script: line 4: [: x: integer expression expected
<x> 2 2 2
script: line 2: [: 5x: integer expression expected
script: line 3: test: 5x: integer expression expected
script: line 4: [: 5x: integer expression expected
<5x> 2 2 2
<5	> 0 1 0

#### kept texts of (( )), [[ ]] and case heads, then the function printed
f() {
  for w in a1 b2; do
    case $w in a*) ((n += 1)) ;; *) [[ ! $w == b* && -n "$w" || ( $w < c ) ]] ;; esac
    (( n > 0 )) && [[ $w =~ ^[ab] ]]
  done
}
n=0; set -T
trap 'printf "<%s>\n" "$VESK_COMMAND"' DEBUG
f; f
trap - DEBUG
declare -f f
echo "n=$n"
## stdout-repr: b'<f>\n<f>\n<for w in a1 b2>\n<case $w in >\n<((n += 1))>\n<(( n > 0 ))>\n<[[ $w =~ ^[ab] ]]>\n<for w in a1 b2>\n<case $w in >\n<[[ ! $w == b* && -n "$w" || ( $w < c ) ]]>\n<(( n > 0 ))>\n<[[ $w =~ ^[ab] ]]>\n<f>\n<f>\n<for w in a1 b2>\n<case $w in >\n<((n += 1))>\n<(( n > 0 ))>\n<[[ $w =~ ^[ab] ]]>\n<for w in a1 b2>\n<case $w in >\n<[[ ! $w == b* && -n "$w" || ( $w < c ) ]]>\n<(( n > 0 ))>\n<[[ $w =~ ^[ab] ]]>\n<trap - DEBUG>\nf () \n{ \n    for w in a1 b2;\n    do\n        case $w in \n            a*)\n                ((n += 1))\n            ;;\n            *)\n                [[ ! $w == b* && -n "$w" || ( $w < c ) ]]\n            ;;\n        esac;\n        (( n > 0 )) && [[ $w =~ ^[ab] ]];\n    done\n}\nn=2\n'
