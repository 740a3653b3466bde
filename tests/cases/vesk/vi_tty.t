# vi editing in an interactive shell on a pseudo-terminal.  The keys are
# typed while PROMPT_COMMAND holds the first prompt back, so the terminal
# echoes them once as typed (ESC as ^[); then the editor shows each line as
# edited after the prompt "$", and the command runs.  Keys the terminal
# itself would act on while it echoes (C-r, C-w, C-u) are bound elsewhere in
# an init file.

#### cw changes a word, dw and . delete words
## pty: 24x80
## args: --norc --noprofile -o vi -i
## env: PS1=$ PROMPT_COMMAND='sleep 0.5; unset PROMPT_COMMAND'
## stdin:
echo one two<esc>0wcwXY<esc><cr>echo a b c d<esc>0wdw.<cr>exit
## stdout-repr: 'echo one two^[0wcwXY^[\necho a b c d^[0wdw.\nexit\n$echo one two\x08\r$echo  two   \x08\x08\x08\x08\x08\x08\x08XY two\x08\x08\x08\x08\x08\nXY two\n$echo a b c d\x08\r$echo b c d  \x08\x08\x08\x08\x08\x08\x08c d  \x08\x08\x08\x08\x08\nc d\n$exit\nexit\n'

#### k recalls a line in command mode, / searches for one
## pty: 24x80
## args: --norc --noprofile -o vi -i
## env: PS1=$ PROMPT_COMMAND='sleep 0.5; unset PROMPT_COMMAND'
## stdin:
echo alpha<cr>echo beta<cr><esc>k$x<cr><esc>/alp<cr>wcwgamma<esc><cr>exit
## stdout-repr: 'echo alpha\necho beta\n^[k$x\n^[/alp\nwcwgamma^[\nexit\n$echo alpha\nalpha\n$echo beta\nbeta\n$echo beta\r$echo bet \x08\x08\nbet\n$/alp\r$alp \x08\r$echo alpha\r$echo      \x08\x08\x08\x08\x08gamma\x08\ngamma\n$exit\nexit\n'

#### set -o vi switches an interactive shell to vi editing
## pty: 24x80
## args: --norc --noprofile -i
## env: PS1=$ PROMPT_COMMAND='sleep 0.5; unset PROMPT_COMMAND'
## stdin:
set -o vi<cr>echo abc<esc>0dwiecho <esc>A X<esc>u<cr>exit
## stdout-repr: 'set -o vi\necho abc^[0dwiecho ^[A X^[u\nexit\n$set -o vi\n$echo abc\x08\r$abc     \r$echo abc\x08\x08\x08\x08 abc X\x08\x08  \x08\x08\x08\nabc\n$exit\nexit\n'

#### incremental search shows its prompt and the failed prompt
## pty: 24x80
## args: --norc --noprofile -o vi -i
## env: PS1=$ PROMPT_COMMAND='sleep 0.5; unset PROMPT_COMMAND'
## file: .inputrc
set keymap vi-insert
"\C-t": reverse-search-history
## stdin:
echo alpha<cr>echo beta<cr><c-t>alpz<c-g><c-t>alph<c-j><cr>exit
## stdout-repr: "echo alpha\necho beta\n^Talpz^G^Talph\n\nexit\n$echo alpha\nalpha\n$echo beta\nbeta\n$\r(reverse-i-search)`': \x08\x08\x08a': echo beta\x08\x08\x08\x08\x08\x08\x08\x08\x08\x08\x08\x08l': echo alpha\x08\x08\x08\x08\x08\x08\x08\x08\x08\x08\x08\x08\x08p': echo alpha\x08\x08\x08\x08\x08\x07\r(failed reverse-i-search)`alpz': echo alpha\x08\x08\x08\x08\x08\r$                                          \r$\r(reverse-i-search)`': \x08\x08\x08a': echo beta\x08\x08\x08\x08\x08\x08\x08\x08\x08\x08\x08\x08l': echo alpha\x08\x08\x08\x08\x08\x08\x08\x08\x08\x08\x08\x08\x08p': echo alpha\x08\x08\x08\x08\x08\x08\x08\x08\x08\x08\x08\x08\x08h': echo alpha\x08\x08\x08\x08\x08\r$                                   \r$echo alpha\x08\x08\x08\x08\x08\nalpha\n$exit\nexit\n"
