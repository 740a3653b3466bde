Function calls keep where they found PIPESTATUS, FUNCNAME and the call-stack
arrays, recycle the records of locals, and take a short way for plain local
words: every kind of shadowing, unsetting and remaking must still be seen.

#### local and declare in a function, plain names and NAME=VALUE words beside the other forms
a=glob; readonly ro=1
f() { local a=$1; echo "a=$a"; declare -p a; }; f x; echo "after $a"
g() { local a; declare -p a; echo "${a-unset}"; a=2; declare -p a; }; g; echo "$a"
h() { local ro=2; echo "ro=$ro st=$?"; }; h
i() { local a=1 b c=3; declare -p a b c; local a=5; declare -p a; }; i
j() { local -- a=7; declare -p a; local 1a=3; echo "rc=$?"; local a+=x; declare -p a; local a=; declare -p a; }; j
k() { local -n r=a; local r=9; declare -p a r; }; k; declare -p a
arr=(1 2 3); l() { local arr=4; declare -p arr; }; l; declare -p arr
m() { local arr; declare -p arr; arr=z; declare -p arr; }; m
o() { declare d=1; typeset e=2; declare -p d e; }; o; declare -p d 2>&1
p() { local a='(x y)'; declare -p a; local b=(x y); declare -p b; }; p
declare -A as=([k]=v); q() { local as=w; declare -p as; }; q
## stdout:
a=x
declare -- a="x"
after glob
declare -- a
unset
declare -- a="2"
glob
ro=1 st=1
declare -- a="1"
declare -- b
declare -- c="3"
declare -- a="5"
declare -- a="7"
rc=1
declare -- a="7x"
declare -- a=""
declare -- a="9"
declare -n r="a"
declare -- a="glob"
declare -- arr="4"
declare -a arr=([0]="1" [1]="2" [2]="3")
declare -- arr
declare -- arr="z"
declare -- d="1"
declare -- e="2"
script: line 10: declare: d: not found
declare -- a="(x y)"
declare -a b=([0]="x" [1]="y")
declare -- as="w"
## stderr:
script: line 4: local: ro: readonly variable
script: line 6: local: `1a=3': not a valid identifier
script: line 11: local: warning: a=(x y): quoted compound array assignment deprecated

#### locals over temporary bindings, exported, special and integer variables
tv() { local tv; echo "tv=${tv-unset}"; local e2=4; declare -p tv e2; }; tv=outer tv
n() { local IFS=:; x="p:q"; set -- $x; echo "$# $1"; }; n; x="p:q"; set -- $x; echo "$# $1"
export ex=1; r() { local ex=2; env | grep '^ex='; }; r; env | grep '^ex='
s() { local RANDOM=5; local SECONDS=3; echo ok; }; s
u() { local -i n=3+4; echo $n; local n=2+2; echo $n; }; u
v() { local a=1; v2; echo "v a=$a"; }; v2() { local a=2; a=3; echo "v2 a=$a"; }; a=top; v; echo "top a=$a"
w() { local w1=1; unset w1; echo "${w1-unset}"; w1=2; declare -p w1; }; w; echo "${w1-gone}"
rec() { local d=$1; if [ $d -lt 3 ]; then rec $((d+1)); fi; echo "d=$d"; }; rec 0
y() { local -; set -f; echo $-; }; y; echo $-
## stdout:
tv=outer
declare -x tv="outer"
declare -- e2="4"
2 p
1 p:q
ex=2
ex=1
ok
7
4
v2 a=3
v a=1
top a=top
unset
declare -- w1="2"
gone
d=3
d=2
d=1
d=0
fhB
hB

#### PIPESTATUS shadowed, unset and remade inside and outside calls
true | false; echo "${PIPESTATUS[@]}"
unset PIPESTATUS; true; echo "${PIPESTATUS[@]}"; false | false; echo "${PIPESTATUS[@]}"
f() { local PIPESTATUS=x; false | true; echo "f ${PIPESTATUS[@]} $PIPESTATUS"; }; f; echo "o ${PIPESTATUS[@]}"
g() { unset PIPESTATUS; false; echo "g ${PIPESTATUS[@]}"; }; g; true; echo "o2 ${PIPESTATUS[@]}"
h() { declare -g -a PIPESTATUS; false | false; echo "h ${PIPESTATUS[@]}"; }; h; echo "o3 ${PIPESTATUS[@]}"
i() { local -a PIPESTATUS=(9); false; echo "i ${PIPESTATUS[@]}"; i2; }; i2() { true | false; echo "i2 ${PIPESTATUS[@]}"; }; i; echo "o4 ${PIPESTATUS[@]}"
declare -n NR=PIPESTATUS; false | true; echo "nr ${NR[@]}"
## stdout:
0 1
0
1 1
f x x
o 0
g 1
o2 0
h 1 1
o3 0
i 1
i2 0 1
o4 0
nr 1 0

#### FUNCNAME and the call-stack arrays shadowed or unset by the functions themselves
a() { echo "a: ${FUNCNAME[*]} ${VESK_LINENO[*]}"; b; }; b() { echo "b: ${FUNCNAME[*]} ${VESK_LINENO[*]}"; }; a
c() { unset VESK_LINENO; b; }; c; b; echo "top ${#FUNCNAME[@]} ${#VESK_LINENO[@]}"
d() { local VESK_SOURCE=q; b; }; d
g() { local FUNCNAME=x; echo "$FUNCNAME"; h; }; h() { echo "h: ${FUNCNAME[@]}"; }; g; echo "${#FUNCNAME[@]}"
k() { unset FUNCNAME; echo "k: ${FUNCNAME[@]}"; }; m() { k; echo "m: ${FUNCNAME[@]}"; }; m; echo "after: ${#FUNCNAME[@]}"
FUNCNAME=zz; e() { echo "e ${FUNCNAME[*]}"; }; e; echo "fn2 $FUNCNAME"
x=1 a; eval 'a'; (a); echo "$(a)"
## stdout:
a: a main 1 0
b: b a main 1 1 0
b: b c main 2 2 0
b: b main 2 0
top 0 1
b: b d main 3 3 0
g
h: h g main
0
k: 
m: 
after: 0
e zz
fn2 zz
a: zz 7 0
b: zz 1 7 0
a: zz 7 0
b: zz 1 7 0
a: zz 7 0
b: zz 1 7 0
a: zz 7 0
b: zz 1 7 0
## stderr:
script: line 2: unset: VESK_LINENO: cannot unset
script: line 3: local: VESK_SOURCE: variable may not be assigned value
script: line 4: local: FUNCNAME: variable may not be assigned value

#### lists inside lists, left by return, break, continue, a failed command and errexit
f() { echo a; { echo b; return 3; echo no; }; echo no2; }; f; echo "f=$?"
for i in 1 2 3; do echo "i$i"; { echo in; [ $i = 2 ] && break; echo c; }; echo after; done; echo "loop=$?"
for i in 1 2; do echo x; if true; then echo y; continue; echo no; fi; echo no2; done
g() { true && { echo g1; false || { echo g2; return 0; }; echo no; }; }; g; echo "g=$?"
trap 'echo t1; echo t2' USR1; h() { echo h1; kill -USR1 $$; echo h2; echo h3; }; h; trap - USR1
n() { local k; for k in 1 2; do echo "n$k"; true; echo m; done; }; n; n
(set -e; echo s1; false; echo not); echo "sub=$?"
set -e; e() { echo e1; false; echo not; }; e || echo "e failed"; echo end
## stdout:
a
b
f=3
i1
in
c
after
i2
in
loop=0
x
y
x
y
g1
g2
g=0
h1
t1
t2
h2
h3
n1
m
n2
m
n1
m
n2
m
s1
sub=1
e1
not
end

#### arithmetic assignments to a counter while locals, arrays, namerefs and unset come and go
i=0; ((i++)); ((i+=2)); echo "i=$i"
f() { local i=10; ((i++)); echo "f i=$i"; g; echo "f after g i=$i"; }; g() { ((i+=5)); echo "g i=$i"; }; f; echo "top i=$i"
((i++)); unset i; ((i++)); echo "after unset i=$i"
declare -i i; i=3; ((i*=2)); echo "int i=$i"; declare -p i
a=(5 6); ((a++)); echo "a=${a[*]}"; ((a[1]++)); echo "a=${a[*]}"
declare -n r=i; ((r++)); echo "via ref i=$i"; unset -n r
readonly ro=1; ((ro++)) 2>&1; echo "ro=$ro"
t=1; h() { ((t++)); echo "h t=$t"; }; t=7 h; echo "t=$t"
k() { local -a i=(1 2); ((i++)); echo "k i=${i[*]}"; }; k; echo "i=$i"
for n in 1 2 3; do ((s += n)); done; echo "s=$s"
let 'q = 4' 'q++'; echo "q=$q"; unset q; let q+=2; echo "q=$q"
## stdout:
i=3
f i=11
g i=16
f after g i=16
top i=3
after unset i=1
int i=6
declare -i i="6"
a=6 6
a=6 7
via ref i=7
script: line 7: ro: readonly variable
ro=1
h t=8
t=1
k i=2 2
i=7
s=6
q=5
q=2

#### PIPESTATUS after single commands with the same and different statuses
true; echo "${PIPESTATUS[*]}"; false; echo "${PIPESTATUS[*]}"
(exit 12); echo "${PIPESTATUS[*]}"; (exit 12); echo "${PIPESTATUS[*]}"; true; echo "${PIPESTATUS[*]}"
false | true | (exit 3); echo "${PIPESTATUS[*]}"; true; echo "${PIPESTATUS[*]} ${#PIPESTATUS[@]}"
PIPESTATUS=([4]=x); true; declare -p PIPESTATUS
PIPESTATUS=scalar; declare -a PIPESTATUS; false; echo "${PIPESTATUS[*]}"
## stdout:
0
1
12
12
0
1 0 3
0 1
declare -a PIPESTATUS=([4]="0")
1

#### for loop variables that turn into namerefs, are unset, shadowed or made readonly during the loop
for x in a b c; do echo "x=$x"; done; echo "after x=$x"
t1=; t2=; declare -n r=t1; for r in one two; do echo "t1=$t1"; done; echo "t1=$t1 r=$r"
declare -n r=t2; for r in three; do :; done; echo "t2=$t2"; unset -n r
for y in 1 2 3; do echo "y=$y"; [ $y = 1 ] && unset y; [ $y = 2 ] && { declare -n y=z; }; done; echo "z=$z"; unset -n y
f() { for v in p q; do local v=L$v; echo "v=$v"; done; echo "f v=$v"; }; f; echo "top v=${v-unset}"
for w in 1 2 3; do echo "w=$w"; [ $w = 2 ] && readonly w; done 2>&1; echo "w=$w"
for IFS in : -; do s="a:b-c"; set -- $s; echo "$#"; done; unset IFS
g() { for k in 1 2; do echo "k=$k"; done; }; k=outer g; echo "k=$k"
for n in 1 2; do for n in x y; do echo "n=$n"; done; done; echo "n=$n"
## stdout:
x=a
x=b
x=c
after x=c
t1=
t1=
t1= r=
t2=
y=1
y=2
z=
v=Lp
v=Lq
f v=Lq
top v=p
w=1
w=2
script: line 6: w: readonly variable
w=2
2
2
k=1
k=2
k=
n=x
n=y
n=x
n=y
n=y
## stderr:
script: line 4: [: =: unary operator expected
script: line 4: `3': not a valid identifier

