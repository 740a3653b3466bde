# printf and echo: the shell's own conversions, -v, errors and echo's options.

#### %q quotes for reuse
printf '%q\n' 'a b' '' "it's" 'plain' $'tab\there'
## stdout:
a\ b
''
it\'s
plain
$'tab\there'

#### %q of every byte reads back through eval
i=1
bad=
while [ $i -le 255 ]; do
  printf -v c "\\$(printf %03o $i)"
  q=$(printf %q "$c")
  eval "d=$q"
  [ "$c" = "$d" ] || bad="$bad $i"
  i=$((i + 1))
done
echo "bad:$bad"
## stdout:
bad:

#### %Q truncates before quoting
printf '%.3Q|%.3q\n' 'a bcdef' abcdef
## stdout:
a\ b|abc

#### %(fmt)T formats a time
export TZ=UTC0
printf '%(%Y-%m-%d %H:%M:%S)T\n' 86400
printf '[%(%H)T][%12(%d.%m)T]\n' 3600 0
[ "$(printf '%(%Y)T' -1)" = "$(date +%Y)" ] && echo this year
## stdout:
1970-01-02 00:00:00
[01][       01.01]
this year

#### printf -v stores the output instead of writing it
printf -v x '%5s' ab
echo "[$x]"
printf -v 'a[2]' '%s-%d' v 7
echo "${a[2]}"
printf -v e ''
echo "[$e]"
## stdout:
[   ab]
v-7
[]

#### printf -v with an invalid name
printf -v 1x %s y
echo $?
## stdout:
2
## stderr:
script: line 1: printf: `1x': not a valid identifier

#### invalid numbers warn and give status 1 after printing
printf '%d|' abc 12abc 0x1g; echo
echo $?
printf '%d\n' 08 2>/dev/null
echo $?
## stdout:
0|12|1|
0
0
1
## stderr:
script: line 1: printf: abc: invalid number
script: line 1: printf: 12abc: invalid number
script: line 1: printf: 0x1g: invalid hex number

#### the status of a conversion error
printf '%d\n' x 2>/dev/null
echo $?
## stdout:
0
1

#### out of range numbers are clamped with a warning
printf '%d\n' 99999999999999999999
echo $?
## stdout:
9223372036854775807
0
## stderr:
script: line 1: printf: warning: 99999999999999999999: Numerical result out of range

#### %x of negative numbers and %c of multibyte text
printf '%x %o\n' -1 -1
printf '[%c][%3c]\n' 'éa' b
## env: LC_ALL=C.UTF-8
## stdout:
ffffffffffffffff 1777777777777777777777
[é][  b]

#### %b with \c stops all output
printf '%s-%b-%s\n' a 'x\cy' b
echo
printf '%b\n' '\u00e9\x41\e' | od -An -c | tr -s ' '
## env: LC_ALL=C.UTF-8
## stdout:
a-x
 303 251 A 033 \n

#### escapes in the format string
printf '\x41\u0042\U00000043\101\e' | od -An -c | tr -s ' '
printf '\q\n'
## stdout:
 A B C A 033
\q

#### missing hex and unicode digits keep the backslash
printf '\x|\u|\n'
## stdout:
\x|\u|
## stderr:
script: line 1: printf: missing hex digit for \x
script: line 1: printf: missing unicode digit for \u

#### %n stores the count of characters so far
printf 'abc%n|%s%n\n' n1 de n2
echo $n1 $n2
## stdout:
abc|de
3 6

#### format errors
printf '%z'
echo $?
printf 'a%k'
echo " $?"
## stdout:
1
a 1
## stderr:
script: line 1: printf: `%z': missing format character
script: line 3: printf: `k': invalid format character

#### printf without a format
printf
echo $?
## stdout:
2
## stderr:
printf: usage: printf [-v var] format [arguments]

#### write errors are reported
printf x >&-
echo $?
printf x >/dev/full
echo $?
## stdout:
1
1
## stderr:
script: line 1: printf: write error: Bad file descriptor
script: line 3: printf: write error: No space left on device

#### echo options
echo -n -e 'a\tb'; echo
echo -E 'a\tb'
echo -x -
echo -ne 'a\cb'; echo c
echo -nx
## stdout:
a	b
a\tb
-x -
ac
-nx

#### xpg_echo interprets escapes; in POSIX mode it also ends options
shopt -s xpg_echo
echo 'a\tb'
echo -E 'a\tb'
set -o posix
echo -n a
## stdout:
a	b
a\tb
-n a

#### echo reports write errors
echo hi >&-
echo $?
## stdout:
1
## stderr:
script: line 1: echo: write error: Bad file descriptor

#### left and zero padding of numbers and strings
printf '[%-10d][%010d][%-6s][%6.3d]\n' 42 -42 ab 7
## stdout:
[42        ][-000000042][ab    ][   007]

#### a time format not followed by T is printed as text
printf '%(x)Z|\n' 2>/dev/null
echo $?
## stdout-repr: '%(x)Z|\n0\n'
