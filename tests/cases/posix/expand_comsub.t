# Command substitution.
#### trailing newlines are removed, inner ones kept
x=$(printf 'a\n\nb\n\n\n')
argv "$x"
argv "$(printf 'a\n\n')"
## stdout:
[a

b]
[a]
#### nested and backquoted substitutions
argv "$(echo "$(echo "$(echo deep)")")"
argv `echo back`
argv "`echo 'q  r'`"
argv $(echo $(echo $(echo $(echo $(echo five)))))
## stdout:
[deep]
[back]
[q  r]
[five]
#### backslashes inside backquotes
argv `echo '\$x'`
## stdout:
[$x]
#### the exit status of the substitution is kept
x=$(exit 3)
echo $?
x=$(false) || echo failed
## stdout:
3
failed
#### a closing parenthesis inside quotes and case patterns
argv "$(echo ")")"
argv $(case a in a) echo matched;; esac)
## stdout:
[)]
[matched]
#### substitution output is not re-expanded
set -f
x='$HOME'
argv $(echo '$x' '*')
## stdout:
[$x][*]
#### variables set in the substitution stay there
x=1
y=$(x=2; echo $x)
echo $x $y
## stdout:
1 2
