# type, command, builtin, enable, hash and help.

#### type forms
f() { :; }
alias ll='ls -l'
type f | head -1
type -t f for cd ls
type -p ls >/dev/null && echo path
type nosuch; echo $?
type -t nosuch; echo $?
## stdout:
f is a function
function
keyword
builtin
file
path
1
1
## stderr:
script: line 6: type: nosuch: not found

#### command -v and -V
command -v cd
command -V cd
command -v nosuch; echo $?
command -V nosuch; echo $?
ls() { echo fn; }
command ls /dev/null
## stdout:
cd
cd is a shell builtin
1
1
/dev/null
## stderr:
script: line 4: command: nosuch: not found

#### builtin bypasses functions
cd() { echo nope; }
builtin cd / && pwd
builtin ls; echo $?
## stdout:
/
1
## stderr:
script: line 3: builtin: ls: not a shell builtin

#### enable
enable -n echo
type -t echo
enable echo
type -t echo
enable -f x y; echo $?
## stdout:
file
builtin
2
## stderr:
script: line 5: enable: dynamic loading not available

#### hash
hash; echo $?
hash -t nosuch; echo $?
hash -d; echo $?
hash cat; hash -t cat
## stdout:
hash: hash table empty
0
1
1
/usr/bin/cat
## stderr:
script: line 2: hash: nosuch: not found
script: line 3: hash: -d: option requires an argument

#### help
help -d cd | cut -c1-5
help nosuchtopic; echo $?
## stdout:
cd - 
1
## stderr:
script: line 2: help: no help topics match `nosuchtopic'.  Try `help help' or `man -k nosuchtopic' or `info nosuchtopic'.

#### type and command -v for every kind of name
shopt -s expand_aliases
alias ll='ls -l'
f() { :; }
type -t ll if f cd cat
command -v ll if f cd
hash cat
type cat
## stdout:
alias
keyword
function
builtin
file
alias ll='ls -l'
if
f
cd
cat is hashed (/usr/bin/cat)

#### hash -l reads back
hash cat ls
hash -l > saved
hash -r
. ./saved
hash -t cat ls
## stdout:
cat	/usr/bin/cat
ls	/usr/bin/ls
