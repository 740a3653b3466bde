Setting the positional parameters takes the first nine in place and unsets
what a shorter list leaves over; names and kept texts compare without a
library call for short ones.

#### positional parameters set, shortened, saved and restored across calls and shifts
set -- a b c d e f g h i j k
echo "$# $1 $9 ${10} ${11}"
set -- x y
echo "$# $1 $2 [${3-u}] [${9-u}] [${10-u}]"
f() { echo "$# [$*]"; set -- p; echo "$# [$*] [${2-u}]"; }
f 1 2 3 4 5 6 7 8 9 10 11 12
echo "$# [$*]"
g() { echo "$# [${1-u}]"; }; g; g ''; g a-rather-long-argument-text-here
h() { shift 2; echo "$# [$*]"; g "$@"; }; h 1 2 3 4 5 6 7 8 9 10 11
set -- one-long-argument-of-some-length two; set -- s; echo "$# [$1] [${2-u}]"
set -- 1 2 3 4 5 6 7 8 9 10; set -- "${@:2}"; echo "$# [$*] [${10-u}]"
## stdout:
11 a i j k
2 x y [u] [u] [u]
12 [1 2 3 4 5 6 7 8 9 10 11 12]
1 [p] [u]
2 [x y]
0 [u]
1 []
1 [a-rather-long-argument-text-here]
9 [3 4 5 6 7 8 9 10 11]
9 [3]
1 [s] [u]
9 [2 3 4 5 6 7 8 9 10] [u]

#### long and short names in locals, globals and counters; PIPESTATUS texts of every length
a_variable_name_longer_than_sixteen=1
a_variable_name_longer_than_sixteen_b=2
k() { local a_variable_name_longer_than_sixteen=3; a_variable_name_longer_than_sixteen=4; echo "$a_variable_name_longer_than_sixteen $a_variable_name_longer_than_sixteen_b"; }
k; echo "$a_variable_name_longer_than_sixteen"
for i in 1 2 3; do a_variable_name_longer_than_sixteen_b=$((a_variable_name_longer_than_sixteen_b+i)); done
echo "$a_variable_name_longer_than_sixteen_b"
true; echo "${PIPESTATUS[0]}"; false; echo "${PIPESTATUS[0]}"
(exit 12); echo "${PIPESTATUS[@]}"; (exit 123); echo "${PIPESTATUS[@]}"; (exit 1); echo "${PIPESTATUS[@]}"
## stdout:
4 2
1
8
0
1
12
123
1
