# The control builtins as any POSIX shell runs them: :, true, false, eval,
# ., exit, return, break, continue, shift, getopts, trap, alias.

#### colon, true and false
: ignored words; echo $?
true; echo $?
false; echo $?
## stdout:
0
0
1

#### eval joins its words with blanks
x='a   b'
eval echo $x
eval 'y=1; echo y=$y'
eval
echo $?
## stdout:
a b
y=1
0

#### eval sees the status of the command it runs
eval false
echo $?
## stdout:
1

#### dot runs a file in the current shell
echo 'v=sourced; echo in file' > f.sh
. ./f.sh
echo $v
## stdout:
in file
sourced

#### dot returns the status of the file's last command
echo 'false' > f.sh
. ./f.sh
echo $?
## stdout:
1

#### return inside a dot file ends only the file
printf 'echo one\nreturn 3\necho two\n' > f.sh
. ./f.sh
echo status $?
## stdout:
one
status 3

#### exit status argument and default
(exit 3); echo $?
(false; exit); echo $?
(exit 256); echo $?
## stdout:
3
1
0

#### return from a function with and without a count
f() { return 4; }
g() { false; return; }
f; echo $?
g; echo $?
## stdout:
4
1

#### break and continue with counts
for i in 1 2 3; do
  for j in a b c; do
    [ $j = b ] && continue 2
    [ $i = 3 ] && break 2
    echo $i$j
  done
done
echo done
## stdout:
1a
2a
done

#### break leaves a while loop
n=0
while :; do n=$((n+1)); [ $n -ge 3 ] && break; done
echo $n
## stdout:
3

#### shift by one and by a count
set -- a b c d e
shift
echo "$# $*"
shift 2
echo "$# $*"
shift 2
echo "$#"
## stdout:
4 b c d e
2 d e
0

#### getopts walks options and their arguments
while getopts ab:c opt -a -b x -c rest; do
  case $opt in b) echo "$opt $OPTARG";; *) echo "$opt";; esac
done
echo "OPTIND=$OPTIND"
## stdout:
a
b x
c
OPTIND=5

#### getopts takes letters grouped in one word
set -- -ab file
while getopts ab opt; do echo $opt; done
shift $((OPTIND - 1))
echo "$1"
## stdout:
a
b
file

#### getopts in silent mode reports through the name and OPTARG
while getopts :ab: opt -x -b; do
  echo "$opt $OPTARG"
done
## stdout:
? x
: b

#### trap with a command runs it at exit
trap 'echo bye' EXIT
echo hi
## stdout:
hi
bye

#### trap - resets and '' ignores
trap 'echo usr1' USR1
trap - USR1
trap '' USR2
kill -USR2 $$
echo still here
## stdout:
still here

#### alias definitions are listed and removed
alias ll='ls -l'
case $(alias ll) in *"ll='ls -l'") echo listed;; esac
unalias ll
alias ll 2>/dev/null || echo gone
## stdout:
listed
gone
