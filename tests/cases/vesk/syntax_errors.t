# Syntax errors: the exact messages, the input names and lines, the status.

#### -n reports the first error with the file and line
echo fine
if true; then echo; fi
echo (
echo never
## args: -n script
## stderr:
script: line 3: syntax error near unexpected token `newline'
script: line 3: `echo ('
## status: 2

#### -n on a clean file prints nothing
f() { for x in a b; do case $x in a) :;; esac; done; }
cat <<EOF
body
EOF
## args: -n script

#### a -c string
## args: -c 'echo a; fi'
## stderr:
vesk: -c: line 1: syntax error near unexpected token `fi'
vesk: -c: line 1: `echo a; fi'
## status: 2

#### a script stops at its first syntax error
echo before
case x in
esac )
echo after
## stdout:
before
## stderr:
script: line 3: syntax error near unexpected token `)'
script: line 3: `esac )'
## status: 2

#### standard input
## args: -s
## stdin:
echo one
done
echo two
## stdout:
one
## stderr:
vesk: line 2: syntax error near unexpected token `done'
vesk: line 2: `done'
## status: 2

#### unexpected end of file
if true; then
  echo x
## args: -n script
## stderr:
script: line 3: syntax error: unexpected end of file
## status: 2

#### unterminated constructs at end of input
## args: -c 'echo "abc'
## stderr:
vesk: -c: line 1: unexpected EOF while looking for matching `"'
## status: 2

#### unterminated ' at end of input: echo 'x
## args: -c 'echo '"'"'x'
## stderr:
vesk: -c: line 1: unexpected EOF while looking for matching `''
## status: 2

#### unterminated ` at end of input: echo `x
## args: -c 'echo `x'
## stderr:
vesk: -c: line 1: unexpected EOF while looking for matching ``'
## status: 2

#### unterminated } at end of input: echo ${x
## args: -c 'echo ${x'
## stderr:
vesk: -c: line 1: unexpected EOF while looking for matching `}'
## status: 2

#### unterminated ) at end of input: echo $((1
## args: -c 'echo $((1'
## stderr:
vesk: -c: line 1: unexpected EOF while looking for matching `)'
## status: 2

#### unterminated ) at end of input: (( 1 + 2
## args: -c '(( 1 + 2'
## stderr:
vesk: -c: line 1: unexpected EOF while looking for matching `)'
## status: 2

#### unterminated command substitution
## args: -c 'echo $(ls'
## stderr:
vesk: -c: line 2: unexpected EOF while looking for matching `)'
## status: 2

#### unterminated [[
## args: -c '[[ a = b'
## stderr:
vesk: -c: line 1: unexpected EOF while looking for `]]'
## status: 2

#### conditional expression errors
[[ a b ]]
## args: -n script
## stderr:
script: line 1: conditional binary operator expected
## status: 2

#### conditional expression errors name the token
[[ a ; ]]
## args: -n script
## stderr:
script: line 1: unexpected token `;', conditional binary operator expected
## status: 2

#### unary operator without an argument
[[ -f ]]
## args: -n script
## stderr:
script: line 1: unexpected argument `]]' to conditional unary operator
## status: 2

#### missing ) in a conditional expression
[[ ( a == b ]]
## args: -n script
## stderr:
script: line 1: unexpected token `]]', expected `)'
## status: 2

#### arithmetic for needs three expressions
for ((a;b)); do :; done
## args: -n script
## stderr:
script: line 1: syntax error: arithmetic expression required
script: line 1: syntax error: `((a;b))'
## status: 2

#### arithmetic for with too many expressions
for ((a;b;c;d)); do :; done
## args: -n script
## stderr:
script: line 1: syntax error: `;' unexpected
script: line 1: syntax error: `((a;b;c;d))'
## status: 2

#### a missing here-document delimiter warns and keeps the body
cat <<EOF
line one
## stdout:
line one
## stderr:
script: line 2: warning: here-document at line 1 delimited by end-of-file (wanted `EOF')

#### seventeen here-documents on one line end the shell
cat <<a <<b <<c <<d <<e <<f <<g <<h <<i <<j <<k <<l <<m <<n <<o <<p <<q
echo not reached
## stderr:
script: line 1: maximum here-document count exceeded
## status: 2

#### a compound array value with an operator abandons that command only
a=(x ; y)
echo "after $?"
## stdout:
after 1
## stderr:
script: line 1: syntax error near unexpected token `;'
script: line 1: `a=(x ; y)'


#### NUL bytes in a script are dropped
## file: nul.sh
## args: -c 'printf "echo a\\000b\\n" > nul.sh; . ./nul.sh'
## stdout:
ab

#### a here-document ended by the close of its command substitution
x=$(cat <<EOF
in
EOF)
echo "[$x]"
## stdout:
[in]
## stderr:
script: line 3: warning: here-document at line 1 delimited by end-of-file (wanted `EOF')
