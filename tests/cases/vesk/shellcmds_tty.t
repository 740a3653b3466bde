# The shell's own editing commands in an interactive shell on a
# pseudo-terminal.  Key bindings come from the rc file; the keys are typed
# before the editor takes the terminal, so the terminal echoes them once as
# typed (control keys as ^X), then the editor shows each line after the
# prompt "$" as it is edited (moving back with backspaces), and the command
# runs.  Control keys the terminal itself acts on while the keys wait
# (C-d, C-v, ...) are avoided by binding other keys.  The rc file waits
# until the typed keys have arrived, so that the terminal has echoed them.

#### bind -x: the command sees the line, point and mark and runs once
## pty: 24x80
## args: --rcfile rc -i
## env: PS1=$
## file: rc
bind -x '"\C-xb": echo "[$ZELKOR_LINE|$ZELKOR_POINT|$ZELKOR_MARK]"; n=$((n+1))'
python3 -c 'import select; select.select([0], [], [], 10)'
## stdin:
echo ab<c-b><c-x>b<cr>
echo $n
exit
## stdout:
echo ab^B^Xb

echo $n
exit
$echo ab
[echo ab|6|0]
$echo ab
ab
$
$echo $n
1
$exit
exit

#### bind -x: a new ZELKOR_LINE replaces the line, a point past its end goes to the end
## pty: 24x80
## args: --rcfile rc -i
## env: PS1=$
## file: rc
bind -x '"\C-xa": ZELKOR_LINE="echo changed"; ZELKOR_POINT=100'
python3 -c 'import select; select.select([0], [], [], 10)'
## stdin:
<c-x>a X<cr>
exit
## stdout:
^Xa X

exit
$
$echo changed X
changed X
$
$exit
exit


#### bind -x: point and mark count characters, not bytes
## pty: 24x80
## args: --rcfile rc -i
## env: PS1=$ LC_ALL=C.UTF-8
## file: rc
bind -x '"\C-xb": echo "[$ZELKOR_POINT]"; ZELKOR_POINT=6'
python3 -c 'import select; select.select([0], [], [], 10)'
## stdin:
echo éé<c-x>bX<cr>
exit
## stdout-repr: 'echo éé^XbX\n\nexit\n$echo éé\n[7]\n$echo éé\x08Xé\x08\néXé\n$\n$exit\nexit\n'


#### bind -x: a numeric argument reaches the command as ZELKOR_ARGUMENT
## pty: 24x80
## args: --rcfile rc -i
## env: PS1=$
## file: rc
bind -x '"\C-xb": echo "[${ZELKOR_ARGUMENT-none}]"'
python3 -c 'import select; select.select([0], [], [], 10)'
## stdin:
<esc>3<c-x>b<c-x>b<cr>
exit
## stdout-repr: '^[3^Xb^Xb\n\nexit\n$\r(arg: 3) \r         \r\n[3]\n\n[none]\n\n$\n$exit\nexit\n'


#### bind -x in vi mode binds in the current map, -m in another
## pty: 24x80
## args: --rcfile rc -i
## env: PS1=$
## file: rc
set -o vi
bind -x '"\C-xb": echo "vi:$ZELKOR_LINE"'
bind -m vi-command -x '"K": ZELKOR_LINE="echo K"'
python3 -c 'import select; select.select([0], [], [], 10)'
## stdin:
ab<c-x>b<esc>K<cr>
exit
## stdout-repr: 'ab^Xb^[K\n\nexit\n$ab\nvi:ab\n$ab\x08\n$echo K\r$e\nK\n$\n$exit\nexit\n'

#### magic-space expands a history designator and inserts a blank
## pty: 24x80
## args: --rcfile rc -i
## env: PS1=$
## file: rc
bind '" ": magic-space'
python3 -c 'import select; select.select([0], [], [], 10)'
## stdin:
echo one
!! two<cr>
exit
## stdout:
echo one
!! two

exit
$echo one
one
$!!echo one two
one two
$
$exit
exit


#### with histverify an expanded line comes back into the editor
## pty: 24x80
## args: --rcfile rc -i
## env: PS1=$
## file: rc
shopt -s histverify
python3 -c 'import select; select.select([0], [], [], 10)'
## stdin:
echo one
!! two
X<cr>
exit
## stdout:
echo one
!! two
X

exit
$echo one
one
$!! two
$echo one twoX
one twoX
$
$exit
exit

#### history-expand-line reports a failed expansion and keeps the line
## pty: 24x80
## args: --rcfile rc -i
## env: PS1=$
## file: rc
python3 -c 'import select; select.select([0], [], [], 10)'
## stdin:
echo !nosuch<esc>^<c-a><c-k><cr>
exit
## stdout-repr: 'echo !nosuch^[^^A^K\n\nexit\n$echo !nosuch\nvesk: !nosuch: event not found\n$echo !nosuch\r$            \r$\n$\n$exit\nexit\n'

