#!/bin/sh
# Parse speed: a generated 20,000-line script of functions, loops and case
# statements, parsed without running (-n) by vesk and by dash.
#   bench/parse.sh [VESK] [RUNS]
vesk=${1:-$(dirname "$0")/../build/vesk}
runs=${2:-5}
tmp=$(mktemp -d) || exit 1
trap 'rm -rf "$tmp"' EXIT
script=$tmp/gen.sh

awk 'BEGIN {
  for (i = 0; i < 1000; i++) {
    printf "f%d() {\n", i
    printf "  for x in a b \"$1\" ${v:-w}; do\n"
    printf "    case $x in\n"
    printf "      a|b) echo \"$x\" >> /dev/null ;;\n"
    printf "      *) while [ -n \"$x\" ]; do x=${x#?}; done ;;\n"
    printf "    esac\n"
    printf "  done\n"
    printf "  if [ \"$i\" = %d ]; then y=$((i + 1)); elif false; then :; else z=$(echo q); fi\n", i
    printf "  cat <<EOF | wc -l > /dev/null\n"
    printf "line $i\n"
    printf "EOF\n"
    printf "}\n"
    printf "v%d=%d; f%d a b && echo ok || echo no\n", i, i, i
    for (j = 0; j < 7; j++) printf "echo %d %d | tr 0-9 a-j > /dev/null\n", i, j
  }
}' > "$script"

time_one() {  # shell words... -> milliseconds of the fastest run
  best=
  r=0
  while [ "$r" -lt "$runs" ]; do
    start=$(date +%s%N)
    "$@" -n "$script" || { echo "$1: parse failed" >&2; return 1; }
    end=$(date +%s%N)
    ms=$(( (end - start) / 1000000 ))
    if [ -z "$best" ] || [ "$ms" -lt "$best" ]; then best=$ms; fi
    r=$((r + 1))
  done
  echo "$best"
}

echo "lines: $(wc -l < "$script")"
printf '%-6s %8s\n' shell ms
printf '%-6s %8s\n' vesk "$(time_one "$vesk")"
if command -v dash > /dev/null 2>&1; then
  printf '%-6s %8s\n' dash "$(time_one dash)"
fi
