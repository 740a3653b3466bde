#### function definition records: many names, redefinitions from another file, unset and define again
shopt -s extdebug
i=0
while [ $i -lt 1500 ]; do eval "f$i() { :; }"; i=$((i+1)); done
declare -F f0 f127 f128 f1024 f1499 | tr '\n' ' '; echo
printf 'f7() { :; }\nf900() { :; }\n' > lib.sh
source ./lib.sh
declare -F f7 f900 f8 | tr '\n' ' '; echo
i=0
while [ $i -lt 3000 ]; do unset -f f$((i % 1500)); eval "f$((i % 1500))() { :; }
"; i=$((i+1)); done
declare -F f0 f7 f900 f1499 | tr '\n' ' '; echo
unset -f f5; declare -F f5; echo "status $?"
x() { source ./lib.sh; }; x; declare -F f7 f900 | tr '\n' ' '; echo
declare -F | wc -l
## stdout:
f0 3 script f127 3 script f128 3 script f1024 3 script f1499 3 script 
f7 1 ./lib.sh f900 2 ./lib.sh f8 3 script 
f0 10 script f7 10 script f900 10 script f1499 10 script 
status 1
f7 1 ./lib.sh f900 2 ./lib.sh 
1500

#### assignment builtins and words that share their first byte or length
v='a b'
show() { printf '<%s>' "$@"; echo; }
declarf() { show "$@"; }; declar() { show "$@"; }; exportt() { show "$@"; }; typesez() { show "$@"; }; l() { show "$@"; }
declare d=$v; show "$d"
export e=$v; show "$e"
typeset t=$v; show "$t"
f() { local l=$v; show "$l"; }; f
readonly r=$v; show "$r"
declarf x=$v; declar x=$v; exportt x=$v; typesez x=$v; l x=$v
echo x=$v
eval 'declare -a arr=($v)'; show "${arr[@]}"
## stdout:
<a b>
<a b>
<a b>
<a b>
<a b>
<x=a><b>
<x=a><b>
<x=a><b>
<x=a><b>
<x=a><b>
x=a b
<a><b>

#### redirection records: here-documents in a function body, {var} redirections, undo records, printing a copy
f() {
  cat <<EOF >out.$1
doc $1
EOF
  exec {fd}>>log; echo "call $1" >&$fd 2>/dev/null; exec {fd}>&-
  read -r line <out.$1 && echo "$line" 2>&1 >>log
}
for i in 1 2 3; do f $i; done
g() { f "$@" 3>&1 4<&0 <&- >/dev/null; }
g 4; g 5 <<<'here string'
cat log
declare -f g
## stdout:
call 1
doc 1
call 2
doc 2
call 3
doc 3
call 4
doc 4
call 5
doc 5
g () 
{ 
    f "$@" 3>&1 4<&0 0>&- > /dev/null
}

#### function definition records: long names and source files, a name larger than a text block
shopt -s extdebug
long=$(printf 'n%.0s' {1..9000}); mid=$(printf 'm%.0s' {1..200})
eval "$long() { :; }"; eval "$mid() { :; }"
d=$(printf 'd%.0s' {1..150}); mkdir -p $d; printf 'k() { :; }\n%s() { :; }\n' "$mid" > $d/lib.sh
declare -F "$mid" | cut -c190-; source ./$d/lib.sh
declare -F k "$mid" | cut -c1-20,150-; declare -F "$long" | wc -c
unset -f "$long"; declare -F "$long"; echo $?; eval "$long() { :; }"; declare -F "$long" | wc -c
i=0; while [ $i -lt 300 ]; do eval "$long$i() { :; }"; unset -f "$long$i"; i=$((i+1)); done
declare -F k "$mid" | cut -c1-20,150-; declare -F | wc -l
## stdout:
mmmmmmmmmmm 3 script
k 1 ./ddddddddddddddddddddd/lib.sh
mmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmm 2 ./dddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddd/lib.sh
9010
1
9010
k 1 ./ddddddddddddddddddddd/lib.sh
mmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmm 2 ./dddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddd/lib.sh
3

#### the definition record behind VESK_SOURCE: a function that redefines itself, subshells, sourcing again
printf 'lf() { echo "${VESK_SOURCE[0]} ${FUNCNAME[0]} ${VESK_LINENO[0]}"; }\n' > l.sh
f() { echo "${VESK_SOURCE[0]} ${FUNCNAME[0]}"; unset -f f; f() { echo "again ${VESK_SOURCE[0]}"; }; }
f; f; source ./l.sh; lf; ( lf; lf() { echo sub; }; lf ); lf
g() { source ./l.sh; lf; }; g; unset -f lf; lf 2>/dev/null || echo gone; source ./l.sh; lf
## stdout:
script f
again script
./l.sh lf 3
./l.sh lf 3
sub
./l.sh lf 3
./l.sh lf 4
gone
./l.sh lf 4

#### here-document bodies read in runs from the script buffer: backslash-newline, quoting bytes, long lines, NUL bytes, end of file
sh=$(readlink /proc/$$/exe)
long=$(printf 'x%.0s' {1..5000})
{
  printf 'cat <<EOF\nplain $HOME_X line\\\ncontinued \\\\ and \\$ and \001 and \177 end\n%s\\\n%s\nEOF\n' "$long" "$long"
  printf 'cat <<"EOF"\nquoted \\\nkept \001\177 \\\\ $x\nEOF\n'
  printf 'cat <<-EOF\n\t\ttabbed \\\n\tjoined\n\tEOF\n'
  printf 'cat <<EOF\nlast line without newline'
} > doc.sh
"$sh" doc.sh 2>&1 | tr -d 'x' | od -An -c | tr -s ' '
printf 'cat <<EOF\na\0b\\\nc\nEOF\n' > nul.sh; "$sh" nul.sh
## stdout:
 p l a i n l i n e c o n t i
 n u e d \ a n d $ a n d
 001 a n d 177 e n d \n \n q u
 o t e d \ \n k e p t 001 177 \
 \ $ \n t a b b e d \t j o i n
 e d \n d o c . s h : l i n e 
 1 6 : w a r n i n g : h e r
 e - d o c u m e n t a t l i
 n e 1 5 d e l i m i t e d 
 b y e n d - o f - f i l e (
 w a n t e d ` E O F ' ) \n l a
 s t l i n e w i t h o u t 
 n e w l i n e \n
abc
