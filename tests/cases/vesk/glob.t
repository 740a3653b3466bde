# Pathname expansion: the shell options, globstar, GLOBIGNORE, extended
# patterns and locales.

#### dotglob
mkdir w && cd w
touch .h a
shopt -s dotglob
echo *
shopt -u dotglob
echo *
## stdout:
.h a
a

#### globskipdots
mkdir w && cd w
touch .h
echo .*
shopt -u globskipdots
echo .*
## stdout:
.h
. .. .h

#### nullglob
mkdir w && cd w
shopt -s nullglob
set -- nomatch*
echo $#
echo x nomatch* y
## stdout:
0
x y

#### failglob
mkdir w && cd w
shopt -s failglob
echo nomatch*
echo status $?
## stdout:
status 1
## stderr:
script: line 3: no match: nomatch*

#### nocaseglob
mkdir w && cd w
touch A.TXT b.txt
shopt -s nocaseglob
echo *.txt
echo [a]*
## stdout:
A.TXT b.txt
A.TXT

#### extended patterns
mkdir w && cd w
touch a.c b.c d.h .hid.c
shopt -s extglob
echo !(*.c)
echo @(a|d).*
echo *.+(c|h)
echo ?(a).c
## stdout:
d.h
a.c d.h
a.c b.c d.h
a.c

#### globstar
mkdir w && cd w
mkdir -p a/x/y
touch a/b a/x/y/b top
ln -s a link
shopt -s globstar
echo **
echo **/
echo a/**/b
echo **/b
echo a/**
shopt -u globstar
echo **
## stdout:
a a/b a/x a/x/y a/x/y/b link top
a/ a/x/ a/x/y/ link/
a/b a/x/y/b
a/b a/x/y/b
a/ a/b a/x a/x/y a/x/y/b
a link top

#### globstar does not loop on symbolic-link cycles
mkdir w && cd w
mkdir d
ln -s .. d/up
ln -s . d/self
shopt -s globstar
echo **
## stdout:
d d/self d/up

#### GLOBIGNORE
mkdir w && cd w
touch a.o b.c c.o .hid
mkdir dir
touch dir/x.o dir/y
GLOBIGNORE='*.o'
echo *
echo dir/*
GLOBIGNORE='*.o:dir/y'
echo dir/*
unset GLOBIGNORE
echo *
## stdout:
.hid b.c dir
dir/x.o dir/y
dir/x.o
a.o b.c c.o dir

#### GLOBIGNORE never yields . and ..
mkdir w && cd w
touch .x
GLOBIGNORE='nomatch'
echo .*
## stdout:
.x

#### GLOBIGNORE removing every match is no match
mkdir w && cd w
touch a.o
GLOBIGNORE='*.o'
echo *.o
shopt -s nullglob
echo none: *.o
## stdout:
*.o
none:

#### GLOBIGNORE with an empty piece
mkdir w && cd w
touch a b
GLOBIGNORE='a::x'
echo *
## stdout:
b

#### sorting in C.UTF-8 follows code points
mkdir w && cd w
touch b a é B
LC_ALL=C.UTF-8
echo *
LC_ALL=C
echo *
## stdout:
B a b é
B a b é

#### multibyte names and patterns
mkdir w && cd w
touch 'é1' 'ü2' 'e3'
LC_ALL=C.UTF-8
echo ?1
echo [éü]?
echo [[:alpha:]]2
## stdout:
é1
é1 ü2
ü2

#### globasciiranges
mkdir w && cd w
touch a B c
echo [a-c]
## stdout:
a c

#### long patterns fail cleanly
mkdir w && cd w
touch aaaa
echo *a*a*a*a*a*a*a*a*a*a*a*a*b
p=$(printf '%01000d' 0 | tr 0 '[')
echo ${#p}
echo $p | wc -c
## stdout:
*a*a*a*a*a*a*a*a*a*a*a*a*b
1000
1001

#### more globstar forms
mkdir w && cd w
mkdir -p a/b/c
touch a/f a/b/c/g
shopt -s globstar
echo **/**
echo **/*.x
echo a/**/**
echo **/c/g
echo nomatch/**
## stdout:
a a/b a/b/c a/b/c/g a/f
**/*.x
a/ a/b a/b/c a/b/c/g a/f
a/b/c/g
nomatch/**

#### directory parts that match nothing
mkdir w && cd w
touch b
echo a*/b
echo x/
mkdir x
echo x/
## stdout:
a*/b
x/
x/
