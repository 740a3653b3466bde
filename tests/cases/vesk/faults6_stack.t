# Deep nesting on a small stack: the shell refuses what does not fit with
# its message and status, and never crashes.

#### nested subshells parse when the stack holds them and are refused when it does not
awk 'BEGIN { for (i = 0; i < 2400; i++) printf "( "; printf "echo deep"; for (i = 0; i < 2400; i++) printf " )"; print "" }' > deep.sh
sh=$(readlink /proc/$$/exe)
(ulimit -s 4096; "$sh" -n deep.sh); echo "status $?"
(ulimit -s 512; "$sh" -n deep.sh 2>err); echo "status $?"
grep -c 'syntax error' err
## stdout:
status 0
status 2
1

#### each nested construct is refused on a small stack
sh=$(readlink /proc/$$/exe)
for k in '( | )' '{ |; }' 'if :; then |; fi' 'while false; do |; done' 'for x in a; do |; done' 'case x in x) |;; esac' '$( | )' '"$( | )"' '${x:-|}'; do
  o=${k%%|*} c=${k#*|}
  awk -v o="$o" -v c="$c" 'BEGIN { for (i = 0; i < 2400; i++) printf "%s", o " "; printf "x"; for (i = 0; i < 2400; i++) printf "%s", c " "; print "" }' > deep.sh
  (ulimit -s 256; "$sh" -n deep.sh 2>err); echo "$? $(grep -c 'syntax error' err)"
done
awk 'BEGIN { printf "[[ "; for (i = 0; i < 2400; i++) printf "( "; printf "x"; for (i = 0; i < 2400; i++) printf " )"; print " ]]" }' > deep.sh
(ulimit -s 256; "$sh" -n deep.sh 2>err); echo "$? $(grep -c 'syntax error in conditional expression' err)"
## stdout:
2 1
2 1
2 1
2 1
2 1
2 1
2 1
2 1
2 1
2 1

#### the stack limit set by ulimit in the shell itself is taken into account
f() { f; }
(
ulimit -s 512
f
echo "status $?"
)
echo "after $?"
## stdout:
after 2
## stderr:
script: line 1: maximum nesting level exceeded

#### deep parentheses in arithmetic on a small stack
p=$(awk 'BEGIN { for (i = 0; i < 1000; i++) printf "("; printf "1"; for (i = 0; i < 1000; i++) printf ")" }')
sh=$(readlink /proc/$$/exe)
(ulimit -s 128; "$sh" -c '(( '"$p"' )); echo "status $?"; echo $(( '"$p"' )); echo not reached' vesk 2>err); echo "status $?"
grep -c 'expression recursion level exceeded\|maximum nesting level exceeded' err
(ulimit -s 128; "$sh" -c 'x=y y=x; echo $(( x + 1 )); echo not reached' vesk 2>err); echo "status $?"
grep -c 'expression recursion level exceeded' err
## stdout:
status 1
status 1
2
status 1
1

#### deeply nested extended patterns on a small stack
p=$(awk 'BEGIN { for (i = 0; i < 2400; i++) printf "@("; printf "a"; for (i = 0; i < 2400; i++) printf ")" }')
sh=$(readlink /proc/$$/exe)
printf 'shopt -s extglob\n[[ a == %s ]]\necho "status $?"\ncase a in %s) echo match;; esac\necho "status $?"\n' "$p" "$p" > deep.sh
(ulimit -s 256; "$sh" deep.sh 2>&1 | sed 's/^deep.sh: line [0-9]*: //')
## stdout:
maximum nesting level exceeded
status 2
maximum nesting level exceeded
status 2

#### printing a deeply nested function from deep in a recursion
awk 'BEGIN { printf "f() { "; for (i = 0; i < 1000; i++) printf "( "; printf "echo deep"; for (i = 0; i < 1000; i++) printf " )"; print "; }" }' > deep.sh
echo 'g() { declare -f f > /dev/null; g; }; g; echo "status $?"' >> deep.sh
echo 'declare -f f | wc -l' >> deep.sh
(ulimit -s 2048; "$(readlink /proc/$$/exe)" deep.sh 2>&1 | sed 's/^deep.sh: line [0-9]*: //')
## stdout:
maximum nesting level exceeded
4

#### test with deep parentheses, a deep glob and deep subscripts on a small stack
sh=$(readlink /proc/$$/exe)
p=$(awk 'BEGIN { for (i = 0; i < 2400; i++) printf "\\( "; printf "x"; for (i = 0; i < 2400; i++) printf " \\)" }')
g=$(awk 'BEGIN { for (i = 0; i < 2400; i++) printf "a*/"; printf "a" }')
printf 'test %s\necho "status $?"\n[ %s ]\necho "status $?"\necho %s\necho "status $?"\n' "$p" "$p" "$g" > deep.sh
(ulimit -s 256; "$sh" deep.sh 2>&1 | sed 's/^deep.sh: line [0-9]*: //')
(ulimit -s 4096; "$sh" -c 'test '"$p"' && echo true' vesk)
s=$(awk 'BEGIN { for (i = 0; i < 2400; i++) printf "${a["; printf "0"; for (i = 0; i < 2400; i++) printf "]}" }')
# Refused by the parser or while expanding, as the build's frames allow.
(ulimit -s 1024; "$sh" -c 'a=(0); echo '"$s" vesk 2>err); r=$?
case $r in 1|2) r=refused;; esac
echo "$r $(grep -c 'nesting' err)"
## stdout:
maximum nesting level exceeded
status 2
maximum nesting level exceeded
status 2
maximum nesting level exceeded
status 2
true
refused 1
