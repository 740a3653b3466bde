# Pathname expansion takes shortcuts for a lone '*' (no skip test and no
# match for names that do not start with '.'), keeps the names it reads in
# one run of bytes and joins the directory to them as it makes them.  These
# compare the shortcut with patterns that take the full way ('**' without
# globstar, '?*') over names that hit both, and check the joined paths of
# every kind of directory part.

#### a lone star and the same set by the full way, under the glob options
mkdir d d/sub
for n in a B c.txt .hid ..dd -x 'sp ace' 'z\q' '*' '[a]' '.'x; do : > "d/$n"; done
: > d/sub/f1 > d/sub/.f2
cd d
for opts in '' 'shopt -s dotglob' 'shopt -s nocaseglob' 'shopt -s extglob' \
    'GLOBIGNORE=a:?' 'shopt -s nullglob' 'shopt -s failglob'; do
  (
    eval "$opts"
    set -- *; a="$#:$*"
    set -- **; b="$#:$*"
    if [ "$a" = "$b" ]; then echo "same [$opts] $a"; else echo "DIFF [$opts] $a | $b"; fi
  )
done
## stdout:
same [] 9:* -x B [a] a c.txt sp ace sub z\q
same [shopt -s dotglob] 12:* -x ..dd .hid .x B [a] a c.txt sp ace sub z\q
same [shopt -s nocaseglob] 9:* -x B [a] a c.txt sp ace sub z\q
same [shopt -s extglob] 9:* -x B [a] a c.txt sp ace sub z\q
same [GLOBIGNORE=a:?] 9:-x ..dd .hid .x [a] c.txt sp ace sub z\q
same [shopt -s nullglob] 9:* -x B [a] a c.txt sp ace sub z\q
same [shopt -s failglob] 9:* -x B [a] a c.txt sp ace sub z\q

#### the directory part joined to the names
mkdir d d/sub e
: > d/a > d/b > d/.h > d/sub/f1 > d/sub/.f2
argv d/* ./d/* d//* d/*/ d/s*/f* d/s*/.f* d/*/f1 d/*/nope e/* d/sub/*
cd d
argv */* */ s*/ ./s*/f1 */.* .*
shopt -s globstar
argv ** **/ **/f* s*/** ./**/f1
shopt -s dotglob
argv ** sub/**
## stdout:
[d/a][d/b][d/sub][./d/a][./d/b][./d/sub][d//a][d//b][d//sub][d/sub/][d/sub/f1][d/sub/.f2][d/sub/f1][d/*/nope][e/*][d/sub/f1]
[sub/f1][sub/][sub/][./sub/f1][sub/.f2][.h]
[a][b][sub][sub/f1][sub/][sub/f1][sub][sub/f1][./sub/f1]
[.h][a][b][sub][sub/.f2][sub/f1][sub/][sub/.f2][sub/f1]

#### names with bytes outside ASCII, in a UTF-8 locale and in C
mkdir d
cd d
for n in a é ñx "$(printf 'b\377c')" "$(printf '\303')" .é; do : > "$n"; done
for loc in C C.UTF-8; do
  (
    LC_ALL=$loc
    set -- *; a="$#:$*"
    set -- **; b="$#:$*"
    set -- ?*; c="$#:$*"
    if [ "$a" = "$b" ] && [ "$a" = "$c" ]; then echo "$loc same ${a%%:*}"; else echo "$loc DIFF"; fi
  )
done
## stdout:
C same 5
C.UTF-8 same 5