#### shell-forward-word moves over a quoted string as one word
## pty: 24x80
## args: --rcfile rc -i
## env: PS1=$
## file: rc
python3 -c 'import select; select.select([0], [], [], 10)'
## stdin:
echo "a b" c<c-a><esc><c-f><esc><c-f>X<cr>
exit
## stdout-repr: 'echo "a b" c^A^[^F^[^FX\n\nexit\n$echo "a b" c\r$echo "a b"X c\x08\x08\na bX c\n$\n$exit\nexit\n'

#### shell-expand-line and alias-expand-line
## pty: 24x80
## args: --rcfile rc -i
## env: PS1=$ V=val
## file: rc
alias ll='echo listed'
bind '"\C-xq": alias-expand-line'
python3 -c 'import select; select.select([0], [], [], 10)'
## stdin:
echo $V<esc><c-e><cr>
ll<c-x>q<cr>
exit
## stdout:
echo $V^[^E

ll^Xq

exit
$echo $Vval
val
$
$llecho listed
listed
$
$exit
exit

#### shell-kill-word and yank, shell-transpose-words
## pty: 24x80
## args: --rcfile rc -i
## env: PS1=$
## file: rc
bind '"\C-xd": shell-kill-word'
python3 -c 'import select; select.select([0], [], [], 10)'
## stdin:
echo 'a b' c<esc><c-b><esc><c-b><c-x>d<c-e> <c-y><cr>
echo x "y z"<esc><c-t><cr>
exit
## stdout-repr: 'echo \'a b\' c^[^B^[^B^Xd^E ^Y\n\necho x "y z"^[^T\n\nexit\n$echo \'a b\' c\x08\x08\x08\x08\x08\x08\x08 c     \x08\x08\x08\x08\x08\x08\x08 c \'a b\'\nc a b\n$\n$echo x "y z"\x07\x08\x08\x08\x08\x08\x08\x08"y z" x\ny z x\n$\n$exit\nexit\n'

#### spell-correct-word fixes a directory name
## pty: 24x80
## args: --rcfile rc -i
## env: PS1=$
## file: rc
mkdir lib
python3 -c 'import select; select.select([0], [], [], 10)'
## stdin:
cd lbi<c-x>s<cr>
echo ${PWD##*/}
exit
## stdout:
cd lbi^Xs

echo ${PWD##*/}
exit
$cd lbiib
$
$echo ${PWD##*/}
lib
$exit
exit

#### edit-and-execute-command runs the edited line through fc
## pty: 24x80
## args: --rcfile rc -i
## env: PS1=$
## file: rc
EDITOR='sed -i s/one/two/'
python3 -c 'import select; select.select([0], [], [], 10)'
## stdin:
echo one<c-x><c-e>
fc -l -2
exit
## stdout:
echo one^X^E
fc -l -2
exit
$echo one
echo two
two
$
$fc -l -2
1	 echo one
2	 echo two
$exit
exit

#### POSIX mode: vi's v edits with vi, and TAB in insert mode inserts itself until posix is off
## pty: 24x80
## args: --rcfile rc -i
## env: PS1=$
## file: rc
chmod +x vi; PATH=$PWD:$PATH; EDITOR=false; set -o vi; set -o posix
q() { bind -m vi-insert -q complete; }
python3 -c 'import select; select.select([0], [], [], 10)'
## file: vi
#!/bin/sh
sed -i s/one/three/ "$1"
## stdin:
echo one<esc>v
q
set +o posix
q
exit
## stdout:
echo one^[v
q
set +o posix
q
exit
$echo one
echo three
three
$
$q
complete is not bound to any keys.
$set +o posix
$q
complete can be invoked via "\C-i".
$exit
exit

#### vi @: the alias _ and the key is typed as keys
## pty: 24x80
## args: --rcfile rc -i
## env: PS1=$
## file: rc
set -o vi; alias _q='A done'
python3 -c 'import select; select.select([0], [], [], 10)'
## stdin:
echo start<esc>@q<cr>
exit
## stdout:
echo start^[@q

exit
$echo startt done
start done
$
$exit
exit
#### a trap runs while the editor waits for a key
# The signal comes once the editor has put the terminal out of line mode
# (and has had a moment to install its handlers).
## pty: 24x80
## args: --rcfile rc -i
## env: PS1=$
## file: rc
trap 'echo got; exit 3' USR1
{ python3 -c 'import os, signal, termios, time
while termios.tcgetattr(1)[3] & termios.ICANON: time.sleep(0.01)
time.sleep(0.2)
os.kill(os.getppid(), signal.SIGUSR1)' & } 2>/dev/null
## stdout-repr: '$got\n'
## status: 3
