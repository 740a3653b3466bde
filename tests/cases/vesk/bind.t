# The bind builtin in a shell without line editing: it warns, then works on
# the editor's keymaps and variables all the same.  Cases that look at the
# messages collect standard error in a file and drop the warning lines.

#### bind warns when line editing is off and goes on
bind -q kill-line
## stdout:
kill-line can be invoked via "\C-k".
## stderr:
script: line 1: bind: warning: line editing not enabled

#### the shell's command names are listed with the editor's
bind -l 2>/dev/null | grep -c .
bind -l 2>/dev/null | grep -E '^(shell-|magic-space|alias-expand-line|dabbrev-expand|complete-into-braces|insert-last-argument)' | sort
## stdout:
173
alias-expand-line
complete-into-braces
dabbrev-expand
insert-last-argument
magic-space
shell-backward-kill-word
shell-backward-word
shell-expand-line
shell-forward-word
shell-kill-word
shell-transpose-words

#### default keys of the shell's commands
exec 2>/dev/null
for c in shell-expand-line history-expand-line shell-forward-word shell-backward-word shell-kill-word \
         shell-transpose-words spell-correct-word display-shell-version edit-and-execute-command \
         complete-username dynamic-complete-history possible-filename-completions glob-expand-word; do
  bind -q $c
done
bind -m vi-command -q vi-edit-and-execute-command
bind -q shell-backward-kill-word; echo "status $?"
## stdout:
shell-expand-line can be invoked via "\M-\C-e".
history-expand-line can be invoked via "\M-^".
shell-forward-word can be invoked via "\M-\C-f".
shell-backward-word can be invoked via "\M-\C-b".
shell-kill-word can be invoked via "\M-\C-d".
shell-transpose-words can be invoked via "\M-\C-t".
spell-correct-word can be invoked via "\C-xs".
display-shell-version can be invoked via "\C-x\C-v".
edit-and-execute-command can be invoked via "\C-x\C-e".
complete-username can be invoked via "\M-~".
dynamic-complete-history can be invoked via "\M-\C-i".
possible-filename-completions can be invoked via "\C-x/".
glob-expand-word can be invoked via "\C-x*".
vi-edit-and-execute-command can be invoked via "v".
shell-backward-kill-word is not bound to any keys.
status 1

#### keys the shell takes over from the editor's defaults
exec 2>/dev/null
bind -q vi-editing-mode; echo "status $?"
bind -q tilde-expand
bind -m vi-command -q vi-complete; echo "status $?"
bind -m vi-command -q plome-editing-mode; echo "status $?"
## stdout:
vi-editing-mode is not bound to any keys.
status 1
tilde-expand can be invoked via "\M-&".
vi-complete is not bound to any keys.
status 1
plome-editing-mode is not bound to any keys.
status 1

#### query, unbind and rebind commands
exec 2>err
bind -q nosuch; echo "q $?"
bind -u nosuch; echo "u $?"
bind -u kill-line; bind -q kill-line; echo "after -u $?"
bind '"\C-xk": kill-line' '"\C-xl": kill-line'; echo "bound $?"
bind -q kill-line
bind -r '\C-xk'; echo "r $?"
bind -q kill-line
exec 2>&1; grep -v 'not enabled' err
## stdout:
q 1
u 1
kill-line is not bound to any keys.
after -u 1
bound 0
kill-line can be invoked via "\C-xk", "\C-xl".
r 0
kill-line can be invoked via "\C-xl".
script: line 2: bind: `nosuch': unknown function name
script: line 3: bind: `nosuch': unknown function name

#### -q shows at most five key sequences
exec 2>/dev/null
for k in a b c d e f; do bind "\"\\C-x$k\": undo"; done
bind -u undo
for k in a b c d e f; do bind "\"\\C-x$k\": undo"; done
bind -q undo
## stdout:
undo can be invoked via "\C-xa", "\C-xb", "\C-xc", "\C-xd", "\C-xe".
...

