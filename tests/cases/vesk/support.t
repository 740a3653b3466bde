# Network redirections, temporary files and the environment functions.

#### a /dev/tcp connection to a listener on loopback
python3 - > port <<'EOF' &
import socket
s = socket.socket()
s.bind(("127.0.0.1", 0))
s.listen(1)
s.settimeout(5)
print(s.getsockname()[1], flush=True)
c, _ = s.accept()
c.sendall(c.recv(100).upper())
c.close()
EOF
n=0; while [ ! -s port ] && [ $n -lt 100 ]; do sleep 0.05; n=$((n+1)); done
exec 3<>/dev/tcp/127.0.0.1/$(cat port)
echo hello >&3
read -r line <&3
echo "$line"
exec 3<&-
wait
## stdout:
HELLO

#### refused connections and bad services
echo x > /dev/tcp/127.0.0.1/1; echo "status $?"
echo x > /dev/udp/127.0.0.1/nosuchservice; echo "status $?"
## stdout:
status 1
status 1
## stderr:
script: connect: Connection refused
script: line 1: /dev/tcp/127.0.0.1/1: Connection refused
script: line 2: nosuchservice: Servname not supported for ai_socktype
script: line 2: /dev/udp/127.0.0.1/nosuchservice: Invalid argument

#### a large here-document goes through a private temporary file
mkdir tmp
TMPDIR=$PWD/tmp
{ i=0; while [ $i -lt 7000 ]; do echo "line $i of the body"; i=$((i+1)); done; } > big
cat <<EOF | wc -l
$(cat big)
EOF
ls tmp | wc -l
## stdout:
7000
0

#### TMPDIR that is not a usable directory falls back
TMPDIR=/nonexistent/dir
cat <<EOF
still works
EOF
## stdout:
still works

#### getenv sees exported variables only, and temporary assignments
unset TZ
x=1 printenv x
y=2; printenv y || echo "not exported"
export y; printenv y
## stdout:
1
not exported
2

#### TZ takes effect at once
TZ=UTC0 printf '%(%H:%M)T\n' 0
export TZ=UTC-3
printf '%(%H:%M)T\n' 0
## stdout:
00:00
03:00

#### RANDOM is reproducible after seeding
RANDOM=1; echo $RANDOM $RANDOM
RANDOM=1; a=$RANDOM; RANDOM=1; [ $a = $RANDOM ] && echo same
## stdout:
16807 10791
same

#### =~ fills the match array
[[ abc =~ (x)?b ]]; echo "$? ${#VESK_REMATCH[@]} [${VESK_REMATCH[0]}] [${VESK_REMATCH[1]}]"
[[ abc =~ a{2,1} ]]; echo $?
## stdout:
0 2 [b] []
2
