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

#### fc -l ranges (the newest named by number, reversed) and fc -s substitution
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
3	 fc -l -2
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

#### fc -l lists the 16 newest commands without itself
set -o history
for i in 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18; do history -s ": $i"; done
fc -l
## stdout:
3	 : 3
4	 : 4
5	 : 5
6	 : 6
7	 : 7
8	 : 8
9	 : 9
10	 : 10
11	 : 11
12	 : 12
13	 : 13
14	 : 14
15	 : 15
16	 : 16
17	 : 17
18	 : 18

#### fc runs the edited commands, and nothing when the editor fails
# Each fc line makes way for what it runs.
set -o history
echo one
fc -e false; echo "status $?"
fc -e 'sed -i s/one/two/' -2
history 2
## stdout:
one
status 1
two
    2  echo two
    3  history 2
## stderr:
echo two

#### lines that are not saved leave the newest entry alone
set -o history
HISTIGNORE='history*:fc*'
echo kept
history -p '!!'
fc -s kept=again
history
## stdout:
kept
echo kept
again
    1  HISTIGNORE='history*:fc*'
    2  echo kept
    3  echo again
## stderr:
echo again

#### history -d takes offsets from the end and ranges
set -o history
: 1
: 2
: 3
: 4
: 5
history -d -1
history -d 2-4
history
history -d 9-10; echo $?
history -d 3-x; echo $?
## stdout:
    1  : 1
    2  : 5
    3  history -d 2-4
    4  history
1
1
## stderr:
script: line 10: history: 9: history position out of range
script: line 11: history: x: history position out of range

#### history -w, -r, -a and -n move lines between the list and files
set -o history
echo a >/dev/null
history -w f1
cat f1
history -c
history -r f1
history
echo b >/dev/null
history -a f1
tail -n 2 f1
echo 'echo c' >> f1
history -n f1
history 2
history -arw f1; echo $?
## stdout:
echo a >/dev/null
history -w f1
    1  history -r f1
    2  echo a >/dev/null
    3  history -w f1
    4  history
echo b >/dev/null
history -a f1
   10  echo c
   11  history 2
1
## stderr:
script: line 14: history: cannot use more than one of -anrw

#### HISTTIMEFORMAT shows the file's times and writes timestamp lines
set -o history
history -c; history -r f
HISTTIMEFORMAT='%F %T '
history | head -n 2
history -w out
head -n 2 out
## env: TZ=UTC
## file: f
#1700000000
echo one
#99999999999999999999999
echo two
## stdout:
    1  2023-11-14 22:13:20 echo one
    2  ??echo two
#1700000000
echo one
## stderr:
script: line 4: history: 99999999999999999999999: invalid timestamp

#### history -s and -p without saving, and bad arguments
history -s not saved; echo $?
history -p; echo $?
history -x; echo $?
history 2x; echo $?
## stdout:
0
0
2
1
## stderr:
script: line 3: history: -x: invalid option
history: usage: history [-c] [-d offset] [n] or history -anrw [filename] or history -ps arg [arg...]
script: line 4: history: 2x: numeric argument required

#### fc with nothing before its own line has nothing to list or re-run
set -o history
fc -l; echo "status $?"
history -c
fc -s; echo "status $?"
## stdout:
status 0
status 1
## stderr:
script: line 4: fc: no command found

#### erasedups keeps only the newest copy; set -H expands script lines
set -o history -H
HISTCONTROL=erasedups
echo x >/dev/null
echo y
echo x >/dev/null
echo !!
history
## stdout:
y
    1  HISTCONTROL=erasedups
    2  echo y
    3  echo x >/dev/null
    4  echo echo x >/dev/null
    5  history
## stderr:
echo echo x >/dev/null
