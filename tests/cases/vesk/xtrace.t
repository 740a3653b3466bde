# The execution trace: PS4 prefix, quoting of words and values, heads of
# compound commands.

#### words are quoted when needed
set -x
echo plain 'a b' '' $'c\td' $'e\002f'
## stdout-repr: 'plain a b  c\td e\x02f\n'
## stderr-repr: "+ echo plain 'a b' '' 'c\td' $'e\\002f'\n"

#### assignments are traced with their values quoted
set -x
x=' a'
y=plain
z=
## stderr:
+ x=' a'
+ y=plain
+ z=

#### heads of for, case, arithmetic and conditional commands
set -x
for i in 1 2; do :; done
case a in a) ;; esac
(( 1 ))
[[ a == b ]]
## stderr:
+ for i in 1 2
+ :
+ for i in 1 2
+ :
+ case a in
+ ((  1  ))
+ [[ a == b ]]
## status: 1

#### the first character of PS4 repeats with the nesting level
PS4='+> '
set -x
echo $(echo in)
## stdout:
in
## stderr:
++> echo in
+> echo in

#### an empty PS4 gives no prefix
PS4=
set -x
echo q
## stdout:
q
## stderr:
echo q

#### VESK_XTRACEFD sends the trace elsewhere
exec 7>trace
VESK_XTRACEFD=7
set -x
echo t
set +x
cat trace
## stdout:
t
+ echo t
+ set +x
