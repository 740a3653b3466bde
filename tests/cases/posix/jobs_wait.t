# Background jobs, $! and wait.

#### wait for a background job returns its status
( exit 3 ) &
wait $!
echo "status $?"
## stdout:
status 3

#### $! is the pid of the last background command
sleep 0 &
p=$!
wait "$p"
case $p in ''|*[!0-9]*) echo bad;; *) echo number;; esac
## stdout:
number

#### wait without operands waits for every job
( sleep 0.2; echo one > f1 ) &
( echo two > f2 ) &
wait
cat f1 f2
echo all
## stdout:
one
two
all

#### the status of a finished job survives its removal
( exit 5 ) &
p=$!
wait $p
echo "first $?"
wait $p
echo "again $?"
## stdout:
first 5
again 5

#### background output and foreground order
{ sleep 0.3; echo bg; } &
echo fg
wait
## stdout:
fg
bg

#### a pipeline's status is its last command
false | true
echo "$?"
true | false
echo "$?"
## stdout:
0
1

#### a foreground child killed by SIGTERM gives 143
sleep 5 &
p=$!
kill -TERM $p
wait $p
echo "$?"
## stdout:
143

#### many background jobs in a loop all finish
i=0
while [ $i -lt 50 ]; do
  ( exit 0 ) &
  i=$((i+1))
done
wait
echo "$?"
## stdout:
0
