# Command and process substitution: vesk specifics.

#### NUL bytes are dropped with one warning per substitution
x=$(printf 'a\0b\0c')
argv "$x"
## stdout:
[abc]
## stderr:
script: line 1: warning: command substitution: ignored null byte in input

#### bytes 0x01 and 0x7f come through unchanged
x=$(printf 'a\001b\177c')
printf '%s' "$x" | od -An -c | tr -s ' '
printf '%s' $x | od -An -c | tr -s ' '
## stdout:
 a 001 b 177 c
 a 001 b 177 c

#### $(< file) reads the file
printf 'one\ntwo\n\n' > f
argv "$(< f)"
## stdout:
[one
two]

#### $(< missing) reports the error and gives nothing
x=$(< missing)
echo "[$x] $?"
## stdout:
[] 1
## stderr:
script: line 1: missing: No such file or directory

#### with an empty IFS spaces in unquoted output do not split
IFS=
argv $(echo 'a b')
## stdout:
[a b]

#### a large output
x=$(i=0; while [ $i -lt 2000 ]; do echo 0123456789012345678901234567890123456789; i=$((i+1)); done)
echo ${#x}
## stdout:
81999

#### process substitution names /dev/fd paths
cat <(echo a) <(echo b)
read line < <(echo from-procsub)
echo $line
## stdout:
a
b
from-procsub

#### two process substitutions have distinct descriptors
set -- <(:) <(:)
[ "$1" != "$2" ] && echo distinct
case $1 in /dev/fd/*) echo devfd;; esac
## stdout:
distinct
devfd

#### output process substitution
echo hello > >(tr a-z A-Z)
## stdout:
HELLO

#### diff of two process substitutions
diff <(printf 'a\nb\n') <(printf 'a\nc\n')
echo status $?
## stdout:
2c2
< b
---
> c
status 1
