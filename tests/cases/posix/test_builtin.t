# test and [: the rules by number of arguments, the operators, the errors.

#### argument counts
test; echo $?
test ""; echo $?
test x; echo $?
test -n; echo $?
test !; echo $?
[ ]; echo $?
[ -t ]; echo $?
## stdout:
1
1
0
0
0
1
0

#### two arguments
[ ! "" ]; echo $?
[ ! x ]; echo $?
[ -n "" ]; echo $?
[ -z "" ]; echo $?
[ -n abc ]; echo $?
## stdout:
0
1
1
0
0

#### three and four arguments
[ a = a ]; echo $?
[ a != a ]; echo $?
[ a = b -o b = b ]; echo $?
[ a = a -a b = c ]; echo $?
[ ! a = a ]; echo $?
[ ! a = b ]; echo $?
[ \( a \) ]; echo $?
[ \( "" \) ]; echo $?
[ x -a "" ]; echo $?
[ x -o "" ]; echo $?
[ ! -z x ]; echo $?
## stdout:
0
1
0
1
1
0
0
1
1
0
0

#### longer expressions with parentheses and negation
[ \( a = a -o a = b \) -a b = b ]; echo $?
[ ! \( a = a \) -o b = c ]; echo $?
[ ! ! a = a -a x ]; echo $?
test a = b -o a = c -o c = c; echo $?
## stdout:
0
1
0
0

#### integer comparisons
for op in -eq -ne -lt -le -gt -ge; do
  printf '%s ' "$op:"
  test 1 $op 2; printf '%s ' $?
  test 2 $op 2; printf '%s ' $?
  test 3 $op 2; echo $?
done
test -5 -lt 3; echo $?
test " 7 " -eq 7; echo $?
## stdout:
-eq: 1 0 1
-ne: 0 1 0
-lt: 0 1 1
-le: 0 0 1
-gt: 1 1 0
-ge: 1 0 0
0
0

#### string order compares bytes
[ b \< a ]; echo $?
[ a \< b ]; echo $?
[ B \> a ]; echo $?
## stdout:
1
0
1

#### file tests
: > empty
echo data > full
mkdir dir
ln -s full link
ln -s nowhere dangling
chmod 644 full
test -e full; echo e $?
test -e missing; echo missing $?
test ! -e missing; echo not-missing $?
test -f full; echo f $?
test -f dir; echo f-dir $?
test -d dir; echo d $?
test -s full; echo s $?
test -s empty; echo s-empty $?
test -h link; echo h $?
test -L dangling; echo L-dangling $?
test -e dangling; echo e-dangling $?
test -L ""; echo L-empty $?
test -r full; echo r $?
test -x dir; echo x-dir $?
test -p full; echo p $?
## stdout:
e 0
missing 1
not-missing 0
f 0
f-dir 1
d 0
s 0
s-empty 1
h 0
L-dangling 0
e-dangling 1
L-empty 1
r 0
x-dir 0
p 1

#### file comparisons
echo a > old
touch -t 200001010000 old
echo b > new
test new -nt old; echo $?
test old -nt new; echo $?
test old -ot new; echo $?
test new -nt missing; echo $?
test missing -ot new; echo $?
test new -ef new; echo $?
test new -ef old; echo $?
test new -ef missing; echo $?
## stdout:
0
1
0
0
0
0
1
1

#### -t with a descriptor
test -t 99; echo $?
test -t x; echo $?
## stdout:
1
1
