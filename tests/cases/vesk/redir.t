# vesk's own redirection behaviour: messages, {var} descriptors, moves,
# here-strings, &> and the temporary files of large here-documents.

#### a missing directory is reported with the file name
echo never > nodir/file
echo "status $?"
## stdout:
status 1
## stderr:
script: line 1: nodir/file: No such file or directory

#### failing input redirection of a compound command
{ echo never; } < missing
echo "status $?"
## stdout:
status 1
## stderr:
script: line 1: missing: No such file or directory

#### noclobber refuses an existing regular file
echo old > f
set -C
echo new > f
echo "status $?"
cat f
## stdout:
status 1
old
## stderr:
script: line 3: f: cannot overwrite existing file

#### noclobber refuses &> too
echo old > f
set -C
echo new &> f
echo "status $?"
## stdout:
status 1
## stderr:
script: line 3: f: cannot overwrite existing file

#### a word that expands to two words is ambiguous
v="a b"
echo x > $v
echo "status $?"
## stdout:
status 1
## stderr:
script: line 2: $v: ambiguous redirect

#### an empty expansion is ambiguous
echo x > $nothing
echo "status $?"
## stdout:
status 1
## stderr:
script: line 1: $nothing: ambiguous redirect

#### 2>&word with a file name is ambiguous
echo x 2>&somefile
echo "status $?"
## stdout:
status 1
## stderr:
script: line 1: somefile: ambiguous redirect

#### >&word with a file name sends both outputs to the file
{ echo out; echo err >&2; } >&both
cat both
## stdout:
out
err

#### &> and &>> write both outputs
{ echo one; echo two >&2; } &> f
{ echo three >&2; } &>> f
cat f
## stdout:
one
two
three

#### duplicating a closed descriptor is a bad descriptor
echo x >&7
echo "status $?"
## stdout:
status 1
## stderr:
script: line 1: 7: Bad file descriptor

#### n>&m- moves the descriptor
exec 5>moved
exec 6>&5-
echo via-six >&6
echo x >&5
echo "status $?"
exec 6>&-
cat moved
## stdout:
status 1
via-six
## stderr:
script: line 4: 5: Bad file descriptor

#### <&$unset- closes standard input
echo data | cat <&$unset- 2>/dev/null
echo "status $?"
## stdout:
status 1

#### <&$unset is an ambiguous redirect
cat <&$unset
echo "status $?"
## stdout:
status 1
## stderr:
script: line 1: $unset: ambiguous redirect

#### {var}> takes the lowest free descriptor from 10 and stays open under exec
exec {fd}>out
echo "fd=$fd"
echo through >&$fd
exec {fd}>&-
cat out
## stdout:
fd=10
through

#### {var} descriptors of a plain command stay open
{fd}>out true
echo "fd=$fd"
echo still-open >&$fd
cat out
## stdout:
fd=10
still-open

#### {var}>&- with a non-number is ambiguous
v=abc
exec {v}>&-
echo "status $?"
## stdout:
status 1
## stderr:
script: line 2: v: ambiguous redirect

#### {var} assignment to a readonly variable fails
readonly ro=1
exec {ro}>out
echo "status $?"
## stdout:
status 1
## stderr:
script: line 2: ro: readonly variable
script: line 2: ro: cannot assign fd to variable

#### here-string gets a newline
cat <<< "word $((2*3))"
cat <<< ""
echo end
## stdout:
word 6

end

#### here-string is not split
v="a   b"
cat <<< $v
## stdout:
a   b

#### a here-document of 65536 bytes uses a pipe, 65537 a temporary file
small=$(head -c 65535 /dev/zero | tr '\0' x)
big=$(head -c 65536 /dev/zero | tr '\0' x)
kind() { sed -e 's/^pipe:.*/pipe/' -e 's/.*sh-thd.*(deleted)$/file/'; }
readlink /proc/self/fd/0 <<EOF | kind
$small
EOF
readlink /proc/self/fd/0 <<EOF | kind
$big
EOF
ls | grep sh-thd
echo done
## stdout:
pipe
file
done

#### the temporary file of a large here-document is read-only and unlinked
big=$(head -c 70000 /dev/zero | tr '\0' z)
stat -L -c %a /proc/self/fd/0 <<EOF
$big
EOF
## stdout:
400

#### a here-document whose body expands to nothing reads as empty
e=
cat <<EOF | wc -c
$e
EOF
## stdout-repr: '1\n'

#### closing a descriptor for one command is undone afterwards
exec 3>out
echo x 3>&- >&3
echo "status $?"
ls /proc/self/fd | grep -c '^3$'
## stdout:
status 1
1
## stderr:
script: line 2: 3: Bad file descriptor

#### /dev/stderr, /dev/stdin and /dev/fd/N name the shell's descriptors
echo to-err > /dev/stderr
exec 3>fdout
echo via-fd > /dev/fd/3
exec 3>&-
cat fdout
cat < /dev/stdin <<< "from-stdin"
## stdout:
via-fd
from-stdin
## stderr:
to-err

#### a restricted shell refuses output redirections
echo x > out
echo "status $?"
cat < /dev/null && echo input-ok
## args: -r script
## stdout:
status 1
input-ok
## stderr:
script: line 1: out: restricted: cannot redirect output

#### in a restricted shell >> and >| and &> are refused too
echo a >> o1
echo b >| o2
echo c &> o3
ls
## args: -r script
## stdout:
script
## stderr:
script: line 1: o1: restricted: cannot redirect output
script: line 2: o2: restricted: cannot redirect output
script: line 3: o3: restricted: cannot redirect output

#### undo restores a descriptor above 9 and closes the saving copy
exec 12>twelve
before=$(ls /proc/$$/fd | sort -n | tr '\n' ' ')
{ echo inner >&12; } 12>other
after=$(ls /proc/$$/fd | sort -n | tr '\n' ' ')
echo outer >&12
exec 12>&-
cat twelve other
test "$before" = "$after" && echo same-descriptors
## stdout:
outer
inner
same-descriptors

#### at compatibility level 50 even a small here-document uses a temporary file
readlink /proc/self/fd/0 <<EOF | sed -e 's/^pipe:.*/pipe/' -e 's/.*sh-thd.*(deleted)$/file/'
small
EOF
## env: VESK_COMPAT=50
## stdout:
file

#### n<&m- moves an input descriptor
echo moved-in > in
exec 3< in
exec 4<&3-
cat <&4
cat <&3
echo "status $?"
## stdout:
moved-in
status 1
## stderr:
script: line 5: 3: Bad file descriptor

#### a move for one command is undone afterwards
echo data > in
exec 3< in
cat 4<&3- <&4
cat <&3
## stdout:
data
## stderr:

#### noclobber leaves >> and <> alone
echo one > f
set -C
echo two >> f
cat <> f
## stdout:
one
two

#### a restricted shell refuses network redirections, even for input
cat < /dev/tcp/127.0.0.1/1
echo "status $?"
## args: -r script
## stdout:
status 1
## stderr:
script: line 1: /dev/tcp/127.0.0.1/1: restricted: cannot redirect output
