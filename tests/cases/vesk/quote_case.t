# Case modification, $'...' decoding and quoting for reuse, as the
# expansions and builtins use them.
#### case-modifying expansions
x="hello wORLD"
echo "${x^}|${x^^}|${x,}|${x,,}|${x~}|${x~~}"
echo "${x^^[lo]}"
## stdout:
Hello wORLD|HELLO WORLD|hello wORLD|hello world|Hello WORLD|HELLO World
heLLO wORLD
#### $'...' escapes
printf '%s\n' $'a\tb' $'\x41\101\0102' $'\cA' | od -An -c
## stdout:
   a  \t   b  \n   A   A  \b   2  \n 001  \n
#### \u in a locale without the character stays an escape
printf '%s\n' $'\u263a'
## stdout: \u263A
#### \u in a UTF-8 locale gives the character's bytes
printf '%s\n' $'\u263a' | od -An -tx1
## env: LC_ALL=C.UTF-8
## stdout:
 e2 98 ba 0a
#### printf %q quotes for reuse
printf '%q\n' 'a b' $'x\ty' '' "it's"
## stdout:
a\ b
$'x\ty'
''
it\'s
#### declare -p quotes values it prints
x=$'a\nb'; y="it's"
declare -p x y
## stdout:
declare -- x=$'a\nb'
declare -- y="it's"