#### arithmetic for loops with plain, expanded and quoted expressions, traced and trapped
for ((i=0; i<3; i++)); do printf '%s ' $i; done; echo
n=2; for ((i=$n; i>0; i--)); do printf '%s ' $i; done; echo
for (( i = 0 ; i < "2" ; i += $(echo 1) )); do printf '%s ' $i; done; echo
for ((;;)); do echo once; break; done
for ((j=0; j<2; j++)) do echo "j=$j"; done
a=(5 6); for ((k=0; k<${#a[@]}; k++)); do echo "a[$k]=${a[k]}"; done
set -x; for ((q=0; q<1; q++)); do :; done; set +x
trap 'echo "dbg: $VESK_COMMAND"' DEBUG 2>/dev/null; for ((z=0; z<1; z++)); do :; done; trap - DEBUG
for ((e=0; e<2; e++ , f=e*10)); do echo "e=$e f=$f"; done
for ((w=1; w<=3; w++)); do [ $w = 2 ] && continue; echo "w=$w"; done
## stdout:
0 1 2 
2 1 
0 1 
once
j=0
j=1
a[0]=5
a[1]=6
dbg: ((z=0))
dbg: ((z<1))
dbg: :
dbg: ((z++))
dbg: ((z<1))
dbg: trap - DEBUG
e=0 f=
e=1 f=10
w=1
w=3
## stderr:
+ (( q=0 ))
+ (( q<1 ))
+ :
+ (( q++ ))
+ (( q<1 ))
+ set +x
