Function call frames: locals, the call-stack arrays and scopes that are
reused from one call to the next.

#### locals of one call are gone in the next, in every order and depth
f() {
  local -a seen=()
  local n
  for n in "$@"; do local "v$n=$n"; done
  for n in a b c d e f g h i j k l m n o p q r s t u v w x y z; do
    [[ -v v$n ]] && seen+=("$n")
  done
  echo "${#seen[@]} ${seen[*]}"
}
f a b c
f x
f
g() { local d=$1; (( d > 0 )) && g $((d - 1)); local -p | sort | tr '\n' ' '; echo; }
g 2
f q
## stdout:
3 a b c
1 x
0 
declare -- d="0" 
declare -- d="1" 
declare -- d="2" 
1 q

#### a call after one with many locals lists its own in the same order as the first
few() { local b=2 a=1 c=3; local; }
many() { local i; for i in $(seq 1 40); do local "m$i=$i"; done; }
few > first
many
few > second
cmp first second && echo same
## stdout:
same

#### a local name reference and a local over a dynamic variable
x=global
r() { local -n ref=x; ref=changed; local RANDOM=5; echo "$ref ${RANDOM:+set}"; }
r
echo $x
unset -v x
r2() { local x=inner; r; echo $x; }
r2
## stdout:
changed set
changed
changed set
changed

#### FUNCNAME, VESK_SOURCE and VESK_LINENO follow calls; an unset FUNCNAME stays unset
a() { echo "${FUNCNAME[*]} ${#VESK_SOURCE[@]} ${#VESK_LINENO[@]}"; b; echo "${FUNCNAME[*]}"; }
b() { echo "${FUNCNAME[*]}"; unset FUNCNAME; }
a
a
echo "[${FUNCNAME[*]}]"
## stdout:
a main 2 2
b a main

 2 2


[]

#### a temporary assignment becomes a local of the call only
v=outer
t() { echo "in $v"; v=changed; }
v=temp t
echo "out $v"
t
echo "out $v"
## stdout:
in temp
out outer
in outer
out changed
