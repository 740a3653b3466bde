A command substitution's body is parsed at expansion only to find its end;
a body seen before is found again from where its earlier parse ended, as
long as the parse starts from the same state and consulted nothing outside
the parser.  These cases expand the same bodies again and again (the first
expansion parses, later ones reuse), with options changed in between, and
bodies the reuse must leave to the parser.

#### the same bodies expanded again and again
for i in 1 2 3; do
  echo "$(case a in a) echo A;; esac)" "$(echo $(echo in))" "$(echo é)" $(echo ")" x) "$(echo a))"
  v=$(echo a)$(echo a)b; echo "$v" "$(echo "(" ")")" "$(echo \))" "$(echo $i)"
done
for i in 1 2; do cat <(echo p$i) <(echo q); done
## stdout:
A in é ) x a)
aab ( ) ) 1
A in é ) x a)
aab ( ) ) 2
A in é ) x a)
aab ( ) ) 3
p1
q
p2
q

#### bodies in here-documents and here-documents in bodies
for i in 1 2 3; do cat <<EOF
a $(echo "b)" c) d $(echo x)$(echo x)y
EOF
done
for i in 1 2; do x=$(cat <<E
hi $i
E
); echo "$x"; done
## stdout:
a b) c d xxy
a b) c d xxy
a b) c d xxy
hi 1
hi 2

#### a body whose parse depends on extglob, expanded before and after the change
shopt -s extglob
f() { x=$(echo !(a)b); echo "[$x]"; }
f; f; shopt -u extglob; f; f; echo not reached
## status: 1
## stdout:
[!(a)b]
[!(a)b]
## stderr:
script: command substitution: line 3: syntax error near unexpected token `('
script: command substitution: line 3: `echo !(a)b)'

#### a body whose parse depends on the enabled builtins
f() { x=$(declare a=(1 2); echo ${a[1]}); echo "[$x]"; }
f; f; enable -n declare; f; echo not reached
## status: 1
## stdout:
[2]
[2]
## stderr:
script: command substitution: line 2: syntax error near unexpected token `('
script: command substitution: line 2: `declare a=(1 2); echo ${a[1]})'

#### a function defined in a body, expanded twice
g() { x=$(h() { echo in; }; h); echo "$x"; }
g; g; declare -F h || echo no h
## stdout:
in
in
no h

#### operators whose second byte is read in place or after a joined line
echo a &\
& echo b
echo c |\
| echo d
false ||\
echo e
cat <\
<E
here
E
case x in x) echo f ;\
; esac
echo g >\
>o; cat o
echo h >\
| o2; cat o2
f(){ echo i;};f
function g { echo j; }; g
function h () { echo k; }; h
f2 ( ) { echo l; }; f2
echo m&>o3; cat o3
echo n &>>o3; cat o3
echo o <>o4; echo p >|o4; cat o4
echo q |& cat
case y in y) echo r;& z) echo s;;& y) echo t;; esac
cat<<<u;cat <<-E
	v
	E
## stdout:
a
b
c
e
here
f
g
h
i
j
k
l
m
m
n
o
p
q
r
s
t
u
v

#### script lines with NUL bytes, escaped newlines, no final newline, -v and history
sh=$(readlink /proc/$$/exe)
printf 'echo c\\\nd\necho e\\\\\necho "a\0b"\necho f' > s1
"$sh" s1
printf 'echo x\\' > s2; "$sh" s2
printf 'set -v\necho v\n' > s3; "$sh" s3 2>&1
printf 'set -o history\necho h1\nhistory\n' > s4; "$sh" s4
printf 'echo w\r\n' > s5; "$sh" s5 | od -An -c
## stdout:
cd
e\
ab
f
x
echo v
v
h1
    1  echo h1
    2  history
   w  \r  \n

#### the source file each function definition records, across source
printf 'g() { :; }\n' > lib.sh
f() { :; }
source ./lib.sh
h() { :; }
shopt -s extdebug
declare -F f g h
x() { source ./lib2.sh; }
printf 'k() { :; }\n' > lib2.sh; x; declare -F k
## stdout:
f 2 script
g 1 ./lib.sh
h 4 script
k 1 ./lib2.sh

#### NUL bytes in a later block of a script than the first
sh=$(readlink /proc/$$/exe)
{ echo 'echo start'; i=0; while [ $i -lt 6000 ]; do echo :; i=$((i+1)); done
  printf 'echo "n\0ul"\n'; i=0; while [ $i -lt 3000 ]; do echo :; i=$((i+1)); done
  printf 'echo "tw\0o"; echo end\n'; } > s
"$sh" s
exec 3<s; "$sh" /dev/fd/3
## stdout:
start
nul
two
end
start
nul
two
end
