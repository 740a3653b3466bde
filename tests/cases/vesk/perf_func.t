Function calls run the body's copy kept from the call before: what one call
marks in it (its calling context, recursion, redefinition) must not reach the
next call.

#### errexit inside a body after a call in a tested context
set -e
f() { false; echo "after false"; }
if f; then echo "tested call ran on"; fi
f && echo "and-list ran on"
! f
echo "after negation"
f
echo "not reached"
## stdout:
after false
tested call ran on
after false
and-list ran on
after false
after negation
## status: 1

#### recursion runs a fresh copy while the outer call is running
depth() { local n=$1; if (( n > 0 )); then depth $((n - 1)); fi; echo "out $n"; }
depth 3
depth 2
## stdout:
out 0
out 1
out 2
out 3
out 0
out 1
out 2

#### a function redefined or unset while it runs
f() { echo old; f() { echo new; }; f; echo "old again"; }
f
f
g() { unset -f g; echo "still running"; }
g
g 2>/dev/null || echo "gone $?"
for i in 1 2 3; do eval "h() { echo h$i; }"; h; h; done
## stdout:
old
new
old again
new
still running
gone 127
h1
h1
h2
h2
h3
h3

#### bodies with subshells, redirections, here-documents, pipes and jobs
f() {
  (echo "sub $1") > out
  cat out
  cat <<EOT
doc $1
EOT
  echo "pipe $1" | cat
  [[ $1 == b* ]] && echo "cond $1"
  case $1 in a*) echo "case a" ;; *) echo "case other" ;; esac
}
f a1
f b2
x=$(f c3)
echo "$x"
f d4 &
wait
f e5 | tr a-z A-Z
## stdout:
sub a1
doc a1
pipe a1
case a
sub b2
doc b2
pipe b2
cond b2
case other
sub c3
doc c3
pipe c3
case other
sub d4
doc d4
pipe d4
case other
SUB E5
DOC E5
PIPE E5
CASE OTHER

#### the trace of a body after untraced calls
f() { echo "$1"; }
f a
set -x
f b
set +x
f c
## stdout:
a
b
c
## stderr:
+ f b
+ echo b
+ set +x

#### many functions, each called more than once
for i in $(seq 1 70); do eval "h$i() { echo \"\$FUNCNAME \$1\"; }"; done
for r in 1 2; do for i in $(seq 1 70); do h$i $r; done; done > log
wc -l < log
sed -n '1p;70p;71p;140p' log
## stdout:
140
h1 1
h70 1
h1 2
h70 2

#### literal and expanded case patterns side by side
shopt -s extglob
HOME=/h/ome
p='a*'
for w in apple ab 'a*' kiwi 42 zz-top '~' /h/ome q AB x1 ''; do
  case $w in
    "a*") r=quoted-star ;;
    a*e) r=a-e ;;
    $p) r=var-pattern ;;
    k?wi) r=k-wi ;;
    [0-9]*) r=digit ;;
    *-*) r=dash ;;
    ~) r=home ;;
    \~) r=tilde ;;
    @(AB|CD)) r=extglob ;;
    [[:alpha:]][![:alpha:]]) r=class ;;
    '') r=empty ;;
    *) r=other ;;
  esac
  printf '%s=%s\n' "$w" "$r"
done
shopt -s nocasematch
case APPLE in a*e) echo "nocase match" ;; *) echo "no match" ;; esac
shopt -u nocasematch
case APPLE in a*e) echo "case match" ;; *) echo "no match" ;; esac
## stdout:
apple=a-e
ab=var-pattern
a*=quoted-star
kiwi=k-wi
42=digit
zz-top=dash
~=tilde
/h/ome=home
q=other
AB=extglob
x1=class
=empty
nocase match
no match

#### case words that are one variable reference, of every kind
s='a b'; e=; arr=(first second); declare -n ref=s; declare -i n=3+4; g='*'; c=$'\001x'
case $s in 'a b') echo "s plain" ;; *) echo "s other" ;; esac
case "$s" in "a b") echo "s quoted" ;; *) echo "s other" ;; esac
case ${s} in a\ b) echo "s braced" ;; *) echo "s other" ;; esac
case "${s}" in a?b) echo "s quoted braced" ;; *) echo "s other" ;; esac
case $e in '') echo "e empty" ;; *) echo "e other" ;; esac
case $arr in first) echo "arr first" ;; *) echo "arr other" ;; esac
case $ref in 'a b') echo "ref target" ;; *) echo "ref other" ;; esac
case $n in 7) echo "n seven" ;; *) echo "n $n" ;; esac
case $g in \*) echo "g star" ;; *) echo "g other" ;; esac
case $c in $'\001x') echo "c control byte" ;; *) echo "c other" ;; esac
case $c in ?x) echo "c one byte" ;; *) echo "c other" ;; esac
x=temp eval 'case $x in temp) echo "temporary binding" ;; *) echo "x other" ;; esac'
f() { case $1$x in 1) echo "positional" ;; *) echo "other" ;; esac; }
x= f 1
set -u
(case $unset_var in *) echo "not reached" ;; esac) 2>/dev/null || echo "unset fails"
## stdout:
s plain
s quoted
s braced
s quoted braced
e empty
arr first
ref target
n seven
g star
c control byte
c one byte
temporary binding
positional
unset fails
