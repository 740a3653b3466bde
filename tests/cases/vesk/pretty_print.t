# --pretty-print: every command of the file in the printer's canonical form.

#### simple commands, lists and pipelines
echo hi   there
a && b || c &
a | b |& c
a; b
! true
time -p sleep 1
time
## args: --pretty-print script
## stdout-repr: 'echo hi there\na && b || c &\na | b 2>&1 | c\na; b\n! true\ntime -p sleep 1\ntime \n\n'

#### comments are dropped
# a comment
echo a # trailing
echo b#c
## args: --pretty-print script
## stdout-repr: '\necho a\necho b#c\n\n'

#### function definitions, both forms
f() { a; b; }
function g { echo x; } > out
function h() ( echo sub )
## args: --pretty-print script
## stdout-repr: 'f () \n{ \n    a;\n    b\n}\ng () \n{ \n    echo x\n} > out\nh () \n{ \n    ( echo sub )\n}\n\n'

#### if, elif and else
if a; then b; elif c; then d; else e; fi
## args: --pretty-print script
## stdout-repr: 'if a; then\n    b;\nelse\n    if c; then\n        d;\n    else\n        e;\n    fi;\nfi\n\n'

#### while, until, for, select and arithmetic for
while true; do break; done
until false; do :; done
for x in a b; do echo $x; done
for y; do echo $y; done
select s in 1 2; do echo $s; done
for ((i=0; i<3; i++)); do echo $i; done
for ((;;)) { break; }
## args: --pretty-print script
## stdout-repr: 'while true; do\n    break;\ndone\nuntil false; do\n    :;\ndone\nfor x in a b;\ndo\n    echo $x;\ndone\nfor y in "$@";\ndo\n    echo $y;\ndone\nselect s in 1 2;\ndo\n    echo $s;\ndone\nfor ((i=0; i<3; i++))\ndo\n    echo $i;\ndone\nfor ((1; 1; 1))\ndo\n    break;\ndone\n\n'

#### case with all three terminators
case $x in a|b) echo ab;; c) echo c;& d) echo d;;& *) ;; esac
case y in esac
## args: --pretty-print script
## stdout-repr: 'case $x in \n    a | b)\n        echo ab\n    ;;\n    c)\n        echo c\n    ;&\n    d)\n        echo d\n    ;;&\n    *)\n\n    ;;\nesac\ncase y in \nesac\n\n'

#### groups, subshells, conditionals, arithmetic and coprocesses
{ echo a; echo b; } 2>&1
( cd /; ls )
[[ ! -f x && ( a == b ) || -n $y ]]
[[ x ]]
(( x = 1 + 2 ))
coproc cat
coproc NAME { cat; }
## args: --pretty-print script
## stdout-repr: '{ echo a; echo b; } 2>&1\n( cd /; ls )\n[[ ! -f x && ( a == b ) || -n $y ]]\n[[ -n x ]]\n(( x = 1 + 2 ))\ncoproc cat\ncoproc NAME { cat; }\n\n'

#### every redirection instruction
c > o < i >> a >| f <> rw 3<> rw2 <<< str 2>&1 <&3 2>&- <&- 3>&w 4<&w
c &> both &>> both2 5>&1- 6<&0- 7>&w- 8<&w- {fd}> file {v}<&- 9<&v
## args: --pretty-print script
## stdout-repr: 'c > o < i >> a >| f 0<> rw 3<> rw2 <<< str 2>&1 0<&3 2>&- 0>&- 3>&w 4<&w\nc &> both &>> both2 5>&1- 6<&0- 7>&w- 8<&w- {fd}> file {v}>&- 9<&v\n\n'

#### here-documents print their bodies after the command
cat <<EOF; echo x
hi $x
EOF
cat <<'E' <<-F
a $b
E
	tab
	F
echo done
## args: --pretty-print script
## stdout-repr: "cat <<EOF\nhi $x\nEOF\n echo x\ncat <<'E' <<-F\na $b\nE\ntab\nF\n\necho done\n\n"

#### words keep their quoting and nested constructs
echo 'a' "b $c" d\ e $(ls; echo "x y") `date` ${v:-w} $((1+2)) "$(echo "$(echo q)")"
x=1 y=(a b [3]=c) cmd arg=1
echo $(case a in a) echo;; esac)
## args: --pretty-print script
## stdout-repr: 'echo \'a\' "b $c" d\\ e $(ls; echo "x y") `date` ${v:-w} $((1+2)) "$(echo "$(echo q)")"\nx=1 y=(a b [3]=c) cmd arg=1\necho $(case a in \n    a)\n        echo\n    ;;\nesac)\n\n'

#### multi-line lists inside compound commands
{
  a
  b &
  c
}
## args: --pretty-print script
## stdout-repr: '{ a; b & c; }\n\n'

#### a syntax error stops the printing with status 1
echo ok
fi
echo never
## args: --pretty-print script
## stdout:
echo ok
## stderr:
script: line 2: syntax error near unexpected token `fi'
script: line 2: `fi'
## status: 1

#### empty commands after ! and time, and an empty for list
! ;
time ;
for x in; do echo n; done
## args: --pretty-print script
## stdout-repr: '! \ntime \nfor x in ;\ndo\n    echo n;\ndone\n\n'

#### quoting bytes in words print as themselves
printf 'echo a\001b c\177d\n' > s
"/proc/$$/exe" --pretty-print s | od -An -c | tr -s ' '
## stdout:
 e c h o a 001 b c 177 d \n \n

#### here-document bodies follow the connector that ends their line
printf 'a && b <<EOF & c\nbody\nEOF\n' > s
"/proc/$$/exe" --pretty-print s
## stdout-repr: "a && b <<EOF &\nbody\nEOF\n  c\n\n"
