# Field splitting with IFS, "$@" and "$*", quoted nulls.
#### default IFS trims leading and trailing blanks
x='  a   b	c  '
argv $x
## stdout:
[a][b][c]
#### non-whitespace IFS keeps empty fields but no trailing one
IFS=:
x='a::b:'
argv $x
x=':a'
argv $x
## stdout:
[a][][b]
[][a]
#### whitespace around a non-whitespace separator counts once
IFS=' :'
x='a : b'
argv $x
x='a :: b'
argv $x
## stdout:
[a][b]
[a][][b]
#### IFS unset splits on blanks and newlines
unset IFS
x='a b
c'
argv $x
## stdout:
[a][b][c]
#### empty IFS does no splitting
IFS=
x='a b'
argv $x
## stdout:
[a b]
#### literal IFS characters in the word text never split
IFS=:
argv a:b
x=c:d
argv a:b$x
## stdout:
[a:b]
[a:bc][d]
#### "$@" with zero, one and several parameters
f() { argv "$@"; argv x"$@"y; }
f
f one
f 'a b' c
## stdout:

[xy]
[one]
[xoney]
[a b][c]
[xa b][cy]
#### "$*" joins with the first IFS character
set -- a 'b c' d
argv "$*"
IFS=-:
argv "$*"
IFS=
argv "$*"
## stdout:
[a b c d]
[a-b c-d]
[ab cd]
#### unquoted $* and $@ are split again
set -- 'a b' c
argv $*
argv $@
## stdout:
[a][b][c]
[a][b][c]
#### quoted empty strings stay, unquoted empty expansions vanish
x=
argv "" $x "$x" ''
argv $x""
argv $x
## stdout-repr: '[][][]\n[]\n\n'
#### "$@" with an empty parameter keeps it
set -- '' a
argv "$@"
## stdout:
[][a]
#### splitting applies only to expansion results
x='1 2'
argv "$x"$x
## stdout:
[1 21][2]
#### command substitution output is split
argv $(printf 'a b\nc')
## stdout:
[a][b][c]
#### an assignment value is not split
x='a  b'
y=$x
argv "$y"
## stdout:
[a  b]
