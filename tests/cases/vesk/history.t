# The history and fc builtins in a script with set -o history.

#### history lists, pushes and deletes
set -o history
echo one
echo two
history 2
history -s pushed line
history 2
history -d 1; history 1
history -d 0; echo $?
## stdout:
one
two
    2  echo two
    3  history 2
    4  pushed line
    5  history 2
    5  history -d 1; history 1
1
## stderr:
script: line 8: history: 0: history position out of range

#### fc -l ranges and fc -s substitution
set -o history
echo alpha
echo beta
fc -l -2
fc -l 3 2
fc -s beta=gamma 2
history 2
## stdout:
alpha
beta
1	 echo alpha
2	 echo beta
1	 echo alpha
2	 echo beta
gamma
    5  echo gamma
    6  history 2
## stderr:
echo gamma

#### history -p expands without saving itself
set -o history
echo first
history -p '!!' '!!:s/first/second/'
history 1
## stdout:
first
echo first
echo second
    2  history 1

#### history expansion errors
set -o history
echo x
history -p '!nosuch'; echo $?
## stdout:
x
1
## stderr:
script: line 3: history: !nosuch: history expansion failed

#### an interactive shell keeps history, expands !! and saves the file
printf 'echo a\n!!\nhistory\n' | HISTFILE=$PWD/hist "/proc/$$/exe" -i +m 2>/dev/null
cat hist
## stdout:
a
a
    1  echo a
    2  echo a
    3  history
echo a
echo a
history
