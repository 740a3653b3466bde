# Command substitution output goes over in runs of bytes that need nothing
# (found a block of bytes at a time), and `set' and function calls keep the
# expanded words after $9 instead of copying them.  These compare the
# substitution's text with the same bytes made by printf -v, with every byte
# that needs more than a copy (CTLESC, CTLNUL, NUL, space under a null IFS,
# bytes from 0x80 in a multibyte locale) at many offsets and around the read
# block's end; and the words after $9 on every road a set or a function call
# can be run by.  Pathname expansion in a locale whose collation has no rules
# (C.UTF-8) sorts by bytes, as strcoll does there: the order must not change.

#### substitution text: every special byte at many offsets, quoted, unquoted and split
for loc in C C.UTF-8; do
  export LC_ALL=$loc
  for ifs in default null; do
    if [ $ifs = null ]; then IFS=; else unset IFS; fi
    for b in '\001' '\177' ' ' '\303\251' '\377' '\001\001' '\177\001' '\342\202'; do
      f= p= k=0
      while [ $k -le 33 ]; do f="$f$p$b$p-y\n" p=${p}x k=$((k+1)); done
      printf -v x "$f"
      x=${x%?}
      v="$(printf "$f")"
      w=$(printf "$f")
      set -- $x; a="$#:$*"
      set -- $(printf "$f"); c="$#:$*"
      if [ "$v" = "$x" ] && [ "$w" = "$x" ] && [ "$a" = "$c" ]; then r=same; else r=DIFF; fi
      echo "$loc $ifs $b $r ${#v} ${a%%:*}"
    done
  done
done
## stdout:
C default \001 same 1257 34
C default \177 same 1257 34
C default   same 1257 67
C default \303\251 same 1291 34
C default \377 same 1257 34
C default \001\001 same 1291 34
C default \177\001 same 1291 34
C default \342\202 same 1291 34
C null \001 same 1257 1
C null \177 same 1257 1
C null   same 1257 1
C null \303\251 same 1291 1
C null \377 same 1257 1
C null \001\001 same 1291 1
C null \177\001 same 1291 1
C null \342\202 same 1291 1
C.UTF-8 default \001 same 1257 34
C.UTF-8 default \177 same 1257 34
C.UTF-8 default   same 1257 67
C.UTF-8 default \303\251 same 1257 34
C.UTF-8 default \377 same 1257 34
C.UTF-8 default \001\001 same 1291 34
C.UTF-8 default \177\001 same 1291 34
C.UTF-8 default \342\202 same 1291 34
C.UTF-8 null \001 same 1257 1
C.UTF-8 null \177 same 1257 1
C.UTF-8 null   same 1257 1
C.UTF-8 null \303\251 same 1257 1
C.UTF-8 null \377 same 1257 1
C.UTF-8 null \001\001 same 1291 1
C.UTF-8 null \177\001 same 1291 1
C.UTF-8 null \342\202 same 1291 1

