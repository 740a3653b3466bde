# read: fields, the last name taking the rest, backslashes, end of file.

#### last name takes the rest
echo 'a b c' | { read x y; echo "[$x][$y]"; }
echo 'a b c' | { read x y z w; echo "[$x][$y][$z][$w]"; }
printf 'a b   \n' | { read x y; echo "[$x][$y]"; }
## stdout:
[a][b c]
[a][b][c][]
[a][b]

#### trailing separator goes with the last field
echo 'a:b:' | { IFS=: read x y; echo "[$x][$y]"; }
echo 'a:b:c:' | { IFS=: read x y; echo "[$x][$y]"; }
## stdout:
[a][b]
[a][b:c:]

#### backslashes
printf 'a\\ b c\n' | { read x y; echo "[$x][$y]"; }
printf 'a\\ b c\n' | { read -r x y; echo "[$x][$y]"; }
printf 'one \\\ntwo\n' | { read x; echo "[$x]"; }
## stdout:
[a b][c]
[a\][b c]
[one two]

#### end of file gives status 1 and still assigns
printf 'partial' | { read x; echo "$? [$x]"; }
read y < /dev/null; echo "$? [$y]"
## stdout:
1 [partial]
1 []

#### the descriptor is left after the line read
printf 'l1\nl2\nl3\n' > f
{ read a; read b; cat; echo "$a $b"; } < f
## stdout:
l3
l1 l2
