# complete and compopt: defining, printing and removing completion
# compspecs, and changing their options; at the end, completion in the
# editor on a pseudo-terminal (the typed lines are echoed first, then the
# prompt "$", the edited line and what the commands print; each rc file
# ends by waiting for the typed keys, so that the terminal echoes them all
# before the editor owns it).

#### complete without arguments and complete -p list every compspec
complete -W 'one two' x
complete
complete -p
echo status $?
## stdout:
complete -W 'one two' x
complete -W 'one two' x
status 0

#### the listing can be read back
complete -o nospace -F _f -X '!*.c' -P 'p ' a b
saved=$(complete -p a)
complete -r
eval "$saved"
complete -p a
complete -p b; echo $?
## stdout:
complete -o nospace -P 'p ' -X '!*.c' -F _f a
1
## stderr:
script: line 6: complete: b: no completion specification

#### one compspec shared by several names
complete -F f a b
complete -p a
complete -p b
complete -W x b
complete -p a b
## stdout:
complete -F f a
complete -F f b
complete -F f a
complete -W 'x' b

#### items print in table order
complete -o filenames -A hostname -f x
complete -A variable -A arrayvar -o plusdirs -o default -u -b -c y
complete -p x y
## stdout:
complete -o filenames -f -A hostname x
complete -o default -o plusdirs -b -c -u -v -A arrayvar y

#### arguments print in a fixed order, quoted
complete -F fn -C 'cmd arg' -X '*.o' -S / -P pre -W "it's" -G '*.[ch]' x
complete -p x
complete -F 'a$b' y
complete -F '' z
complete -p y z
## stdout:
complete -G '*.[ch]' -W 'it'\''s' -P 'pre' -S '/' -X '*.o' -C 'cmd arg' -F fn x
complete -F 'a$b' y
complete -F '' z

#### command names are printed so they read back
complete -W w '' 'a b' 'c;d' plain
complete -p '' 'a b' 'c;d' plain
## stdout:
complete -W 'w' ''
complete -W 'w' 'a b'
complete -W 'w' 'c;d'
complete -W 'w' plain

#### a name without options stores an empty compspec
complete foo
complete -p foo
## stdout:
complete foo

#### -D, -E and -I name the special compspecs
complete -D -F dflt
complete -E -W empty
complete -I -A command
complete -p -D
complete -p -E
complete -p -I
complete -p -D ignored; echo $?
complete -r -E
complete -p -E; echo $?
## stdout:
complete -F dflt -D
complete -W 'empty' -E
complete -c -I
complete -F dflt -D
0
1
## stderr:
script: line 9: complete: _EmptycmD_: no completion specification

#### -r removes named or all compspecs
complete -W x a b c
complete -r a
complete -p a; echo $?
complete -r a; echo $?
complete -r
complete -p; echo $?
## stdout:
1
1
0
## stderr:
script: line 3: complete: a: no completion specification
script: line 4: complete: a: no completion specification

#### -p wins over -r
complete -W x a
complete -p -r a
complete -p a
## stdout:
complete -W 'x' a
complete -W 'x' a

#### option errors stop before anything changes
complete -W old x
complete -F 'f;g' x; echo $?
complete -F 'f g' -W new x; echo $?
complete -A nosuch x; echo $?
complete -o nosuch x; echo $?
complete -o nospace; echo $?
complete -z x; echo $?
complete -W; echo $?
complete -p x
## stdout:
2
2
2
2
2
2
2
complete -W 'old' x
## stderr:
script: line 2: complete: `f;g': not a valid identifier
script: line 3: complete: `f g': not a valid identifier
script: line 4: complete: nosuch: invalid action name
script: line 5: complete: nosuch: invalid option name
complete: usage: complete [-abcdefgjksuv] [-pr] [-DEI] [-o option] [-A action] [-G globpat] [-W wordlist] [-F function] [-C command] [-X filterpat] [-P prefix] [-S suffix] [name ...]
script: line 7: complete: -z: invalid option
complete: usage: complete [-abcdefgjksuv] [-pr] [-DEI] [-o option] [-A action] [-G globpat] [-W wordlist] [-F function] [-C command] [-X filterpat] [-P prefix] [-S suffix] [name ...]
script: line 8: complete: -W: option requires an argument
complete: usage: complete [-abcdefgjksuv] [-pr] [-DEI] [-o option] [-A action] [-G globpat] [-W wordlist] [-F function] [-C command] [-X filterpat] [-P prefix] [-S suffix] [name ...]

