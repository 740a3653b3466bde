# The line editor of an interactive shell on a pseudo-terminal: the init
# file's conditionals, bindings and variables, and keys typed at the prompt.
# The keys are typed while PROMPT_COMMAND holds the first prompt back, so
# the terminal echoes them once as typed; then the editor shows each line as
# edited after the prompt "$", and the command runs.

#### init-file conditionals choose the bindings that apply
## pty: 24x80
## args: --norc --noprofile -i
## env: PS1=$ PROMPT_COMMAND='sleep 0.5; unset PROMPT_COMMAND'
## file: .inputrc
$if Vesk
"\C-xa": "echo app"
$else
"\C-xa": "echo other"
$endif
$if mode=vi
"\C-xb": "echo vi"
$else
$if version >= 8.1
"\C-xb": "echo new"
$else
"\C-xb": "echo old"
$endif
$endif
$if keyseq-timeout == 500
"\C-xc": "echo timeout"
$endif
## stdin:
<c-x>a<cr><c-x>b<cr><c-x>c<cr>exit
## stdout-repr: '^Xa\n^Xb\n^Xc\nexit\n$echo app\napp\n$echo new\nnew\n$echo timeout\ntimeout\n$exit\nexit\n'

#### errors in the init file name the file and line and reading goes on
## pty: 24x80
## args: --norc --noprofile -i
## env: PS1=$ PROMPT_COMMAND='sleep 0.5; unset PROMPT_COMMAND' INPUTRC=rc
## file: rc
set bell-style loud
$if version ~ 8
$endif
"\C-xa": "echo still read"
## stdin:
<c-x>a<cr>exit
## stdout-repr: "^Xa\nexit\nzelkor: rc: line 1: bell-style: could not set value to `loud'\nzelkor: rc: line 2: comparison operator expected, found `~ 8'\n$echo still read\nstill read\n$exit\nexit\n"

#### Meta-Control key names, macros and bind -v on a terminal
## pty: 24x80
## args: --norc --noprofile -i
## env: PS1=$ PROMPT_COMMAND='sleep 0.5; unset PROMPT_COMMAND'
## file: .inputrc
Meta-Control-e: "echo meta"
## stdin:
<esc><c-e><cr>bind -v | grep -E 'keyseq-timeout|editing-mode'<cr>exit
## stdout-repr: "^[^E\nbind -v | grep -E 'keyseq-timeout|editing-mode'\nexit\n$echo meta\nmeta\n$bind -v | grep -E 'keyseq-timeout|editing-mode'\nset editing-mode plome\nset keyseq-timeout 500\n$exit\nexit\n"
