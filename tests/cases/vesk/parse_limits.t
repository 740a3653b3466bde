# Large and deeply nested input parses without a crash.

#### 2000 nested subshells parse and print
awk 'BEGIN { for (i = 0; i < 2000; i++) printf "( "; printf "echo deep"; for (i = 0; i < 2000; i++) printf " )"; print "" }' > deep.sh
"/proc/$$/exe" -n deep.sh; echo "status $?"
"/proc/$$/exe" --pretty-print deep.sh | wc -c
## stdout:
status 0
8011

#### 2000 nested brace groups run
awk 'BEGIN { for (i = 0; i < 2000; i++) printf "{ "; printf "echo deep"; for (i = 0; i < 2000; i++) printf "; }"; print "" }' > deep.sh
. ./deep.sh
## stdout:
deep

#### nesting beyond the limit is a syntax error, not a crash
awk 'BEGIN { for (i = 0; i < 5000; i++) printf "( "; printf "echo deep"; for (i = 0; i < 5000; i++) printf " )"; print "" }' > deep.sh
"/proc/$$/exe" -n deep.sh 2>/dev/null; echo "status $?"
## stdout:
status 2

#### deeply nested command substitutions beyond the limit
awk 'BEGIN { for (i = 0; i < 3000; i++) printf "echo \"$( "; printf "echo"; for (i = 0; i < 3000; i++) printf " )\""; print "" }' > deep.sh
"/proc/$$/exe" -n deep.sh 2>err; echo "status $?"; sort -u err
## stdout:
status 2
deep.sh: line 1: syntax error: nesting too deep

#### a 1 MB one-line command
awk 'BEGIN { for (i = 0; i < 100000; i++) printf "x=%d; ", i; print "echo $x" }' > long.sh
"/proc/$$/exe" -n long.sh; echo "status $?"
"/proc/$$/exe" --pretty-print long.sh | wc -c
## stdout:
status 0
888899

#### a 100,000-line script
awk 'BEGIN { for (i = 0; i < 100000; i++) print ": line " i; print "echo end $LINENO" }' > many.sh
"/proc/$$/exe" many.sh
## stdout:
end 100001

#### a long && list and a long pipeline
awk 'BEGIN { for (i = 0; i < 20000; i++) printf "true && "; print "echo and" }' > and.sh
"/proc/$$/exe" -n and.sh && "/proc/$$/exe" --pretty-print and.sh | wc -c
awk 'BEGIN { printf "echo pipe"; for (i = 0; i < 200; i++) printf " | cat"; print "" }' > pipe.sh
"/proc/$$/exe" pipe.sh
## stdout:
160010
pipe

#### a word longer than any buffer
awk 'BEGIN { printf "x="; for (i = 0; i < 200000; i++) printf "a"; print ""; print "echo ${#x}" }' > word.sh
"/proc/$$/exe" word.sh
## stdout:
200000