#### substitution text: special bytes around the read block's end, and NUL bytes
unset IFS
for loc in C C.UTF-8; do
  export LC_ALL=$loc
  printf -v s '%4092s' ''
  s=${s// /x}
  for k in 0 6 7 8 9; do
    for b in '\001' '\177' '\303\251' '\342\202\254'; do
      printf -v x "%s$b-z" "$s"
      v="$( printf '%s' "$s"; printf "$b-z")"
      w=$( printf '%s' "$s"; printf "$b-z")
      [ "$v" = "$x" ] && [ "$w" = "$x" ] || echo "DIFF $loc $k $b"
    done
    s=${s}x
  done
  echo "$loc ${#s} done"
done
p=
for k in 0 1 7 8 15 16 17; do
  { v=$(printf "x$p\000y$p\000"); w="$(printf "\000x$p\000y$p")"; } 2>/dev/null
  [ "$v" = "x${p}y$p" ] && [ "$w" = "x${p}y$p" ] || echo "DIFF NUL $k"
  p=${p}q
done
echo NUL done
{ v=$(printf 'a\000b\000c'); } 2>&1
## stdout:
C 4097 done
C.UTF-8 4097 done
NUL done
script: line 24: warning: command substitution: ignored null byte in input

#### set: the words after $9 on every road
s='a b c d e f g h i j k l'
set -- $s; echo "$# $9 ${10} ${12} [$_]"
set -f -- $s x; echo "$# ${13} [$_]"; set +f
set $s; echo "$# ${11}"
set -- '' '' '' '' '' '' '' '' '' '' "" ''; echo "$#:[${10}][${12}]"
set -- $s; set -- "$@" m; echo "$# ${13} $*"
set -- $s; shift 10; echo "$# $*"
f() { set -- "$@" y z; echo "f $# ${14}"; }; set -- $s; f $s; echo "after f $# ${12}"
(set -- $s q; echo "sub $# ${13}"); echo "$#"
command set -- $s q; echo "command $# ${13}"
builtin set -- $s r; echo "builtin $# ${13}"
eval 'set -- $s z'; echo "eval $# ${13}"
set -- $s | cat; echo "pipe $#"
set -x -- $s w 2>/dev/null; echo "x $# ${13}" ; set +x 2>/dev/null
trap 'set -- t u v w x y z a b c d; echo "trap $# ${11}"' USR1
set -- $s $(kill -USR1 $$; echo q); echo "$# ${13}"
trap - USR1
g() { local IFS=:; set -- $1; echo "g $# ${10} ${11}"; }; g 1:2:3:4:5:6:7:8:9:10:11
set -- $s; for a; do :; done; echo "for $a"
set -- $s; echo "$(echo "$# ${12}")"
## stdout:
12 i j l [l]
13 x [x]
12 k
12:[][]
13 m a b c d e f g h i j k l m
2 k l
f 14 z
after f 12 l
sub 13 q
12
command 13 q
builtin 13 r
eval 13 z
pipe 13
x 13 w
trap 11 d
11 
g 11 10 11
for l
12 l
## stderr:
+ echo 'x 13 w'
+ set +x

#### function calls: the words after $9 on every road
s='a b c d e f g h i j k l'
f() { echo "f $# ${10} ${12} $*"; }
f $s; f $s m n
g() { shift 3; echo "g $# ${9} $*"; f "$@" z; echo "g after $# ${12}"; }
set -- 1 2 3 4 5 6 7 8 9 10 11
g $s; echo "top $# ${11}"
h() { if [ $1 -gt 0 ]; then h $(( $1 - 1 )) "$@" x; else echo "h $# ${14} ${15}"; fi; }
h 3 $s
f $s > /dev/null; echo "redir [$_]"
x=1 f $s y
eval 'f $s q'
f $s | cat
r() { echo "r $# ${12}"; return 3; }; r $s; echo "status $?"
shopt -s extdebug
e() { echo "e $# ${11} ${VESK_ARGV[@]}"; }
e $s w
shopt -u extdebug
e $s v
k() { set -- "$@" y; echo "k $# ${13}"; }; k $s; echo "top $#"
## stdout:
f 12 j l a b c d e f g h i j k l
f 14 j l a b c d e f g h i j k l m n
g 9 l d e f g h i j k l
f 10 z  d e f g h i j k l z
g after 9 
top 11 11
h 19 j k
redir [l]
f 13 j l a b c d e f g h i j k l y
f 13 j l a b c d e f g h i j k l q
f 12 j l a b c d e f g h i j k l
r 12 l
status 3
e 13 k w l k j i h g f e d c b a 11 10 9 8 7 6 5 4 3 2 1
e 13 k 11 10 9 8 7 6 5 4 3 2 1
k 13 y
top 11

#### glob order in C.UTF-8 (a collation without rules) is that of strcoll
mkdir d e
cd d
p=0
for a in a A b B _ - 0 9 z Z '~' '' "$(printf '\303\251')" "$(printf '\303\211')" "$(printf '\377')" "$(printf '\303')" "$(printf '\342\202\254')"; do
  for b in x X 1 "$(printf '\303\251')" ''; do
    i=0
    while [ $i -lt 4 ]; do : > "$a$b$i"; : > "../e/$a$b$i-$p"; i=$((i+1)); done
    p=$((p+1))
  done
done
for loc in C C.UTF-8; do
  (
    export LC_ALL=$loc
    set -- *; a=$(printf '%s\n' "$@" | od -An -c | tr -s ' \n' '  ')
    echo "$loc $# $(printf '%s\n' "$@" | cksum)"
    set -- ../e/*; echo "$loc $# $(printf '%s\n' "$@" | cksum)"
    set -- ?[xX]*; printf '%s ' "$@"; echo
  )
done
## stdout:
C 336 2217533045 1404
C 340 2776283610 4100
-X0 -X1 -X2 -X3 -x0 -x1 -x2 -x3 0X0 0X1 0X2 0X3 0x0 0x1 0x2 0x3 9X0 9X1 9X2 9X3 9x0 9x1 9x2 9x3 AX0 AX1 AX2 AX3 Ax0 Ax1 Ax2 Ax3 BX0 BX1 BX2 BX3 Bx0 Bx1 Bx2 Bx3 ZX0 ZX1 ZX2 ZX3 Zx0 Zx1 Zx2 Zx3 _X0 _X1 _X2 _X3 _x0 _x1 _x2 _x3 aX0 aX1 aX2 aX3 ax0 ax1 ax2 ax3 bX0 bX1 bX2 bX3 bx0 bx1 bx2 bx3 zX0 zX1 zX2 zX3 zx0 zx1 zx2 zx3 ~X0 ~X1 ~X2 ~X3 ~x0 ~x1 ~x2 ~x3 ÃX0 ÃX1 ÃX2 ÃX3 Ãx0 Ãx1 Ãx2 Ãx3 ÿX0 ÿX1 ÿX2 ÿX3 ÿx0 ÿx1 ÿx2 ÿx3 
C.UTF-8 336 2217533045 1404
C.UTF-8 340 2776283610 4100
-X0 -X1 -X2 -X3 -x0 -x1 -x2 -x3 0X0 0X1 0X2 0X3 0x0 0x1 0x2 0x3 9X0 9X1 9X2 9X3 9x0 9x1 9x2 9x3 AX0 AX1 AX2 AX3 Ax0 Ax1 Ax2 Ax3 BX0 BX1 BX2 BX3 Bx0 Bx1 Bx2 Bx3 ZX0 ZX1 ZX2 ZX3 Zx0 Zx1 Zx2 Zx3 _X0 _X1 _X2 _X3 _x0 _x1 _x2 _x3 aX0 aX1 aX2 aX3 ax0 ax1 ax2 ax3 bX0 bX1 bX2 bX3 bx0 bx1 bx2 bx3 zX0 zX1 zX2 zX3 zx0 zx1 zx2 zx3 ~X0 ~X1 ~X2 ~X3 ~x0 ~x1 ~x2 ~x3 ÃX0 ÃX1 ÃX2 ÃX3 Ãx0 Ãx1 Ãx2 Ãx3 Ã‰X0 Ã‰X1 Ã‰X2 Ã‰X3 Ã‰x0 Ã‰x1 Ã‰x2 Ã‰x3 Ã©X0 Ã©X1 Ã©X2 Ã©X3 Ã©x0 Ã©x1 Ã©x2 Ã©x3 â‚¬X0 â‚¬X1 â‚¬X2 â‚¬X3 â‚¬x0 â‚¬x1 â‚¬x2 â‚¬x3 ÿX0 ÿX1 ÿX2 ÿX3 ÿx0 ÿx1 ÿx2 ÿx3 
