# Coprocesses and the time keyword.

#### coproc publishes its pipes and pid
coproc cat
echo hi >&${COPROC[1]}
read x <&${COPROC[0]}
echo "$x ${#COPROC[@]}"
[ -n "$COPROC_PID" ] && echo pid
## stdout:
hi 2
pid

#### a named coproc and its variables going away
# The coprocess stays until told to go: once it has been reaped, the shell
# may forget NAME at any command boundary, so nothing may use NAME after it
# could have ended.
coproc NAME { read x; echo "from-$x"; read x; }
pid=$NAME_PID
echo name >&"${NAME[1]}"
read y <&"${NAME[0]}"
echo $y
echo done >&"${NAME[1]}"
wait $pid
echo "[${NAME_PID-unset}] [${NAME[0]-unset}]"
## stdout:
from-name
[unset] [unset]

#### an invalid coproc name
coproc 'a b' { :; }; echo $?
## stdout:
1
## stderr:
script: line 1: `a b': not a valid identifier

#### time formats
{ time -p true; } 2>&1 | sed 's/[0-9]/N/g'
TIMEFORMAT='%3lR|%1U|%%|%0S'
time true
TIMEFORMAT='%x'; time true
TIMEFORMAT=''; time true
## stdout:
real N.NN
user N.NN
sys N.NN
## stderr:
0m0.000s|0.0|%|0
script: line 4: TIMEFORMAT: `x': invalid format character
