# The printer's text reads back as the same command: printing the printed
# text again gives it unchanged.  Each case prints the file "in", prints
# that output again and shows the first text when the two agree.

#### a here-document inside an && list keeps the ; that follows the list
sh=$(readlink /proc/$$/exe)
"$sh" --pretty-print in > p1 && "$sh" --pretty-print p1 > p2 && cmp p1 p2 && cat p1
## file: in
a <<E && b; c
body
E
cat <<E | wc -l; echo two
x
E
## stdout-repr: 'a <<E && \nbody\nE\n b; c\ncat <<E |\nx\nE\n  wc -l; echo two\n\n'

#### here-documents cut short by the end of input inside && lists
sh=$(readlink /proc/$$/exe)
"$sh" --pretty-print in > p1 2>/dev/null; "$sh" --pretty-print p1 > p2 && cmp p1 p2 && cat p1
## file: in
w ]] && (( x++ ));y <<EOF >o> u<(<tf2) D{ local $x ]] && (( x/2 ));z n<<EOF >o> t
## stdout-repr: 'w ]] && (( x++ )); y D{ local $x ]] <<EOF > o > u<(< tf2) && \nEOF\n (( x/2 )); z n <<EOF > o > t\nEOF\n\n\n'

#### redirections before a word that would read as a reserved word stay first
sh=$(readlink /proc/$$/exe)
"$sh" --pretty-print in > p1 && "$sh" --pretty-print p1 > p2 && cmp p1 p2 && cat p1
## file: in
>o { x
<f if y
2>e ! z
>o time t
>o coproc c
>o [[ a
e; <EOMelif} { >&1; }x w
## stdout-repr: '> o { x\n< f if y\n2> e ! z\n> o time t\n> o coproc c\n> o [[ a\ne; < EOMelif} 1>&1 {; }x w\n\n'

#### quoted and ordinary first words keep words-first order
sh=$(readlink /proc/$$/exe)
"$sh" --pretty-print in
## file: in
>o '{' x
>o echo x
## stdout-repr: "'{' x > o\necho x > o\n\n"

#### a here-document before such a word prints its body after the words
sh=$(readlink /proc/$$/exe)
# A blank line follows each printed here-document, so the text settles
# after one more pass.
"$sh" --pretty-print in > p1 && "$sh" --pretty-print p1 > p2 && "$sh" --pretty-print p2 > p3 && cmp p2 p3 && cat p2
## file: in
<<E for x
body
E
a && <<E ! y | c
body2
E
## stdout-repr: '<<E for x\nbody\nE\n\n\na && <<E ! y |\nbody2\nE\n  c\n\n'

#### an empty quoted delimiter prints no body line
sh=$(readlink /proc/$$/exe)
"$sh" --pretty-print in > p1 && "$sh" --pretty-print p1 > p2 && cmp p1 p2 && cat p1
## file: in
c <<"" <<E | d
body
E
e <<'' && f
## stdout-repr: "c <<'' <<E |\nbody\nE\n  d\ne <<'' && \n f\n\n"

#### a delimiter that begins with - keeps a space after <<
sh=$(readlink /proc/$$/exe)
"$sh" --pretty-print in > p1 && "$sh" --pretty-print p1 > p2 && cmp p1 p2 && cat p1 && "$sh" p1
## file: in
cat << -x <<--y | tr a-z A-Z
body
-x
	b2
-y
## stdout-repr: 'cat << -x <<--y |\nbody\n-x\nb2\n-y\n  tr a-z A-Z\n\nB2\n'

#### a delimiter that looks like a process substitution stays apart from <<
sh=$(readlink /proc/$$/exe)
"$sh" --pretty-print in > p1 && "$sh" --pretty-print p1 > p2 && cmp p1 p2 && cat p1 && "$sh" p1
## file: in
cat << <(x) <<- >(y)
b1
<(x)
	b2
>(y)
## stdout-repr: 'cat << <(x) <<- >(y)\nb1\n<(x)\nb2\n>(y)\n\n\nb2\n'

#### two negations before no command print as they were read
sh=$(readlink /proc/$$/exe)
"$sh" --pretty-print in > p1 && "$sh" --pretty-print p1 > p2 && cmp p1 p2 && cat p1 && "$sh" p1
## file: in
! !; echo $?
## stdout-repr: '! !; echo $?\n\n0\n'
