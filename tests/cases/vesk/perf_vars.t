Arithmetic assignments to a plain name reuse the record the name's lookup
found; they must agree with the general binding for every kind of variable.

#### plain, integer, case-mapped and declared-but-unset variables
i=0; ((i++)); ((i+=2)); let i++; ((j = i + 1)); echo $i $j
declare -i n=3; ((n = n * 2)); n+=1; echo $n; declare -p n
declare -u U; ((U = 5)); declare -l L; let L=6; echo $U $L
declare -i z; ((z += 3)); echo $z
f() { local w; ((w++)); echo "w=$w"; local -i k; ((k = 4)); k+=k; echo "k=$k"; }
f
## stdout:
4 5
7
declare -i n="7"
5 6
3
w=1
k=8

#### namerefs, arrays and associative arrays
t=1; declare -n r=t; ((r++)); let r+=10; echo $t $r
a=(5 6); ((a++)); ((a[1] += 1)); echo "${a[@]}"
declare -A h; ((h++)); ((h[x] = 3)); echo "${h[0]} ${h[x]}"
f() { local -n ref=$1; ((ref *= 2)); }
v=21; f v; echo $v
## stdout:
12 12
6 7
1 3
42

#### readonly variables refuse the assignment
readonly ro=1
((ro++))
echo "status $? ro=$ro"
let ro=5
echo "status $? ro=$ro"
## stdout:
status 1 ro=1
status 1 ro=1
## stderr:
script: line 2: ro: readonly variable
script: line 4: ro: readonly variable

#### local scopes, dynamic scoping and temporary bindings
g() { ((i++)); let i+=10; }
f() { local i=10; g; echo "f $i"; }
i=0; f; echo "top $i"
h() { ((i++)); echo "h $i"; }
i=1; i=5 h; echo "after h $i"
i=1; i=7 let i++; echo "after let $i"
i=3 eval '((i++)); echo "eval $i"'; echo "after eval $i"
## stdout:
f 21
top 0
h 6
after h 1
after let 8
eval 4
after eval 8

#### exported and set -a variables reach the environment
export e=1; ((e++)); printenv e
let e+=3; printenv e
set -a; ((q = 4)); ((q++)); set +a; printenv q
p=1; set -a; ((p++)); set +a; printenv p
## stdout:
2
5
5
2

#### variables with hooks
((RANDOM = 7)); a=$RANDOM; let RANDOM=7; b=$RANDOM; [[ $a == "$b" ]] && echo same
((SECONDS = 100)); echo $((SECONDS >= 100))
set -- -x -y
while getopts xy o; do echo $o; done; ((OPTIND = 1))
while getopts xy o; do echo again $o; done
IFS=x; ((IFS = 1)); v=a1b; echo $v
## stdout:
same
1
x
y
again x
again y
a b
