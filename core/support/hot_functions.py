#!/usr/bin/env python3
"""Writes the link order of the shell's functions (hot_functions.txt).

Runs a vesk binary under callgrind over a start-up and a mix of everyday
commands (children included) and lists the program's own functions that ran,
the start-up's first, then those of the children and the rest.  The linker
places them first and next to each other; functions missing from the list
(renamed, new) simply follow, so a stale list costs speed, never correctness.

  python3 core/support/hot_functions.py build/vesk > core/support/hot_functions.txt
"""
import glob
import os
import re
import subprocess
import sys
import tempfile

MIX = r'''
f() { local a=$1 b; b=${a#x}; case $a in x*) printf '%s\n' "$a" ;; *) : ;; esac; return 0; }
declare -A h; a=()
i=0
while [ $i -lt 3 ]; do
  v=$(echo x); w=`echo y`
  echo x | cat >/dev/null
  (: sub)
  f x$i; f y
  [[ $v == x* && -n $w ]] && ((i < 10))
  a+=($i); h[k$i]=$i; s=$s$i
  printf -v p '%d' "$i"
  i=$((i+1))
done
for e in "${a[@]}" ${!h[*]}; do :; done
set -- /*; x=${s//1/2} y=${#s}
while read -r line; do :; done <<EOF2
one $i
two
EOF2
/bin/true; command -v ls >/dev/null; test -d / && [ -f /dev/null ] || :
trap 'echo t' EXIT; export Z=1; unset Z
'''

WORKLOADS = [['-c', ':'], ['-c', MIX], ['-n', '-c', MIX]]


def resolve(table, text):
    m = re.match(r'\((\d+)\)(?: (.*))?$', text)
    if not m:
        return text
    if m.group(2) is not None:
        table[m.group(1)] = m.group(2)
    return table.get(m.group(1))


def functions_run(path, binary):
    obs, fns, out = {}, {}, []
    ob = None
    with open(path, errors='replace') as f:
        for line in f:
            line = line.rstrip('\n')
            if line.startswith('ob='):
                ob = resolve(obs, line[3:])
            elif line.startswith('cob='):
                resolve(obs, line[4:])
            elif line.startswith('cfn='):
                resolve(fns, line[4:])
            elif line.startswith('fn='):
                name = resolve(fns, line[3:])
                if ob == binary and name and not name.startswith(('0x', '(')):
                    out.append(re.sub(r"'\d+$", '', name))
    return out


def main():
    if len(sys.argv) != 2:
        sys.exit('usage: hot_functions.py VESK_BINARY')
    binary = os.path.realpath(sys.argv[1])
    seen, order = set(), []
    with tempfile.TemporaryDirectory() as d:
        for k, args in enumerate(WORKLOADS):
            subprocess.run(['valgrind', '--tool=callgrind', '--demangle=no', '--trace-children=yes',
                            f'--callgrind-out-file={d}/cg.{k}.%p', binary, '--norc', *args],
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, cwd=d, check=False)
            # The shell itself (lowest pid) first, then its children.
            files = sorted(glob.glob(f'{d}/cg.{k}.*'), key=lambda p: int(p.rsplit('.', 1)[1]))
            for path in files:
                for name in functions_run(path, binary):
                    if name not in seen:
                        seen.add(name)
                        order.append(name)
    sys.stdout.write(''.join(n + '\n' for n in order))


if __name__ == '__main__':
    main()
