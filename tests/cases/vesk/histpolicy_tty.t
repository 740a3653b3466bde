# The history policy with the line editor on a pseudo-terminal.  The keys
# are typed while PROMPT_COMMAND holds the first prompt back, so the
# terminal echoes them once as typed; then the editor shows each line after
# the prompt "$" and the command runs.

#### histverify puts the expansion back into the editor instead of running it
## pty: 24x80
## args: --norc --noprofile -i
## env: PS1=$ HISTFILE=/dev/null PROMPT_COMMAND='sleep 0.5; unset PROMPT_COMMAND'
## stdin:
shopt -s histverify<cr>echo one<cr>!!<cr> two<cr>exit
## stdout:
shopt -s histverify
echo one
!!
 two
exit
$shopt -s histverify
$echo one
one
$!!
$echo one two
one two
$exit
exit

#### histreedit gives a failed expansion back as typed
## pty: 24x80
## args: --norc --noprofile -i
## env: PS1=$ HISTFILE=/dev/null PROMPT_COMMAND='sleep 0.5; unset PROMPT_COMMAND'
## stdin:
shopt -s histreedit<cr>echo !nosuch<cr><c-a><c-k>echo fixed<cr>exit
## stdout-repr: 'shopt -s histreedit\necho !nosuch\n^A^Kecho fixed\nexit\n$shopt -s histreedit\n$echo !nosuch\nvesk: !nosuch: event not found\n$echo !nosuch\r$            \r$echo fixed\nfixed\n$exit\nexit\n'
