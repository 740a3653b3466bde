# Completion of shell words in an interactive shell on a pseudo-terminal.
# The keys are typed while PROMPT_COMMAND holds the first prompt back, so
# the terminal echoes them once as typed; then the editor shows each line as
# completed after the prompt "$" (moving back over text with backspaces), and
# the command runs.

#### a command name completes with a blank after it
## pty: 24x80
## args: --norc --noprofile -i
## env: PS1=$ PROMPT_COMMAND='sleep 0.5; unset PROMPT_COMMAND'
## stdin:
ech<tab>hi
exit
## stdout:
ech	hi
exit
$echo hi
hi
$exit
exit

#### after an assignment word the word is still a command name
## pty: 24x80
## args: --norc --noprofile -i
## env: PS1=$ PROMPT_COMMAND='sleep 0.5; unset PROMPT_COMMAND'
## stdin:
A=1 ech<tab>hi
exit
## stdout:
A=1 ech	hi
exit
$A=1 echo hi
hi
$exit
exit

#### a variable name after $ and after ${
## pty: 24x80
## args: --norc --noprofile -i
## env: PS1=$ PROMPT_COMMAND='sleep 0.5; unset PROMPT_COMMAND' MYVAR_XYZ=val
## stdin:
echo $MYVAR_X<tab>${MYVAR_X<tab>
exit
## stdout:
echo $MYVAR_X	${MYVAR_X	
exit
$echo $MYVAR_XYZ ${MYVAR_XYZ} 
val val
$exit
exit

#### a user name after ~ becomes a directory
## pty: 24x80
## args: --norc --noprofile -i
## env: PS1=$ PROMPT_COMMAND='sleep 0.5; unset PROMPT_COMMAND'
## stdin:
echo ~roo<tab>
exit
## stdout:
echo ~roo	
exit
$echo ~root/
/root/
$exit
exit

#### a file name with a blank is quoted by backslash or inside the open quote
## pty: 24x80
## args: --norc --noprofile -i
## env: PS1=$ PROMPT_COMMAND='sleep 0.5; unset PROMPT_COMMAND'
## file: foo bar
## stdin:
echo fo<tab>"fo<tab>
exit
## stdout:
echo fo	"fo	
exit
$echo foo\ bar "foo bar" 
foo bar foo bar
$exit
exit

#### a file name with a quote
## pty: 24x80
## args: --norc --noprofile -i
## env: PS1=$ PROMPT_COMMAND='sleep 0.5; unset PROMPT_COMMAND'
## file: it's
## stdin:
echo it<tab>
exit
## stdout:
echo it	
exit
$echo it\'s 
it's
$exit
exit

#### a directory gets a slash and no blank
## pty: 24x80
## args: --norc --noprofile -i
## env: PS1=$ PROMPT_COMMAND='sleep 0.5; unset PROMPT_COMMAND'
## file: dir/x
## stdin:
echo di<tab>x
exit
## stdout:
echo di	x
exit
$echo dir/x
dir/x
$exit
exit

#### FIGNORE hides matching suffixes
## pty: 24x80
## args: --norc --noprofile -i
## env: PS1=$ PROMPT_COMMAND='sleep 0.5; unset PROMPT_COMMAND' FIGNORE=.o
## file: a.o
## file: a.c
## stdin:
echo a<tab>
exit
## stdout:
echo a	
exit
$echo a.c 
a.c
$exit
exit

#### a host name from HOSTFILE keeps its @
## pty: 24x80
## args: --norc --noprofile -i
## env: PS1=$ PROMPT_COMMAND='sleep 0.5; unset PROMPT_COMMAND' HOSTFILE=hosts
## file: hosts
# local names
10.0.0.1 alpha beta
## stdin:
echo @al<tab> @b<tab>
exit
## stdout:
echo @al	 @b	
exit
$echo @alpha  @beta 
@alpha @beta
$exit
exit

#### a word, a blank and ( complete nothing
## pty: 24x80
## args: --norc --noprofile -i
## env: PS1=$ PROMPT_COMMAND='sleep 0.5; unset PROMPT_COMMAND'
## stdin:
f (<tab><c-a>#
exit 0
## stdout-repr: b'f (\t^A#\nexit 0\n$f (\x07\r$#f (\x08\x08\x08\n$exit 0\nexit\n'

#### complete-into-braces joins the names
## pty: 24x80
## args: --norc --noprofile -i
## env: PS1=$ PROMPT_COMMAND='sleep 0.5; unset PROMPT_COMMAND'
## file: foo.c
## file: foo.h
## stdin:
echo fo<esc>{
exit
## stdout:
echo fo^[{
exit
$echo foo.{c,h} 
foo.c foo.h
$exit
exit

#### glob-expand-word inserts every match
## pty: 24x80
## args: --norc --noprofile -i
## env: PS1=$ PROMPT_COMMAND='sleep 0.5; unset PROMPT_COMMAND'
## file: a.c
## file: b.c
## stdin:
echo *.c<c-x>*
exit
## stdout-repr: b'echo *.c^X*\nexit\n$echo *.c\x08\x08\x08a.c b.c \na.c b.c\n$exit\nexit\n'

#### glob-complete-word adds a star to the pattern
## pty: 24x80
## args: --norc --noprofile -i
## env: PS1=$ PROMPT_COMMAND='sleep 0.5; unset PROMPT_COMMAND'
## file: abc.c
## stdin:
echo a*.<esc>g
exit
## stdout-repr: b'echo a*.^[g\nexit\n$echo a*.\x08\x08bc.c \nabc.c\n$exit\nexit\n'

#### complete-filename completes files where TAB wants commands
## pty: 24x80
## args: --norc --noprofile -i
## env: PS1=$ PROMPT_COMMAND='sleep 0.5; unset PROMPT_COMMAND'
## file: zqfile
## stdin:
zqf<tab>
zqf<esc>/
exit 0
## stdout-repr: b'zqf\t\nzqf^[/\nexit 0\n$zqf\x07\nvesk: zqf: command not found\n$zqfile \nvesk: zqfile: command not found\n$exit 0\nexit\n'

#### dynamic-complete-history takes words from earlier lines
## pty: 24x80
## args: --norc --noprofile -i
## env: PS1=$ PROMPT_COMMAND='sleep 0.5; unset PROMPT_COMMAND'
## stdin:
echo alphabet
echo alp<esc><tab>
exit
## stdout:
echo alphabet
echo alp^[	
exit
$echo alphabet
alphabet
$echo alphabet 
alphabet
$exit
exit

#### vi: star expands the word, backslash completes it as a pattern
## pty: 24x80
## args: --norc --noprofile -i
## env: PS1=$ PROMPT_COMMAND='sleep 0.5; unset PROMPT_COMMAND'
## file: a.c
## file: b.c
## stdin:
set -o vi
echo *.c<esc>*x
echo a.<esc>\x
exit
## stdout-repr: b'set -o vi\necho *.c^[*x\necho a.^[\\x\nexit\n$set -o vi\n$echo *.c\x08\x08\x08a.c b.c x\na.c b.c x\n$echo a.\x08.c x\na.c x\n$exit\nexit\n'

#### with no_empty_cmd_completion TAB on an empty line offers nothing
## pty: 24x80
## args: --norc --noprofile -i
## env: PS1=$ PROMPT_COMMAND='sleep 0.5; unset PROMPT_COMMAND; shopt -s no_empty_cmd_completion'
## stdin:
<tab><tab>echo ok
exit
## stdout-repr: b'\t\techo ok\nexit\n$\x07\x07echo ok\nok\n$exit\nexit\n'

#### a compspec whose function offers nothing falls back to file names only with -o default
## pty: 24x80
## args: --norc --noprofile -i
## env: PS1=$ PROMPT_COMMAND='sleep 0.5; unset PROMPT_COMMAND; f() { :; }; complete -F f e1; complete -o default -F f e2; alias e1=echo e2=echo'
## file: zqfile
## stdin:
e1 zq<tab>
e2 zq<tab>
exit
## stdout-repr: b'e1 zq\t\ne2 zq\t\nexit\n$e1 zq\x07\nzq\n$e2 zqfile \nzqfile\n$exit\nexit\n'

#### after ; a word is a command name, after >| a file name
## pty: 24x80
## args: --norc --noprofile -i
## env: PS1=$ PROMPT_COMMAND='sleep 0.5; unset PROMPT_COMMAND'
## file: ecfile
## stdin:
:;ech<tab>a >|ec<tab>
cat ecfile
exit
## stdout:
:;ech	a >|ec	
cat ecfile
exit
$:;echo a >|ecfile 
$cat ecfile
a
$exit
exit

#### word breaks set in a start-up file are kept, with @ for host names
## pty: 24x80
## args: --rcfile rc --noprofile -i
## env: PS1=$ PROMPT_COMMAND='sleep 0.5; unset PROMPT_COMMAND'
## file: rc
COMP_WORDBREAKS=' '
## file: a=bcd
## stdin:
echo a=b<tab>
echo "$COMP_WORDBREAKS"
exit
## stdout:
echo a=b	
echo "$COMP_WORDBREAKS"
exit
$echo a=bcd 
a=bcd
$echo "$COMP_WORDBREAKS"
@ 
$exit
exit

#### a directory word with a variable keeps the $, or under direxpand is expanded
## pty: 24x80
## args: --norc --noprofile -i
## env: PS1=$ PROMPT_COMMAND='sleep 0.5; unset PROMPT_COMMAND' D=/usr
## stdin:
echo $D/sha<tab>
shopt -s direxpand
echo $D/sha<tab>
exit
## stdout-repr: b'echo $D/sha\t\nshopt -s direxpand\necho $D/sha\t\nexit\n$echo $D/share/\n/usr/share/\n$shopt -s direxpand\n$echo $D/sha\x08\x08\x08\x08\x08\x08/usr/share/\n/usr/share/\n$exit\nexit\n'

#### a name with ! after an opening double quote is backslash-quoted instead
## pty: 24x80
## args: --norc --noprofile -i
## env: PS1=$ PROMPT_COMMAND='sleep 0.5; unset PROMPT_COMMAND'
## file: a!b
## stdin:
echo "a<tab>
exit
## stdout-repr: b'echo "a\t\nexit\n$echo "a\x08\x08a\\!b \na!b\n$exit\nexit\n'

#### dabbrev-expand cycles through history words, newest first
## pty: 24x80
## args: --norc --noprofile -i
## env: PS1=$ PROMPT_COMMAND='sleep 0.5; unset PROMPT_COMMAND; bind "\"\\C-o\": dabbrev-expand"'
## stdin:
: alpha1
: alpha2
echo al<c-o><c-o>
exit
## stdout-repr: b': alpha1\n: alpha2\necho al^O^O\nexit\n$: alpha1\n$: alpha2\n$echo alpha2\x081\nalpha1\n$exit\nexit\n'

#### possible-hostname-completions lists the host names
## pty: 24x80
## args: --norc --noprofile -i
## env: PS1=$ PROMPT_COMMAND='sleep 0.5; unset PROMPT_COMMAND' HOSTFILE=hosts
## file: hosts
10.0.0.1 alpha beta
## stdin:
echo <c-x>@
exit
## stdout:
echo ^X@
exit
$echo 
alpha  beta
$echo 

$exit
exit