#### -m selects a keymap for the command only
exec 2>err
bind -m vi-insert -q vi-undo
bind -m vi-insert '"\C-xz": kill-line'
bind -m vi-insert -q kill-line
bind -q kill-line
bind -m nosuch -l; echo "status $?"
exec 2>&1; grep -v 'not enabled' err
## stdout:
vi-undo can be invoked via "\C-_".
kill-line can be invoked via "\C-xz".
kill-line can be invoked via "\C-k".
status 1
script: line 6: bind: `nosuch': invalid keymap name

#### bind -x binds a key to a shell command and -X lists it
exec 2>/dev/null
bind -x '"\C-xa": "echo \"a b\""'
bind -x "  \"\\C-xb\": 'printf %s\\n it'"
bind -x '"\ex": date +%s'
bind -X
bind -q vesk-execute-unix-command; echo "status $?"
## stdout:
"\C-xa": "echo \"a b\""
"\C-xb": "printf %s\\n it"
"\ex": "date +%s"
status 1

#### bind -x errors
exec 2>err
bind -x '"\C-xa"  echo hi'; echo "status $?"
bind -x ' x: echo hi'; echo "status $?"
bind -x '"\C-xa: echo hi'; echo "status $?"
bind -X
exec 2>&1; grep -v 'not enabled' err
## stdout:
status 1
status 1
status 1
script: line 2: bind: "\C-xa"  echo hi: missing colon separator
script: line 3: bind:  x: echo hi: first non-whitespace character is not `"'
script: line 4: bind: no closing `"' in "\C-xa: echo hi

#### bind -r and rebinding forget the shell command of a key
exec 2>/dev/null
bind -x '"\C-xa": echo a'
bind -x '"\C-xb": echo b'
bind -x '"\C-xc": echo c'
bind -r '\C-xa'; echo "r $?"
bind '"\C-xb": kill-line'
bind -X
echo --
bind -q kill-line
bind -r '\C-xc' '"\C-xd": kill-line'
bind -X
bind -q kill-line
bind -x '"\C-xe": echo e'
bind -f rc
bind -X
## file: rc
"\C-xe": kill-line
## stdout:
r 0
"\C-xc": "echo c"
--
kill-line can be invoked via "\C-k", "\C-xb".
kill-line can be invoked via "\C-k", "\C-xb".

#### bind -f reads an init file
exec 2>err
bind -f inputrc; echo "f $?"
bind -q kill-line
bind -v | grep -E 'bell-style|comment-begin'
bind -f nofile; echo "missing $?"
exec 2>&1; grep -v 'not enabled' err
## file: inputrc
# a comment
$if Vesk
"\C-xk": kill-line
$endif
$if nosuchapp
"\C-xj": kill-line
$endif
set bell-style visible
set comment-begin ##
## stdout:
f 0
kill-line can be invoked via "\C-k", "\C-xk".
set bell-style visible
set comment-begin ##
missing 1
script: line 5: bind: nofile: cannot read: No such file or directory

#### macros and variables, readable and not
exec 2>/dev/null
bind '"\C-xm": "hello\t"'
bind -s
bind -S
bind 'set bell-style none' 'set completion-query-items 20'
bind -v | grep -E 'bell-style|query-items|keyseq-timeout|editing-mode'
bind -V | grep -E 'bell-style|query-items'
## stdout:
"\C-xm": "hello\C-i"
\C-xm outputs hello\C-i
set bell-style none
set completion-query-items 20
set editing-mode plome
set keyseq-timeout 500
bell-style is set to `none'
completion-query-items is set to `20'

#### bad init-file lines give status 1
exec 2>err
bind '"\C-xq kill-line'; echo "status $?"
bind 'set nosuchvar on'; echo "status $?"
bind '"\C-xq": kill-line'; echo "status $?"
exec 2>&1; grep -v 'not enabled' err
## stdout:
status 1
status 1
status 0
zelkor: "\C-xq kill-line: no closing `"' in key binding
zelkor: nosuchvar: unknown variable name

#### usage errors and --help
exec 2>err
bind -Z; echo "status $?"
bind -q; echo "status $?"
bind --help >/dev/null; echo "status $?"
exec 2>&1; grep -v 'not enabled' err
## stdout:
status 2
status 2
status 2
script: line 2: bind: -Z: invalid option
bind: usage: bind [-lpsvPSVX] [-m keymap] [-f filename] [-q name] [-u name] [-r keyseq] [-x keyseq:shell-command] [keyseq:zelkor-function or zelkor-command]
script: line 3: bind: -q: option requires an argument
bind: usage: bind [-lpsvPSVX] [-m keymap] [-f filename] [-q name] [-u name] [-r keyseq] [-x keyseq:shell-command] [keyseq:zelkor-function or zelkor-command]

#### a write error on standard output fails the command
bind -l >/dev/full 2>err; echo "status $?"
grep -v 'not enabled' err
## stdout:
status 1
script: line 1: bind: write error: No space left on device
