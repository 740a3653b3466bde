# Which lines an interactive shell saves, how a command's lines are joined
# into one entry, and what reaches the history file at exit.  The shell
# reads its commands from a pipe; prompts and warnings go to /dev/null.

#### HISTCONTROL=ignoreboth and HISTIGNORE='&' keep repeats and blank-led lines out
printf '%s\n' 'HISTCONTROL=ignoreboth' 'echo a' 'echo a' ' echo b' \
  "HISTCONTROL= HISTIGNORE='&'" 'echo c' 'echo c' 'history' |
  HISTFILE= "$VESK" --norc -i +m 2>/dev/null
## stdout:
a
a
b
c
c
    1  HISTCONTROL=ignoreboth
    2  echo a
    3  HISTCONTROL= HISTIGNORE='&'
    4  echo c
    5  history

#### a command typed on several lines is one entry
printf '%s\n' 'for i in 1 2' 'do echo $i' 'done' 'if true' '# a comment' 'then :' 'fi' \
  'echo a \' 'b' 'cat <<E' 'x' 'E' 'if true # note' 'then :; fi' \
  'shopt -s lithist' 'for i in 3' 'do :' 'done' 'history' |
  HISTFILE= "$VESK" --norc -i +m 2>/dev/null
## stdout:
1
2
a b
x
    1  for i in 1 2; do echo $i; done
    2  if true; then :; fi
    3  echo a b
    4  cat <<E
x
E

    5  if true # note
then :; fi
    6  shopt -s lithist
    7  for i in 3
do :
done
    8  history

#### history expansion skips brackets, indirection and $!
printf '%s\n' 'x=y y=v' 'echo a' 'echo !! [!a] ${!x} $! x' 'echo "!!" '"'"'!!'"'" 'echo !?ech?:1' |
  HISTFILE= "$VESK" --norc -i +m 2>/dev/null
## stdout:
a
echo a [!a] v x
echo echo a [!a] v  x !!
echo echo a [!a] v  x

#### at exit the new lines are appended, or the list rewritten when some were dropped
printf 'old1\n' > keep
printf 'old1\nold2\nold3\n' > drop
printf '%s\n' 'echo a >/dev/null' | HISTFILE=keep "$VESK" --norc -i +m 2>/dev/null
printf '%s\n' 'echo a' 'echo b' 'echo c' | HISTSIZE=2 HISTFILESIZE=10 HISTFILE=drop "$VESK" --norc -i +m 2>/dev/null >/dev/null
cat keep drop
## stdout:
old1
echo a >/dev/null
echo b
echo c

#### HISTFILESIZE truncates the file at start-up; HISTTIMEFORMAT adds timestamp lines
printf 'l1\nl2\nl3\nl4\n' > h
printf '%s\n' 'history' | HISTFILESIZE=2 HISTFILE=h "$VESK" --norc -i +m 2>/dev/null
printf '%s\n' 'echo x >/dev/null' | HISTTIMEFORMAT=%s HISTFILE=t "$VESK" --norc -i +m 2>/dev/null
sed 's/^#[0-9][0-9]*$/#TIME/' t
## stdout:
    1  l3
    2  l4
    3  history
#TIME
echo x >/dev/null
