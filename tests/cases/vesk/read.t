# read's own options and mapfile.

#### REPLY keeps blanks
echo '  a b  ' | { read; echo "[$REPLY]"; }
## stdout:
[  a b  ]

#### -d, -n, -N
printf 'ab\0cd' | { read -d '' x; echo "[$x]"; }
printf 'abcdef' | { read -n 3 x; echo "[$x]"; }
printf 'a\nbc' | { read -N 3 x; echo "[$x]"; }
printf 'xyz\n' | { read -n 0 x; echo "$? [$x]"; }
## stdout:
[ab]
[abc]
[a
b]
0 []

#### -a splits into an array
echo 'p q  r' | { read -a arr; echo "${#arr[@]} ${arr[1]} ${arr[2]}"; }
## stdout:
3 q r

#### -u and bad arguments
exec 3< /dev/null
read -u 3 x; echo $?
read -u 9 x; echo $?
read -u x y; echo $?
read -t abc x; echo $?
read -n -1 x; echo $?
read 1bad; echo $?
## stdout:
1
1
1
1
1
1
## stderr:
script: line 3: read: 9: invalid file descriptor: Bad file descriptor
script: line 4: read: x: invalid file descriptor specification
script: line 5: read: abc: invalid timeout specification
script: line 6: read: -1: invalid number
script: line 7: read: `1bad': not a valid identifier

#### -t 0 polls
read -t 0 < /dev/null; echo $?
echo x | { sleep 0.2; read -t 0; echo $?; }
## stdout:
0
0

#### time-out on a pipe gives 142 and keeps what was read
{ printf 'part'; sleep 2; } | { read -t 0.3 x; echo "$? [$x]"; }
## stdout:
142 [part]

#### mapfile with -t, -s, -n
printf '1\n2\n3\n4\n5\n' > f
mapfile -t -s 1 -n 2 arr < f
echo "${#arr[@]} [${arr[0]}] [${arr[1]}]"
mapfile arr2 < f
printf '%s' "${arr2[4]}"
readarray -O 10 -t arr3 < f; echo "${!arr3[@]}"
## stdout:
2 [2] [3]
5
10 11 12 13 14

#### mapfile callback and errors
cb() { echo "cb $1 $2"; }
printf 'a\nb\nc\nd\n' | mapfile -C cb -c 2 -t arr
mapfile -n x arr < /dev/null; echo $?
mapfile -O -1 arr < /dev/null; echo $?
mapfile -c 0 arr < /dev/null; echo $?
mapfile '' < /dev/null; echo $?
## stdout:
cb 1 b
cb 3 d
1
1
1
2
## stderr:
script: line 3: mapfile: x: invalid line count
script: line 4: mapfile: -1: invalid array origin
script: line 5: mapfile: 0: invalid callback quantum
script: line 6: mapfile: empty array variable name

#### -n and -N count characters of multibyte text
## env: LC_ALL=C.UTF-8
printf 'éàü\n' | { read -n 2 x; echo "[$x]"; }
printf 'aéb\n' | { read -N 2 x; echo "[$x]"; }
## stdout:
[éà]
[aé]

#### a while-read loop leaves the file offset right for the next command
printf '1\n2\n3\n4\n' > f
{ while read -r l; do [ "$l" = 2 ] && break; done; cat; } < f
## stdout:
3
4

#### read in a pipeline and mapfile of a large file with callbacks
printf 'x y\n' | read a b; echo "[${a-unset}]"
awk 'BEGIN { for (i = 0; i < 1000000; i++) print "line " i }' > big
n=0; cb() { n=$((n+1)); }
mapfile -t -C cb -c 250000 arr < big
echo "${#arr[@]} $n ${arr[999999]}"
## timeout: 120
## stdout:
[unset]
1000000 4 line 999999
