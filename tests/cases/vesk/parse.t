# Parsing of the extensions: aliases, [[ ]], (( )), |&, {name} redirections,
# $'...', time and ! as empty commands.

#### aliases expand in command position; a value ending in a blank expands the next word
shopt -s expand_aliases
alias say='echo said' all='echo ' word=expanded
say hi
all word
echo word
## stdout:
said hi
expanded
word

#### an alias is not expanded inside its own value
shopt -s expand_aliases
alias ls='ls -d'
alias echo='echo echo'
echo z
## stdout:
echo z

#### [[ ]] with patterns, regular expressions and lone operands
[[ abc == a* ]] && echo pattern
[[ abc =~ ^a(b|x)c$ ]] && echo regex
[[ x ]] && echo lone
[[ ! -z x && ( a < b ) ]] && echo grouped
[[ -n '' ]] || echo empty
## stdout:
pattern
regex
lone
grouped
empty

#### (( )) is arithmetic, ( ( ) ) is two subshells
(( 2 + 3 == 5 )) && echo arith
((echo sub) )
## stdout:
arith
sub

#### |& sends both streams down the pipe
{ echo out; echo err >&2; } |& sort
## stdout:
err
out

#### a braced name before a redirection is a variable redirection
exec {fd}>file
echo "fd is ${fd}" >&$fd
exec {fd}>&-
cat file
echo {x}>f2
cat f2
## stdout-repr: 'fd is 10\n'
## skip: the first descriptor chosen depends on the redirection code

#### $'...' decodes escapes, $"..." is a plain string
echo $'a\tb' $"c d"
## stdout-repr: 'a\tb c d\n'

#### time and ! alone are empty commands
time
! ;
echo "status $?"
## stdout:
status 1
## stderr-repr: '\nreal\t0m0.000s\nuser\t0m0.000s\nsys\t0m0.000s\n'
## skip: timing output varies

#### ! and time before a pipeline
! false | false; echo "status $?"
{ time -p true; } 2>/dev/null
## stdout:
status 0

#### a compound array value is read whole
a=( one "two three" [5]=five )
echo "${#a[@]} ${a[1]} ${a[5]}"
## stdout:
3 two three five

#### arguments of declaration builtins may be assignments
declare x=(1 2) y=3
echo "${x[1]} $y"
## stdout:
2 3

#### an interactive shell reads on after a syntax error and prompts with PS2
printf 'fi; echo no\necho "status $?"\nif true; then\necho in\nfi\n' |
  PS1='P1 ' PS2='P2 ' "/proc/$$/exe" -i 2>&1 | grep -v 'job control\|terminal process'
## stdout:
P1 fi; echo no
exe: syntax error near unexpected token `fi'
P1 echo "status $?"
status 2
P1 if true; then
P2 echo in
P2 fi
in
P1 exit

#### compound values handed over as strings are split by the parser
declare -a "b=(1 \"2 3\" 4)"; echo ${#b[@]} "${b[1]}"
declare -A "c=([k]=v [j]=w)"; echo ${c[j]}
declare -a "d=(x ; y)"; echo not reached
echo "status $?"
## stdout:
3 2 3
w
status 1
## stderr:
script: array assign: line 3: syntax error near unexpected token `;'
script: array assign: line 3: `x ; y'
