# test and [: vesk's messages and statuses for malformed expressions.

#### errors
test 1 -eq a; echo $?
[ a b ]; echo $?
[ a b c ]; echo $?
[ a = a; echo $?
test a b c d e; echo $?
test \( a = a; echo $?
test \( a = a b; echo $?
test a = a -z x; echo $?
test -t x -a y; echo $?
test a -a; echo $?
test -n a -z; echo $?
## stdout:
2
2
2
2
2
2
2
2
2
2
2
## stderr:
script: line 1: test: a: integer expression expected
script: line 2: [: a: unary operator expected
script: line 3: [: b: binary operator expected
script: line 4: [: missing `]'
script: line 5: test: too many arguments
script: line 6: test: `)' expected
script: line 7: test: `)' expected, found b
script: line 8: test: syntax error: `-z' unexpected
script: line 9: test: too many arguments
script: line 10: test: a: unary operator expected
script: line 11: test: a: binary operator expected

#### test with -o and -v
set -o noclobber
test -o noclobber; echo $?
test -o errexit; echo $?
test -o nosuchoption; echo $?
x=1
test -v x; echo $?
test -v nosuch_var; echo $?
set -- a b c
test -v 3; echo $?
test -v 4; echo $?
## stdout:
0
1
1
0
1
0
1