#### in POSIX mode a function name must be an identifier
set -o posix
complete -F 1abc x; echo $?
complete -F _ok x; echo $?
## stdout:
2
0
## stderr:
script: line 2: `1abc': not a valid identifier

#### compopt outside a completion function
compopt -o nospace; echo $?
compopt; echo $?
## stdout:
1
1
## stderr:
script: line 1: compopt: not currently executing completion function
script: line 2: compopt: not currently executing completion function

#### compopt prints and changes a stored compspec
complete -o nospace -F f x y
compopt x
compopt -o filenames +o nospace x
compopt y
complete -p x
compopt -o nosort -D 2>/dev/null; echo $?
complete -D -W w
compopt -o nosort -D other; compopt -D
## stdout:
compopt +o veskdefault +o default +o dirnames +o filenames +o noquote +o nosort -o nospace +o plusdirs x
compopt +o veskdefault +o default +o dirnames -o filenames +o noquote +o nosort +o nospace +o plusdirs y
complete -o filenames -F f x
1
compopt +o veskdefault +o default +o dirnames +o filenames +o noquote -o nosort +o nospace +o plusdirs -D

#### compopt errors
complete -W w x
compopt nosuch x; echo $?
compopt -o bogus x; echo $?
compopt -q x; echo $?
compopt -o; echo $?
## stdout:
compopt +o veskdefault +o default +o dirnames +o filenames +o noquote +o nosort +o nospace +o plusdirs x
1
2
2
2
## stderr:
script: line 2: compopt: nosuch: no completion specification
script: line 3: compopt: bogus: invalid option name
script: line 4: compopt: -q: invalid option
compopt: usage: compopt [-o|+o option] [-DEI] [name ...]
script: line 5: compopt: -o: option requires an argument
compopt: usage: compopt [-o|+o option] [-DEI] [name ...]

#### --help answers with the synopsis
complete --help >/dev/null; echo $?
compgen --help | head -1
compopt --help >/dev/null; echo $?
## stdout:
2
compgen: compgen [-abcdefgjksuv] [-o option] [-A action] [-G globpat] [-W wordlist] [-F function] [-C command] [-X filterpat] [-P prefix] [-S suffix] [word]
2

#### the editor completes with a word list, a function and the default compspec
## pty: 24x80
## args: --rcfile rc --noprofile -i
## env: PS1=$
## file: rc
show() { printf '<%s>' "$@"; echo; }
complete -W 'alpha beta gamma' show
_f() { COMPREPLY=("$2-w${#COMP_WORDS[@]}c${COMP_CWORD}p${COMP_POINT}"); printf '%s|' "$1" "$2" "$3" "$COMP_LINE" "${COMP_WORDS[@]}" >> log; echo >> log; }
complete -F _f ff
_d() { complete -W 'new' "$1"; return 124; }
complete -D -F _d
python3 -c 'import select; select.select([0], [], [], 10)'
## stdin:
show b<tab>
ff ab cd<tab>
zz n<tab>
cat log
exit 0
## stdout-repr: 'show b\t\nff ab cd\t\nzz n\t\ncat log\nexit 0\n$show beta \n<beta>\n$ff ab cd-w3c2p8 \nvesk: ff: command not found\n$zz new \nvesk: zz: command not found\n$cat log\nff|cd|ab|ff ab cd|ff|ab|cd|\n$exit 0\nexit\n'

#### progcomp_alias completes an alias with its command's compspec
## pty: 24x80
## args: --rcfile rc --noprofile -i
## env: PS1=$
## file: rc
show() { printf '<%s>' "$@"; echo; }
_s() { COMPREPLY=("$COMP_LINE"); }
complete -F _s show
shopt -s progcomp_alias
alias s2='show -x'
alias self='self -q'
python3 -c 'import select; select.select([0], [], [], 10)'
## stdin:
s2 <tab>
self zz<tab>
exit 0
## stdout-repr: 's2 \t\nself zz\t\nexit 0\n$s2 show -x  \n<-x><show><-x>\n$self zz\x07\nvesk: self: command not found\n$exit 0\nexit\n'

#### a function that keeps asking for a retry is stopped
## pty: 24x80
## args: --rcfile rc --noprofile -i
## env: PS1=$
## file: rc
_loop() { complete -F _loop "$1"; return 124; }
complete -F _loop lp
python3 -c 'import select; select.select([0], [], [], 10)'
## stdin:
lp x<tab>
exit 0
## stdout-repr: 'lp x\t\nexit 0\n$lp xvesk: warning: programmable_completion: lp: possible retry loop\n\x07\nvesk: lp: command not found\n$exit 0\nexit\n'

#### compopt in a function changes and prints only the running completion; a command's arguments
## pty: 24x80
## args: --rcfile rc --noprofile -i
## env: PS1=$
## file: rc
show() { printf '<%s>' "$@"; echo; }
_n() { compopt -o nospace; COMPREPLY=(word); }
complete -F _n show
_c() { echo "$2:$3:${COMP_WORDS-unset}:$COMP_LINE:$COMP_POINT"; }
complete -C _c cmd
cmd() { printf '<%s>' "$@"; echo; }
_p() { compopt >out; COMPREPLY=(pp); }
complete -o plusdirs -F _p pc
pc() { cat out; }
python3 -c 'import select; select.select([0], [], [], 10)'
## stdin:
show w<tab>X
complete -p show
cmd a b<tab>
pc p<tab>
exit 0
## stdout-repr: 'show w\tX\ncomplete -p show\ncmd a b\t\npc p\t\nexit 0\n$show wordX\n<wordX>\n$complete -p show\ncomplete -F _n show\n$cmd a b:a:unset:cmd a b:7 \n<a><b:a:unset:cmd><a><b:7>\n$pc pp \ncompopt +o veskdefault +o default +o dirnames +o filenames +o noquote +o nosort +o nospace -o plusdirs pc\n$exit 0\nexit\n'

#### the editor uses the empty-line and initial-word compspecs
## pty: 24x80
## args: --rcfile rc --noprofile -i
## env: PS1=$
## file: rc
complete -E -W 'echo'
complete -I -W 'printf'
python3 -c 'import select; select.select([0], [], [], 10)'
## stdin:
<tab> E
pri<tab> I
exit 0
## stdout-repr: '\t E\npri\t I\nexit 0\n$echo  E\nE\n$printf  I\nI$exit 0\nexit\n'

#### the options of a compspec reach the editor
## pty: 24x80
## args: --rcfile rc --noprofile -i
## env: PS1=$
## file: rc
mkdir dd
show() { printf '<%s>' "$@"; echo; }
complete -o filenames -W 'dd' s1
complete -W 'dd' s2
complete -o filenames -W '"a b"' s3
complete -o filenames -o noquote -W '"a b"' s4
alias s1=show s2=show s3=show s4=show
python3 -c 'import select; select.select([0], [], [], 10)'
## stdin:
s1 d<tab>
s2 d<tab>
s3 a<tab>
s4 a<tab>
exit 0
## stdout-repr: 's1 d\t\ns2 d\t\ns3 a\t\ns4 a\t\nexit 0\n$s1 dd/\n<dd/>\n$s2 dd \n<dd>\n$s3 a\\ b \n<a b>\n$s4 a b \n<a><b>\n$exit 0\nexit\n'
