# Tilde expansion: ~+, ~-, the user database when HOME is unset.

#### ~+ and ~-
cd /
cd /tmp
echo ~+ ~-
echo ~+/x
## stdout:
/tmp /
/tmp/x

#### HOME unset uses the user database
unset HOME
x=~
case $x in /*) echo absolute ;; *) echo "not: $x" ;; esac
## stdout:
absolute

#### tilde after a colon in a word that is no assignment stays
HOME=/h
echo a:~/b
echo --opt=~/x
## stdout:
a:~/b
--opt=~/x
