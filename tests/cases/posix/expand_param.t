# Parameter expansion: special parameters and the POSIX operators.
#### positional and special parameters
set -- a b c d e f g h i j k
argv $# "$1" "${10}" "$10" "${11}"
## stdout:
[11][a][j][a0][k]
#### $? and $$
false
echo $?
test "$$" -gt 0 && echo pid
## stdout:
1
pid
#### default and alternate values
unset u
e=
s=set
argv "${u-d}" "${e-d}" "${u:-d}" "${e:-d}" "${s:-d}"
argv "${u+a}" "${e+a}" "${u:+a}" "${e:+a}" "${s:+a}"
## stdout:
[d][][d][d][set]
[][a][][][a]
#### assign default
unset u
argv "${u=one}" "$u"
e=
argv "${e:=two}" "$e"
## stdout:
[one][one]
[two][two]
#### operator words are expanded and may be quoted
unset u
x=val
argv ${u:-"a b"} ${u:-a b} "${u:-$x}" ${u:-'$x'}
## stdout:
[a b][a][b][val][$x]
#### lengths
x=hello
set -- a b c
argv ${#x} ${#} ${#1}
unset u
argv ${#u}
## stdout:
[5][3][1]
[0]
#### pattern removal
x=a/b/c
argv "${x#*/}" "${x##*/}" "${x%/*}" "${x%%/*}"
argv "${x#z}" "${x%}"
## stdout:
[b/c][c][a/b][a]
[a/b/c][a/b/c]
#### quoted pattern characters match literally
x='a*b*c'
argv "${x#*\*}" "${x%"*"*}" "${x#'a*'}"
## stdout:
[b*c][a*b][b*c]
#### set -u allows "$@" with no parameters
set -u
argv "$@"
argv ${@}
echo ok
## stdout:


ok
#### lone dollar signs stay literal
argv $ "$" a$ $% "x$"
## stdout:
[$][$][a$][$%][x$]
#### arithmetic expansion
x=4
argv $((1+2)) $((x*2)) "$(( (x + 1) * 2 ))"
## stdout:
[3][8][10]
#### tilde expansion in words and assignments
HOME=/home/me
x=~/a:~/b
argv ~ ~/d "~" x~ "$x"
## stdout:
[/home/me][/home/me/d][~][x~][/home/me/a:/home/me/b]
