# The shell's own input: commands that read standard input find it positioned
# right after the command the shell has read.

#### a script on standard input (a file) shares it with its commands
printf 'head -n 1\necho from head\necho after\n' > in.sh
"/proc/$$/exe" -s < in.sh
## stdout:
echo from head
after

#### a script on a pipe is read one byte at a time
printf 'read -r l\nsecond line\necho "got $l"\n' | "/proc/$$/exe" -s
## stdout:
got second line

#### redirecting descriptor 0 while the script is on standard input
## args: -s
## stdin:
echo a
exec 0</dev/null
echo b
## stdout:
a

#### a script file may open and read a descriptor of its own
printf 'first\n' > data
exec 3<data
read -r l <&3
echo "[$l]"
exec 3<&-
echo end
## stdout:
[first]
end

#### a -c string ending in a backslash keeps the backslash
## args: -c 'echo a\'
## stdout:
a\

#### a NUL byte in a script file is dropped
printf 'echo one\necho t\0wo\n' > s
"/proc/$$/exe" s
## stdout:
one
two

#### set -v echoes each line as it is read, here-document lines too
set -v
echo one
cat <<E
body
E
## stdout:
one
body
## stderr:
echo one
cat <<E
body
E

#### invalid multibyte sequences pass through as bytes
printf 'echo a\377\376b "\303(" \342\202\n' > mb.sh
LC_ALL=C.UTF-8 "/proc/$$/exe" mb.sh | od -An -c
## stdout:
   a 377 376   b     303   (     342 202  \n

#### with ignoreeof ten ends of input print the hint, the eleventh exits
printf '' | PS1='$ ' "/proc/$$/exe" -i -o ignoreeof 2>&1 | grep -v 'job control\|terminal process' | sort | uniq -c
## stdout:
     10 $ Use "exit" to leave the shell.
      1 $ exit
