# Tilde expansion.

#### tilde and tilde-slash
HOME=/home/me
echo ~ ~/x ~/
echo "~" '~' \~
echo a~ b~c
## stdout:
/home/me /home/me/x /home/me/
~ ~ ~
a~ b~c

#### a user name
echo ~nosuchuser_xyz ~nosuchuser_xyz/x
echo ~root | sed 's/^\/.*/absolute/'
## stdout:
~nosuchuser_xyz ~nosuchuser_xyz/x
absolute

#### in assignments
HOME=/h
x=~/a
echo $x
PATH2=~/bin:~/sbin
echo $PATH2
## stdout:
/h/a
/h/bin:/h/sbin

#### an empty HOME
HOME=
echo ~/x
## stdout:
/x
