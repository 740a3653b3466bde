# The shell's own tilde prefixes: ~+, ~-, ~N and the assignment forms.
#### ~+ is $PWD and ~- is $OLDPWD
mkdir -p a b
cd a; cd ../b
[ ~+ = "$PWD" ] && echo plus
[ ~- = "$OLDPWD" ] && echo minus
## stdout:
plus
minus
#### ~N, ~+N and ~-N name directory-stack entries
mkdir -p d1 d2
cd d1
pushd ../d2 >/dev/null
[ ~1 = "$(dirs -l +1)" ] && echo one
[ ~+0 = "$PWD" ] && echo plus-zero
[ ~-0 = "$(dirs -l -0)" ] && echo minus-zero
echo ~9
## stdout:
one
plus-zero
minus-zero
~9
#### a tilde after = or : in an assignment is expanded
x=a:~+
[ "$x" = "a:$PWD" ] && echo colon
y=~-
[ "$y" = "~-" ] || [ "$y" = "$OLDPWD" ] && echo equals
## stdout:
colon
equals
#### quoted or unknown tilde words stay
echo "~+" ~+x '~-'
## stdout: ~+ ~+x ~-
