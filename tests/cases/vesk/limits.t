# Resource exhaustion and failing writes end with a message and a status,
# never a crash.

#### unbounded function recursion
f() { f; }
f
echo "status $?"
## stdout:
status 2
## stderr:
script: line 1: maximum nesting level exceeded

#### recursion through eval
g() { eval g; }
g
echo "status $?"
## stdout:
status 1
## stderr:
script: line 1: maximum nesting level exceeded

#### a script that sources itself
echo '. ./self.sh' > self.sh
. ./self.sh
echo "status $?"
## stdout:
status 1
## stderr:
./self.sh: line 1: maximum nesting level exceeded

#### arithmetic variable references that loop
x=y y=x
echo $((x + 1))
echo "status $?"
## stdout:
status 1
## stderr:
script: line 2: y: expression recursion level exceeded (error token is "y")

#### descriptor exhaustion
ulimit -n 20
n=0
while [ $n -lt 30 ]; do exec {fd}>/dev/null 2>/dev/null || break; n=$((n+1)); done
[ $n -lt 30 ] && echo stopped
echo after
## stdout:
stopped
after

#### writing to a full device and to a closed pipe
echo hi > /dev/full; echo "status $?"
loop() { while :; do echo y; done; }
loop | head -1
echo "${PIPESTATUS[@]}"
## stdout:
status 1
y
141 0
## stderr:
script: line 1: echo: write error: No space left on device
