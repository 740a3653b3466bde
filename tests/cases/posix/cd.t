# cd and pwd.

#### cd changes PWD and OLDPWD
mkdir -p d/e
start=$PWD
cd d/e && echo "${PWD#$start}" && cd ../.. && echo "${OLDPWD#$start}"
## stdout:
/d/e
/d/e

#### cd - prints the directory
mkdir x
cd x; cd - >/dev/null; cd - | sed "s|$HOME||"
## stdout:
/x

#### cd without HOME and with too many arguments
(unset HOME; cd); echo $?
cd a b; echo $?
cd /nonexistent-dir-zz; echo $?
## stdout:
1
1
1
## stderr:
script: line 1: cd: HOME not set
script: line 2: cd: too many arguments
script: line 3: cd: /nonexistent-dir-zz: No such file or directory

#### CDPATH match is printed, a current-directory match is not
mkdir -p base/sub here
CDPATH=$PWD/base; export CDPATH
cd sub | sed "s|$HOME||"
CDPATH=:$PWD/base
cd here; echo "[${PWD#$HOME}]"
## stdout:
/base/sub
[/here]

#### logical and physical paths through a link
mkdir -p real/inner
ln -s real/inner lnk
cd lnk; echo "${PWD#$HOME}"; pwd -P | sed "s|$HOME||"
cd ..; echo "${PWD#$HOME}"
cd -P lnk; echo "${PWD#$HOME}"
## stdout:
/lnk
/real/inner

/real/inner

#### a removed current directory
mkdir gone; cd gone; rmdir ../gone
pwd | sed "s|$HOME||"
cd ..; echo "${PWD#$HOME}[back]"
## stdout:
/gone
[back]
