# Arithmetic texts evaluated again run compiled code; these evaluate each
# text three times from the same state in the current shell (the first time
# parsed as it goes, then compiled, then from the kept code) and expect the
# same value, variables and messages every time.

#### the same text three times gives the same result, with shell variables of every kind
declare -n r=v
declare -i iv
declare -a arr=(1 2 3)
readonly ro=4
f() {
  local lv=8
  for t in 'r++' 'r += 2' '++r, r' 'v++ + r' 'iv = v * 2' 'iv += 3' 'lv *= r' 'RANDOM % 1000 + RANDOM % 7' \
      'arr + 1' 'arr = 9' 'ro + 1' 'ro = 1' 'r / zero' 'LINENO > 0' 'OPTIND + 1' 'u = r ? 1 : 2' \
      'e1 * 2' 'e2 + 1' 'v = e3' 'nosuch + 1'; do
    prev=
    for k in 1 2 3; do
      v=5 iv=1 lv=8 zero=0 e1='v + 1' e2='v++' e3='iv = 7' arr=(1 2 3) u= x=
      RANDOM=42
      OPTIND=1
      { eval "x=\$(( $t ))"; } 2>err
      msg=$(cat err)
      cur="x=$x v=$v iv=$iv lv=$lv arr=${arr[*]} u=$u${msg:+ $msg}"
      [ -z "$prev" ] || [ "$cur" = "$prev" ] || echo "differ: $t: $cur / $prev"
      prev=$cur
    done
    echo "$t: $prev"
  done
}
f
## stdout:
r++: x=5 v=6 iv=1 lv=8 arr=1 2 3 u=
r += 2: x=7 v=7 iv=1 lv=8 arr=1 2 3 u=
++r, r: x=6 v=6 iv=1 lv=8 arr=1 2 3 u=
v++ + r: x=11 v=6 iv=1 lv=8 arr=1 2 3 u=
iv = v * 2: x=10 v=5 iv=10 lv=8 arr=1 2 3 u=
iv += 3: x=4 v=5 iv=4 lv=8 arr=1 2 3 u=
lv *= r: x=40 v=5 iv=1 lv=40 arr=1 2 3 u=
RANDOM % 1000 + RANDOM % 7: x=777 v=5 iv=1 lv=8 arr=1 2 3 u=
arr + 1: x=2 v=5 iv=1 lv=8 arr=1 2 3 u=
arr = 9: x=9 v=5 iv=1 lv=8 arr=9 2 3 u=
ro + 1: x=5 v=5 iv=1 lv=8 arr=1 2 3 u=
ro = 1: x= v=5 iv=1 lv=8 arr=1 2 3 u= script: line 15: ro: readonly variable
r / zero: x= v=5 iv=1 lv=8 arr=1 2 3 u= script: line 15: r / zero : division by 0 (error token is "zero ")
LINENO > 0: x=1 v=5 iv=1 lv=8 arr=1 2 3 u=
OPTIND + 1: x=2 v=5 iv=1 lv=8 arr=1 2 3 u=
u = r ? 1 : 2: x=1 v=5 iv=1 lv=8 arr=1 2 3 u=1
e1 * 2: x=12 v=5 iv=1 lv=8 arr=1 2 3 u=
e2 + 1: x=6 v=6 iv=1 lv=8 arr=1 2 3 u=
v = e3: x=7 v=7 iv=7 lv=8 arr=1 2 3 u=
nosuch + 1: x=1 v=5 iv=1 lv=8 arr=1 2 3 u=
