# Brace expansion of deep nesting, long chains and long lists: every word
# comes out, in order, in time that grows with the text.

#### deep nesting
w=$(printf '%0.s{a,' $(seq 3000))b$(printf '%0.s}' $(seq 3000))
eval "set -- $w"
echo $# $1 ${3000} ${3001}
w=$(printf '%0.s{' $(seq 3000))x,y$(printf '%0.s}' $(seq 3000))
eval "set -- $w"
echo $# ${#1} ${#2}
## stdout:
3001 a a b
2 5999 5999

#### long chains and brace pairs that do not count
w=$(printf '%0.s{1..1}' $(seq 3000))
eval "set -- $w"
echo $# ${#1}
w=$(printf '%0.s{a}' $(seq 3000)){b,c}
eval "set -- $w"
echo $# ${#1} ${1%%\{a\}*}${1##*\}}
## stdout:
1 3000
2 9001 b

#### nesting, lists and sequences mixed with quoting
echo x{a,b{1..3}c,"d,e"}y '{'{p,q}'}' {'{a,b}',c} \{a,b} {a,{b\,c,d}}
echo {a}{b,c} {{a,b}} {,}{x,y} {1..2}{a,}{,-}
## stdout:
xay xb1cy xb2cy xb3cy xd,ey {p} {q} {a,b} c {a,b} a b,c d
{a}b {a}c {a} {b} x y x y 1a 1a- 1 1- 2a 2a- 2 2-
