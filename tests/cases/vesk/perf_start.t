# Start-up shortcuts: the blank bytes of the syntax table follow LC_CTYPE
# (a pass is skipped only when the locale name is unchanged); builtin names
# are found through an index made when the program is compiled; the
# editor's keymaps are filled when first used.

#### blanks stay space and tab across locale changes
x=$'a\tb c\nd'
set -- $x; echo $#
LC_ALL=C.UTF-8
set -- $x; echo $#
LC_CTYPE=C
set -- $x; echo $#
unset LC_ALL; LC_CTYPE=C.UTF-8
set -- $x; echo $#
LC_CTYPE=C.UTF-8
eval $'echo\tone  two'
LC_ALL=C
eval $'echo\tthree\t four'
read -r a b <<< $'  x\t y  '
echo "[$a][$b]"
## stdout:
4
4
4
4
one two
three four
[x][y]

#### builtin names, near misses and disabled rows
for n in cd c cdx ec echo echoo [ [[ : true truee enable help; do
  if type -t "$n" >/dev/null 2>&1; then echo "$n $(type -t "$n")"; else echo "$n none"; fi
done
enable -n echo
type -t echo
enable echo
type -t echo
builtin cdx 2>/dev/null; echo $?
command -v printf
## stdout:
cd builtin
c none
cdx none
ec none
echo builtin
echoo none
[ builtin
[[ keyword
: builtin
true builtin
truee none
enable builtin
help builtin
file
builtin
1
printf

#### keymaps are there the first time they are read
bind -p 2>/dev/null | grep -F '"\C-a": beginning-of-line'
bind -m vi-insert -p 2>/dev/null | grep -F '"\C-w": vi-unix-word-rubout'
bind -m vi-command -q vi-delete 2>/dev/null
bind -m plome-meta -p 2>/dev/null | grep -cF ': digit-argument'
## stdout:
"\C-a": beginning-of-line
"\C-w": vi-unix-word-rubout
vi-delete can be invoked via "x".
11
