# Before its first fork the shell binds the library functions its children
# call, with calls meant to change nothing: the first children must see the
# same standard output, error state and errno as later ones.

#### the first children after a failed write and with standard output closed
trap '' PIPE
echo a >/dev/full
x=$(echo b); echo "$x $?"
cd /nonexistent-dir 2>/dev/null; y=$(echo c); echo "$y $?"
exec 3>&1 1>&-
z=$(echo d; echo e >&2); echo "[$z]" >&3
w=$(printf '%s\n' f | cat); echo "[$w]" >&3
exec 1>&3
echo g | cat
## stdout:
b 0
c 0
[d]
[f]
g
## stderr:
script: line 2: echo: write error: No space left on device
e

#### VESK_CMDS and VESK_ALIASES start empty and follow the tables
declare -p VESK_CMDS VESK_ALIASES
hash cat; alias x=y p=q
echo ${!VESK_CMDS[@]} ${VESK_ALIASES[x]} ${#VESK_ALIASES[@]}
VESK_ALIASES=([r]=s)
alias r
VESK_CMDS+=([zz]=/bin/true)
hash -t zz
v=$(exit 7); echo $?
## stdout:
declare -A VESK_CMDS=()
declare -A VESK_ALIASES=()
cat y 2
alias r='s'
/bin/true
7
