# compgen: every source of words of a compspec, the
# filters, and the variables a completion function or command sees.  The
# last case runs on a pseudo-terminal (see complete.t).

#### a word list offers the words that begin with the word
compgen -W 'alpha beta gamma' b; echo $?
compgen -W 'alpha beta' z; echo $?
compgen -W 'alpha beta'; echo $?
## stdout:
beta
0
1
alpha
beta
0

#### the word list is split and expanded, the word dequoted
x=ex
compgen -W '$x ${x}tra "a b" c\ d $(echo sub)'
compgen -W 'a\ b ab' 'a\ '
## stdout:
ex
extra
a b
c d
sub
a b

#### without options or arguments compgen prints nothing
compgen; echo $?
compgen word; echo $?
## stdout:
0
0

#### option errors
compgen -A nosuch; echo $?
compgen -o nosuch x; echo $?
compgen -p; echo $?
compgen -r x; echo $?
compgen -D -W x; echo $?
## stdout:
2
2
2
2
2
## stderr:
script: line 1: compgen: nosuch: invalid action name
script: line 2: compgen: nosuch: invalid option name
script: line 3: compgen: -p: invalid option
compgen: usage: compgen [-abcdefgjksuv] [-o option] [-A action] [-G globpat] [-W wordlist] [-F function] [-C command] [-X filterpat] [-P prefix] [-S suffix] [word]
script: line 4: compgen: -r: invalid option
compgen: usage: compgen [-abcdefgjksuv] [-o option] [-A action] [-G globpat] [-W wordlist] [-F function] [-C command] [-X filterpat] [-P prefix] [-S suffix] [word]
script: line 5: compgen: -D: invalid option
compgen: usage: compgen [-abcdefgjksuv] [-o option] [-A action] [-G globpat] [-W wordlist] [-F function] [-C command] [-X filterpat] [-P prefix] [-S suffix] [word]

#### files, directories and glob patterns
mkdir xd; : > xa; : > xb; : > y
compgen -f x | sort
echo --
compgen -d x
echo --
compgen -G 'x[ab]' | sort
compgen -G 'nomatch*'; echo $?
## stdout:
xa
xb
xd
--
xd
--
xa
xb
1

#### default falls back to file names, dirnames and plusdirs add directories
mkdir xd; : > xa
compgen -o default -W '' x | sort
echo --
compgen -o dirnames -W 'zz' x
echo --
compgen -o dirnames -W 'xq' x
echo --
compgen -o plusdirs -W 'xq' x
echo --
compgen -o veskdefault -W '' '$HOM'
## stdout:
xa
xd
--
xd
--
xq
--
xq
xd
--
$HOME

#### filters: & stands for the word, ! keeps the matches
compgen -W 'ab abc abd' -X '&' ab
echo --
compgen -W 'a* a*x' -X '&' 'a*'
echo --
compgen -W 'ab x.c y.c' -X '!*.c'
echo --
shopt -s extglob
compgen -W 'foo bar baz' -X '!(ba*)'
echo --
compgen -W 'Ab ab cd' -X 'a*'
shopt -s nocasematch
compgen -W 'Ab ab cd' -X 'a*'
## stdout:
abc
abd
--
a*x
--
x.c
y.c
--
bar
baz
--
Ab
cd
cd

#### prefix and suffix go on every word, after filtering
compgen -W 'a b c' -X b -P '<' -S '>'
## stdout:
<a>
<c>

#### names of the shell's own tables
alias la=1 lb=2
f1() { :; }
arr=(1)
export ZZEXP=1
compgen -a l
compgen -A function f
compgen -A arrayvar ar
compgen -e ZZE
compgen -v ZZE
compgen -b ech
compgen -k th
compgen -A setopt nou
compgen -A shopt progcomp
compgen -A signal SIGHU
compgen -A helptopic 'for'
compgen -A binding beginning-of-l
## stdout:
la
lb
f1
arr
ZZEXP
ZZEXP
echo
then
nounset
progcomp
progcomp_alias
SIGHUP
for
for ((
beginning-of-line

#### commands, users and groups
mkdir bin
printf '#!/bin/sh\n' > bin/zqcmd
chmod +x bin/zqcmd
PATH=$PWD/bin:$PATH
alias zqa=x
zqf() { :; }
compgen -c zq
compgen -u '~roo'
compgen -g roo
## stdout:
zqa
zqf
zqcmd
~root
root

#### enabled and disabled builtins, functions and aliases as they change
compgen -A enabled ech
enable -n echo
compgen -A disabled
compgen -A enabled ech; echo $?
compgen -A builtin ech
enable echo
compgen -A disabled; echo $?
fa() { :; }
compgen -A function f
fb() { :; }
unset -f fa
compgen -A function f
alias aa=1
compgen -a a
unalias aa
alias ab=2
compgen -a a
## stdout:
echo
echo
1
echo
1
fa
fb
aa
ab

#### jobs and running jobs
sleep 5 &
compgen -j
compgen -A running
kill %1
## stdout:
sleep
sleep

#### host names come from HOSTFILE
printf '# a comment\n127.0.0.1 h1 h2\n' > hosts
HOSTFILE=$PWD/hosts
compgen -A hostname
compgen -A hostname h2
## stdout:
h1
h2
h2

#### a completion function gets its arguments and variables
f() {
  echo "args: $1|$2|$3"
  echo "line=[$COMP_LINE] point=$COMP_POINT type=$COMP_TYPE key=$COMP_KEY"
  COMPREPLY=(one two)
}
compgen -F f wo; echo $?
echo "after: ${COMP_LINE-unset} ${COMP_WORDS-unset} ${COMP_CWORD-unset} ${COMPREPLY-unset}"
## stdout:
args: compgen|wo|
line=[] point=0 type=0 key=0
one
two
0
after: unset unset unset unset
## stderr:
script: line 6: compgen: warning: -F option may not work as you expect

#### COMPREPLY as a scalar, status 124 and a missing function
g() { COMPREPLY=scalar; }
compgen -F g x 2>/dev/null
h() { COMPREPLY=(a b); return 124; }
compgen -F h x 2>/dev/null; echo $?
compgen -F nosuch -W word 2>&1 >/dev/null | tail -1
compgen -F nosuch -W word 2>/dev/null
k() { COMPREPLY=(kk); }
compgen -F k -W ww -X 'w*' x 2>/dev/null
## stdout:
scalar
1
script: line 5: completion: function `nosuch' not found
word
kk

#### a completion command gets its arguments and exported variables
c() { printf '%s|' "$1" "$2" "$3" "${COMP_WORDS-unset}"; echo; printf 'l1\nl2\\\nmore\n\nl3\n'; }
compgen -C c wo 2>/dev/null; echo $?
compgen -C 'env | grep -c ^COMP_; printenv COMP_POINT; :' w 2>/dev/null
## stdout:
compgen|wo||unset|
l1
l2
more
l3
0
4
0

#### compgen changes no stored compspec
complete -W stored x
compgen -W other -o nospace o
complete -p x
## stdout:
other
complete -W 'stored' x

#### in an interactive shell the file word is dequoted as the editor would
## pty: 24x80
## args: --rcfile rc --noprofile -i
## env: PS1=$
## file: rc
: > 'x a'
python3 -c 'import select; select.select([0], [], [], 10)'
## stdin:
compgen -f 'x\ '
exit 0
## stdout-repr: "compgen -f 'x\\ '\nexit 0\n$compgen -f 'x\\ '\nx a\n$exit 0\nexit\n"
