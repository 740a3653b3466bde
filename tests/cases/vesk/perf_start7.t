#### start-up: UID and EUID are the real and effective ids, readonly integers
[ "$UID" = "$(id -ru)" ] && [ "$EUID" = "$(id -u)" ] && echo ids
echo "${UID@a} ${EUID@a}"
## stdout:
ids
ir ir

#### start-up: PS4 from the environment is kept unless the effective id is 0
if [ "$(id -u)" = 0 ]; then want='+ '; else want=X; fi
[ "$PS4" = "$want" ] && echo ok
## env: PS4=X
## stdout: ok

#### start-up: UID and EUID from the environment are left as they are
echo $UID $EUID
## env: UID=77 EUID=78
## stdout: 77 78

#### tilde after = and : in assignments, arguments, local, declare and arrays
HOME=/h
a=~/x:~:y=~:~b; echo "$a"
echo a=~:~/q b:~ ~ x~
export e=~:~/z; echo "$e"
declare d=~/d:~; echo "$d"
f() { local l=~:~/l; echo "$l"; }; f
arr=(~ x=~ ~/y:~); echo "${arr[@]}"
echo "${u:-~/w:~}" ${u:-~/w:~}
set -o posix
echo a=~:~/q b=~
## stdout:
/h/x:/h:y=~:~b
a=/h:/h/q b:~ /h x~
/h:/h/z
/h/d:/h
/h:/h/l
/h x=~ /h/y:~
~/w:~ /h/w:~
a=~:~/q b=~
