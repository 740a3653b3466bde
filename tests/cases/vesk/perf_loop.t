# Arithmetic compiled at its second sight must read and assign exactly as the
# direct evaluator: every text below runs at least three times (first sight,
# compiled, cached) under changing scopes and variable kinds.

#### reads in compiled arithmetic follow scopes, temporary assignments and namerefs
x=1
r() { echo $(( x + 0 )); }
f() { local x=5; r; }
g() { local -n x=y; r; }
y=40
r; f; r; f; x=9 r; r; g; unset x; r; x=7; r
declare -n ref=x
for k in 1 2 3; do echo $(( ref + k )); done
ref=y
for k in 1 2 3; do echo $(( ref + k )); done
i=0; while (( i < 3 )); do (( i++ )); done; echo i=$i
## stdout:
1
5
1
5
9
1
40
0
7
8
9
10
41
42
43
i=3

#### assignments in compiled arithmetic run the special-variable handlers
for k in 1 2 3; do ((FUNCNEST = k - 1, n = k)); done
f() { g; }
g() { h; }
h() { echo deep; }
f
echo n=$n FUNCNEST=$FUNCNEST
for k in 1 2 3; do ((FUNCNEST = 0)); done
f
for k in 1 2 3; do ((POSIXLY_CORRECT = k)); done
shopt -po posix
## stdout:
n=3 FUNCNEST=2
deep
set -o posix
## stderr:
script: line 3: h: maximum function nesting level exceeded (2)

#### set -u stops a compiled read of a variable that went away
set -u
nosuch=1
for k in 1 2 3; do [ $k = 3 ] && unset nosuch; echo $(( nosuch + k )); done
echo not reached
## stdout:
2
3
## stderr:
script: line 3: nosuch: unbound variable
## status: 1

#### (( )) and [[ ]] texts seen by the DEBUG trap on every pass
trap 'case $VESK_COMMAND in "(("*|"[["*) echo "[$VESK_COMMAND]";; esac' DEBUG
i=0
while (( i < 2 )) && [[ $i != x ]]; do (( i++ )); done
trap - DEBUG
echo i=$i
## stdout:
[(( i < 2 ))]
[[[ $i != x ]]]
[(( i++ ))]
[(( i < 2 ))]
[[[ $i != x ]]]
[(( i++ ))]
[(( i < 2 ))]
i=2

#### (( )) texts with and without bytes the expansion pass acts on
x=3 y='x+1'
for k in 1 2 3; do
  (( $x == 3 )) && printf a
  (( `echo 2` == 2 )) && printf b
  (( ~0 == -1 )) && printf c
  (( "1" + 2 == 3 )) && printf d
  (( y == 4 )) && printf f
  (( 1 < (2) )) && printf g
  (( 2 >(1) )) && printf h
  (( x<(4) )) && printf i
  (( $y * 2 == 7 )) || printf j
  (( 2 > 1 )) && printf k
  (( x += 0, x == 3 )) && printf l
  echo
done
(( '1' + 2 )); echo $?
(( 1 <(2) )); echo $?
## stdout:
abcdfghijkl
abcdfghijkl
abcdfghijkl
1
0
## stderr:
script: line 16: ((: '1' + 2 : syntax error: operand expected (error token is "'1' + 2 ")

#### integer comparisons of test and [ with every operator
for op in -eq -ne -lt -le -gt -ge; do
  r=
  for a in 3 5 7 05 -5; do
    [ $a $op 5 ]; r="$r$?"
    test 5 $op $a; r="$r$?"
  done
  echo "$op $r"
done
[ -lt -lt 5 ]; echo $?
[ 5 -lt ]; echo $?
[ 5 -eq 5 ] ]; echo $?
test 5 -eq 5 ]; echo $?
## stdout:
-eq 1100110011
-ne 0011001100
-lt 0111101101
-le 0100100001
-gt 1011011110
-ge 1000010010
2
2
2
2
## stderr:
script: line 9: [: -lt: integer expression expected
script: line 10: [: 5: unary operator expected
script: line 11: [: too many arguments
script: line 12: test: too many arguments
