# Pathname expansion: the POSIX patterns, sorting, dot files, no match.

#### star, question mark and brackets
mkdir w && cd w
touch a1 a2 b1 bb c.txt .hidden
echo a*
echo ?1
echo [ab]1
echo [!a]?
echo [a-b]?
echo *.txt
## stdout:
a1 a2
a1 b1
a1 b1
b1 bb
a1 a2 b1 bb
c.txt

#### results are sorted
mkdir w && cd w
touch zeta Alpha beta 10 9 _x
echo *
## stdout:
10 9 Alpha _x beta zeta

#### dot files need a leading dot
mkdir w && cd w
touch .a .b c
echo *
echo .*
echo .[ab]
## stdout:
c
.a .b
.a .b

#### no match leaves the word unchanged
mkdir w && cd w
echo nomatch*
echo 'quoted*'
echo no[x
## stdout:
nomatch*
quoted*
no[x

#### quoted pattern characters are literal
mkdir w && cd w
touch 'a*b' axb
echo a*b
echo 'a*'b
echo a\*b
x='a*b'
echo "$x"
echo $x
## stdout:
a*b axb
a*b
a*b
a*b
a*b axb

#### directories and paths
mkdir w && cd w
mkdir -p d1/sub d2
touch d1/f d2/f d1/sub/g
echo */
echo d*/f
echo */*/g
echo d1/*
echo d[12]/nope
## stdout:
d1/ d2/
d1/f d2/f
d1/sub/g
d1/f d1/sub
d[12]/nope

#### the last component without pattern characters needs the file to exist
mkdir w && cd w
mkdir da db
touch da/file
ln -s nowhere db/file
echo d*/file
## stdout:
da/file db/file

#### pattern from a variable
mkdir w && cd w
touch x1 x2
p='x?'
echo $p
set -f
echo $p
## stdout:
x1 x2
x?

#### unreadable directories are skipped
mkdir w && cd w
mkdir -p open/sub closed
touch open/sub/f
chmod 000 closed
echo */sub
chmod 755 closed
## stdout:
open/sub
