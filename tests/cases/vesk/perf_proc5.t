# Command substitution children: SHELLOPTS rebuilt in the child from the
# option table (every option a script can turn on at once; -e off in the
# child unless inherit_errexit), the exported copy a program sees, and the
# SIGCHLD handler put back after each fork while its trap comes and goes.

#### SHELLOPTS in substitution children with many options on
set -o allexport -o errtrace -o functrace -o keyword -o noclobber -o nolog -o notify -o nounset -o physical -o pipefail
echo "$SHELLOPTS"
echo "$(echo "$SHELLOPTS")"
set -e
echo "$(echo "$SHELLOPTS")"
shopt -s inherit_errexit
echo "$(echo "$SHELLOPTS")"
echo "$(set +o pipefail -o noglob; echo "$SHELLOPTS"; echo "$(echo "$SHELLOPTS")")"
set +e +o allexport
echo "$(echo "$SHELLOPTS")" "$SHELLOPTS"
v=$(readonly -p | grep SHELLOPTS); echo "${v%%=*}"
echo "$(shopt -u inherit_errexit; set -e; echo $(echo "$SHELLOPTS"))"
## stdout:
allexport:braceexpand:errtrace:functrace:hashall:interactive-comments:keyword:noclobber:nolog:notify:nounset:physical:pipefail
allexport:braceexpand:errtrace:functrace:hashall:interactive-comments:keyword:noclobber:nolog:notify:nounset:physical:pipefail
allexport:braceexpand:errtrace:functrace:hashall:interactive-comments:keyword:noclobber:nolog:notify:nounset:physical:pipefail
allexport:braceexpand:errexit:errtrace:functrace:hashall:interactive-comments:keyword:noclobber:nolog:notify:nounset:physical:pipefail
allexport:braceexpand:errexit:errtrace:functrace:hashall:interactive-comments:keyword:noclobber:noglob:nolog:notify:nounset:physical
allexport:braceexpand:errexit:errtrace:functrace:hashall:interactive-comments:keyword:noclobber:noglob:nolog:notify:nounset:physical
braceexpand:errtrace:functrace:hashall:interactive-comments:keyword:noclobber:nolog:notify:nounset:physical:pipefail braceexpand:errtrace:functrace:hashall:interactive-comments:keyword:noclobber:nolog:notify:nounset:physical:pipefail
declare -r SHELLOPTS
braceexpand:errtrace:functrace:hashall:interactive-comments:keyword:noclobber:nolog:notify:nounset:physical:pipefail

#### exported SHELLOPTS as programs started from substitution children see it
export SHELLOPTS
set -e -o pipefail
x=$(env | grep '^SHELLOPTS='); echo "$x"
x=$(set -o noglob; env | grep '^SHELLOPTS='); echo "$x"
env | grep '^SHELLOPTS='
## stdout:
SHELLOPTS=braceexpand:hashall:interactive-comments:pipefail
SHELLOPTS=braceexpand:hashall:interactive-comments:noglob:pipefail
SHELLOPTS=braceexpand:errexit:hashall:interactive-comments:pipefail

#### SIGCHLD trapped, ignored and reset around substitutions and background children
trap 'echo chld >&2' CHLD
trap - CHLD
v=$(echo a); (exit 3) & p=$!; wait $p; echo "$v $?"
x=$(exit 4); echo $?
trap '' CHLD
y=$(echo b; exit 5); echo "$y $?"
trap - CHLD
(exit 6) & wait $!; echo $?
z=$(trap -p CHLD; (exit 7) & wait $!; echo $?); echo "[$z]"
## stdout:
a 3
4
b 5
6
[7]
