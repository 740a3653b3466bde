Compound commands, lists, pipelines and functions.

#### simple commands run in order
echo hi; /bin/echo there
## stdout:
hi
there

#### and-or lists give the status of the last command run
true && echo a
false && echo b
false || echo c
true || echo d
false && true; echo $?
true || false; echo $?
## stdout:
a
c
1
0

#### pipeline status is the last element's; ! inverts it
true | false; echo $?
false | true; echo $?
! true; echo $?
! false | false; echo $?
## stdout:
1
0
1
0

#### pipeline elements run in subshells
x=1; echo | x=2; echo $x
printf 'a\nb\n' | while read l; do echo "[$l]"; done
## stdout:
1
[a]
[b]

#### background list and wait
{ echo bg; } &
wait
echo done
## stdout:
bg
done

#### if elif else
for v in 1 2 3; do
  if [ $v = 1 ]; then echo one
  elif [ $v = 2 ]; then echo two
  else echo other
  fi
done
if false; then :; fi; echo $?
## stdout:
one
two
other
0

#### for loop over words, positional parameters and nothing
for i in a "b c" d; do echo "$i"; done
set -- x y
for i; do echo "$i"; done
for i in; do echo never; done; echo "st $?"
## stdout:
a
b c
d
x
y
st 0

#### for with no words keeps the previous status at zero
false
for i in; do :; done
echo $?
## stdout:
0

#### while and until
i=0
while [ $i -lt 3 ]; do echo w$i; i=$((i+1)); done
until [ $i -eq 0 ]; do echo u$i; i=$((i-1)); done
while false; do :; done; echo "st $?"
## stdout:
w0
w1
w2
u3
u2
u1
st 0

#### break and continue with levels
for i in 1 2 3; do
  for j in a b c; do
    [ $j = b ] && continue 2
    [ $i = 3 ] && break 2
    echo $i$j
  done
done
echo end
## stdout:
1a
2a
end

#### break inside while test context
i=0
while :; do
  i=$((i+1))
  [ $i -gt 2 ] && break
  echo $i
done
## stdout:
1
2

#### case with patterns, alternatives and default
for w in apple banana cherry "" '*'; do
  case $w in
    a*) echo "A $w" ;;
    banana|cherry) echo "BC $w" ;;
    "") echo empty ;;
    \*) echo star ;;
  esac
done
case x in y) echo no ;; esac; echo "st $?"
## stdout:
A apple
BC banana
BC cherry
empty
star
st 0

#### case word is not split or globbed
v='a b'
case $v in 'a b') echo match ;; *) echo nomatch ;; esac
## stdout:
match

#### brace group keeps variables; subshell does not
x=1
{ x=2; }
echo $x
(x=3)
echo $x
## stdout:
2
2

#### subshell status and exit
(exit 3); echo $?
! (exit 3); echo $?
(false; true); echo $?
## stdout:
3
0
0

#### subshell runs its EXIT trap
(trap 'echo bye' EXIT; echo in)
echo out
## stdout:
in
bye
out

#### functions with arguments and return status
f() { echo "f $# $1 $2"; return 4; }
f a b
echo $?
g() { f "$@"; }
g x
echo $?
## stdout:
f 2 a b
4
f 1 x 
4

#### function positional parameters are restored
set -- outer
f() { set -- inner; echo $1; }
f
echo $1
## stdout:
inner
outer

#### return without argument gives the last status
f() { false; return; }
f; echo $?
## stdout:
1

#### recursion
fact() { if [ $1 -le 1 ]; then echo 1; else echo $(( $1 * $(fact $(( $1 - 1 ))) )); fi; }
fact 6
## stdout:
720

#### deep recursion
f() { if [ $1 -gt 0 ]; then f $(( $1 - 1 )); else echo bottom; fi; }
f 500
## stdout:
bottom

#### redirections on compound commands
{ echo a; echo b; } > out
cat out
for i in 1 2; do echo $i; done > out2
cat out2
while read l; do echo "<$l>"; done < out
## stdout:
a
b
1
2
<a>
<b>

#### redirection on a function definition and call
f() { echo in f; } > fout
f
cat fout
g() { echo g; }
g > gout; cat gout
## stdout:
in f
g

#### set -e exits on a failing simple command
set -e
echo a
false
echo b
## stdout:
a
## status: 1

#### set -e does not apply to tested or inverted commands
set -e
if false; then :; fi
while false; do :; done
false || true
false && true
! false
! true
echo survived
## stdout:
survived

#### set -e ignores failing pipeline elements except the last
set -e
false | true
echo a
true | false
echo b
## stdout:
a
## status: 1

#### set -e in a subshell ends the subshell and then the shell
set -e
(false; echo no)
echo no2
## status: 1

#### set -e inside a function called from a test is ignored
set -e
f() { false; echo in f; }
if f; then echo ok; fi
f || echo never
## stdout:
in f
ok
in f

#### set -e and a failing command substitution assignment
set -e
x=$(false)
echo no
## status: 1

#### exit status of a command killed by a signal
{ sh -c 'kill -9 $$'; } 2>/dev/null
echo $?
## stdout:
137

#### command not found gives 127
nosuchcommand_xyz 2>/dev/null
echo $?
## stdout:
127

#### a file that is not executable gives 126
echo 'echo hi' > f
chmod -x f
./f 2>/dev/null
echo $?
## stdout:
126

#### a directory as a command gives 126
mkdir d
./d 2>/dev/null
echo $?
## stdout:
126

#### a script without #! runs in a child shell
printf 'echo "from script $1"\nx=inner\n' > s
chmod +x s
x=outer
./s arg
echo $x
## stdout:
from script arg
outer

#### an empty executable file succeeds
: > e
chmod +x e
false
./e
echo $?
## stdout:
0

#### PATH search finds executables and skips directories
mkdir -p a/tool b
printf '#!/bin/sh\necho b-tool\n' > b/tool
chmod +x b/tool
PATH=$PWD/a:$PWD/b:$PATH
tool
## stdout:
b-tool

#### PATH search prefers a later executable over an earlier plain file
mkdir a b
printf 'echo a\n' > a/t
printf '#!/bin/sh\necho b\n' > b/t
chmod +x b/t
PATH=$PWD/a:$PWD/b:$PATH t
## stdout:
b

#### an empty PATH element means the current directory
printf '#!/bin/sh\necho here\n' > mycmd
chmod +x mycmd
PATH=: mycmd
PATH=/nonexistent: mycmd
## stdout:
here
here

#### assignments before a command are local to it
x=1
x=2 sh -c 'echo $x'
echo $x
## stdout:
2
1

#### assignments alone persist; status is that of the last substitution
x=5 y=$(exit 3)
echo $? $x
## stdout:
3 5

#### an output redirection alone creates the file
> newfile
[ -f newfile ] && echo made
## stdout:
made

#### nested loops in functions with break
f() {
  for i in 1 2 3; do
    while :; do break 2; done
    echo never
  done
  echo after
}
f
## stdout:
after

#### exit inside a pipeline element does not end the shell
exit 3 | true
echo still $?
## stdout:
still 0

#### long list of external commands
i=0
while [ $i -lt 200 ]; do /bin/true; i=$((i+1)); done
echo $i
## stdout:
200

#### a background command reads /dev/null
cat &
wait
echo end
## stdin:
not for the background job
## stdout:
end
