# pushd, popd and dirs.

#### pushd pushes and rotates
mkdir a b
h=$HOME
pushd a >/dev/null; pushd ../b >/dev/null
dirs -l | sed "s|$h|H|g"
pushd +1 >/dev/null; echo "${PWD#$h}"
dirs -v -l | sed "s|$h|H|g"
## stdout:
H/b H/a H
/a
 0  H/a
 1  H
 2  H/b

#### popd removes entries
mkdir a b
h=$HOME
pushd a >/dev/null; pushd ../b >/dev/null
popd +1 >/dev/null; dirs -l | sed "s|$h|H|g"; echo "${PWD#$h}"
popd >/dev/null; echo "[${PWD#$h}]"
popd; echo $?
## stdout:
H/b H
/b
[]
1
## stderr:
script: line 6: popd: directory stack empty

#### dirs errors
dirs +1; echo $?
pushd -n /tmp >/dev/null
dirs +5; echo $?
dirs -q; echo $?
## stdout:
1
1
2
## stderr:
script: line 1: dirs: directory stack empty
script: line 3: dirs: +5: directory stack index out of range
script: line 4: dirs: -q: invalid option
dirs: usage: dirs [-clpv] [+N] [-N]
