# The expansion driver: assignments, brace and pathname expansion, multibyte text.

#### assignments alone, before a command, and as arguments
a=1 b=$a
echo $a $b
a=2 sh -c 'echo $a'
echo $a
argv x=1
## stdout:
1 1
2
1
[x=1]

#### set -k moves later assignments into the environment
set -k
f() { echo "$k|$*"; }
f a k=1 b
## stdout:
1|a b

#### tilde after = and : in assignments
HOME=/h
p=~/a:~/b
argv "$p" ~ x~ "~"
## stdout:
[/h/a:/h/b][/h][x~][~]

#### a failed assignment abandons the command list
readonly r=1
r=2; echo not reached
echo next $?
## stdout:
next 1
## stderr:
script: line 2: r: readonly variable

#### a list cannot be assigned to an array element
a=(1 2)
a[1]=(x)
echo $? ${a[1]}
## stdout:
1 2
## stderr:
script: line 2: a[1]: cannot assign list to array member

#### brace expansion happens first
argv x{a,b}y {1..3} "{a,b}"
## stdout:
[xay][xby][1][2][3][{a,b}]

#### pathname expansion, nullglob and failglob
touch a.c b.c
argv *.c *.none
shopt -s nullglob
argv *.none
shopt -u nullglob
shopt -s failglob
argv *.none
echo after $?
## stdout:
[a.c][b.c][*.none]

after 1
## stderr:
script: line 7: no match: *.none

#### quoted and escaped pattern characters do not glob
touch a.c
argv "*.c" \*.c '*'.c
set -f
argv *.c
## stdout:
[*.c][*.c][*.c]
[*.c]

#### $* and $@ in assignments join with spaces
set -- a b
IFS=:
x=$@ y="$@" z=$*
argv "$x" "$y" "$z"
## stdout:
[a b][a b][a:b]

#### case modification of the positional parameters
set -- 'ab c' d
argv "${@^}" "${*^^}" "${@~~}"
## stdout:
[Ab c][D][AB C D][AB C][D]

#### multibyte text counts characters
x=héllo
argv ${#x} "${x:1:2}" "${x#?}" "${x%?}" "${x^^}" "${x/é/e}"
IFS=é
y=aébéc
argv $y
## env: LC_ALL=C.UTF-8
## stdout:
[5][él][éllo][héll][HÉLLO][hello]
[a][b][c]

#### $(( )) is arithmetic only when its parentheses balance
echo=5
argv $((echo)) "$((echo a); (echo b))"
## stdout:
[5][a
b]

#### a compound assignment to declare -i goes through the builtin first
declare -i a=(1+1 2*3)
argv "${a[@]}"
## stdout:
[2][6]

#### backslashes inside double quotes
argv "\$x" "\a" "a\\b" "\"" '\n'
## stdout:
[$x][\a][a\b]["][\n]

#### POSIX mode: a failed prefix assignment before a special builtin ends the shell
set -o posix
readonly r=1
r=2 export foo
echo not reached
## stderr:
script: line 3: r: readonly variable
## status: 1

#### arithmetic subscripts are expanded once and stay data
a=(10 11 12)
i=1+1
j='$(echo ran >&2)'
argv $((a[i])) $((a[$i]))
(: $((a[$j]))) 2>/dev/null
echo done
## stdout:
[12][12]
done
