# vesk's job table seen from a script: PIPESTATUS, pipefail, wait -n.

#### PIPESTATUS holds every element's status
true | false | ( exit 3 )
echo "${PIPESTATUS[@]}"
## stdout:
0 1 3

#### pipefail takes the last failing element
set -o pipefail
false | true
echo "$?"
( exit 2 ) | ( exit 3 ) | true
echo "$?"
## stdout:
1
3

#### wait -n returns the status of the first job to finish
( sleep 0.8; exit 4 ) &
( sleep 0.1; exit 6 ) &
wait -n
echo "$?"
wait -n
echo "$?"
## stdout:
6
4

#### wait -n without jobs is 127
wait -n
echo "$?"
## stdout:
127

#### wait for a pid that is not a child
wait 999999
echo "$?"
## stdout:
127
## stderr:
script: line 1: wait: pid 999999 is not a child of this shell

#### a background job that exited 3 and was never waited for leaves no notice
( exit 3 ) &
sleep 0.2
true
echo end
## stdout:
end

#### set -m gives a background job its own process group
set -m
sleep 2 &
p=$!
read -r _ _ _ _ pg _ < /proc/$p/stat
read -r _ _ _ _ mypg _ < /proc/$$/stat
case $pg in "$p") echo own-group;; esac
case $mypg in "$p") ;; *) echo not-the-shells;; esac
kill $p
wait $p
echo "status $?"
## stdout:
own-group
not-the-shells
status 143
## stderr:
[1]   Terminated              sleep 2

#### a foreground job stopped under set -m gives 128+SIGSTOP and stays listed
set -m
python3 -c 'import os, signal; os.kill(os.getpid(), signal.SIGSTOP)'
echo "status $?"
jobs
exec 2>/dev/null
kill -KILL %1
wait
echo done
## stdout:
status 147
[1]+  Stopped                 python3 -c 'import os, signal; os.kill(os.getpid(), signal.SIGSTOP)'
done

#### a pipeline's processes share one group under set -m
set -m
sleep 2 | sleep 2 &
p=$!
read -r _ _ _ _ pg _ < /proc/$p/stat
case $pg in "$p") ;; *) echo last-is-not-leader;; esac
kill -- -$pg
wait
echo end
## stdout:
last-is-not-leader
end
## stderr:
[1]   Terminated              sleep 2 | sleep 2

#### a stop by SIGTSTP inside a loop ends every loop
set -m
for i in 1 2 3; do
  python3 -c 'import os, signal; os.kill(os.getpid(), signal.SIGTSTP)'
  echo "i=$i $?"
done
echo "after $?"
jobs
exec 2>/dev/null
kill -KILL %1
## stdout:
after 148
[1]+  Stopped                 python3 -c 'import os, signal; os.kill(os.getpid(), signal.SIGTSTP)'

#### kill %1 without job control signals only the live processes of the pipeline
(exit 0) | sleep 5 &
sleep 0.3
kill %1
echo "kill $?"
wait
echo "wait $?"
jobs
echo end
## stdout:
kill 0
wait 0
end

#### a child reading the shell's own seekable input starts where the shell stopped
/proc/$$/exe < input.sh
## file: input.sh
head -n 1
this line is data
echo end
## stdout:
this line is data
end

#### a job started in another directory shows it
mkdir sub
sleep 1 &
cd sub
jobs
kill %1
## stdout:
[1]+  Running                 sleep 1 &  (wd: ~)
