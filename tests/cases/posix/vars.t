# Variables, prefix assignments and the environment as any POSIX shell has them.

#### a prefix assignment reaches the command only
A=outer
A=inner sh -c 'echo $A'
echo $A
B=1 sh -c 'echo ${B-unset}'
echo ${B-unset}
## stdout:
inner
outer
1
unset

#### exported variables reach children, others do not
E=exp; export E
N=notexp
sh -c 'echo ${E-unset} ${N-unset}'
## stdout:
exp unset

#### export after the assignment and unexport by unset
V=1
export V
sh -c 'echo $V'
unset V
sh -c 'echo ${V-gone}'
## stdout:
1
gone

#### assignment to a readonly variable fails
readonly R=1
(R=2; echo not reached) 2>/dev/null
echo $? $R
## stdout:
1 1

#### appending and default values
x=ab
y=$x$x
echo $y ${unset_var:-dflt} ${y:+set}
## stdout:
abab dflt set

#### assignments before a special builtin persist
v=before
v=after :
echo $v
## stdout:
after
## skip: POSIX requires it; vesk outside POSIX mode keeps the old value

#### positional parameters are the function's own
set -- a b c
f() { echo $# $1; }
f x y
echo $# $1
## stdout:
2 x
3 a

#### IFS splits and is restored after a prefix assignment
s='a:b c'
IFS=: read -r p q <<EOF
$s
EOF
echo "$p|$q"
set -- $s
echo $#
## stdout:
a|b c
2

#### a variable set in a subshell does not leak
x=1
(x=2)
echo $x
## stdout:
1
