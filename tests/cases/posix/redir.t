# Redirections any POSIX shell performs the same way.

#### output to a file, then read it back
echo hello > out
cat < out
## stdout:
hello

#### append keeps what was there
echo one > out
echo two >> out
cat out
## stdout:
one
two

#### > truncates an existing file
echo longer-line > out
echo x > out
cat out
## stdout:
x

#### redirection-only command creates the file in the shell
> made
test -f made && echo yes
## stdout:
yes

#### 2>&1 >file sends errors to the old standard output
{ echo out; echo err >&2; } 2>&1 > file
echo ---
cat file
## stdout:
err
---
out

#### >file 2>&1 sends both to the file
{ echo out; echo err >&2; } > file 2>&1
cat file
## stdout:
out
err

#### closing stdout for a builtin lasts only for that command
echo gone >&- 2>/dev/null
echo back
## stdout:
back

#### redirections of a builtin are undone afterwards
echo first > f1
echo second
cat f1
## stdout:
second
first

#### <> opens for reading and writing
echo data > rw
cat <> rw
## stdout:
data

#### input duplication from another descriptor
echo text > in
exec 3< in
cat <&3
exec 3<&-
## stdout:
text

#### output duplication onto a saved descriptor
exec 4> saved
echo to-four >&4
exec 4>&-
cat saved
## stdout:
to-four

#### exec keeps redirections for the rest of the script
exec > kept
echo inside
exec >&2
cat kept
## stderr:
inside

#### redirection of a compound command
{ echo a; echo b; } > both
while read line; do echo "<$line>"; done < both
## stdout:
<a>
<b>

#### here-document with expansion
x=world
cat <<EOF
hello $x
$(echo sub) `echo bq` $((1+2))
EOF
## stdout:
hello world
sub bq 3

#### here-document with quoted delimiter keeps the text
x=world
cat <<'EOF'
hello $x `echo no`
EOF
## stdout:
hello $x `echo no`

#### <<- strips leading tabs
cat <<-EOF
	tabbed
		twice
	EOF
## stdout:
tabbed
twice

#### two here-documents on one line
cat <<A; cat <<B
first
A
second
B
## stdout:
first
second

#### here-document feeding a loop
while read a b; do echo "$b $a"; done <<EOF
1 one
2 two
EOF
## stdout:
one 1
two 2

#### empty here-document reads as an empty file
cat <<EOF | wc -l
EOF
## stdout-repr: '0\n'

#### a large here-document arrives whole
big=$(head -c 70000 /dev/zero | tr '\0' x)
cat <<EOF | wc -c
$big
EOF
## stdout-repr: '70001\n'

#### a here-document of exactly the pipe size arrives whole
big=$(head -c 65535 /dev/zero | tr '\0' y)
cat <<EOF | wc -c
$big
EOF
## stdout-repr: '65536\n'

#### noclobber still creates new files
set -C
echo fresh > newfile
cat newfile
## stdout:
fresh

#### >| overwrites under noclobber and devices still work
echo old > f
set -C
echo forced >| f
cat f
echo ok > /dev/null && echo device-ok
## stdout:
forced
device-ok

#### descriptor moved by n>&m then closed restores output
exec 3>&1
exec 1>captured
echo into-file
exec 1>&3 3>&-
echo to-terminal
cat captured
## stdout:
to-terminal
into-file

#### redirection word is expanded but not split
name="two words"
echo hi > "$name"
cat "two words"
## stdout:
hi

#### redirections apply left to right
echo a > x1 > x2
cat x1
echo ---
cat x2
## stdout:
---
a
