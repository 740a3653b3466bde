# printf and echo as any POSIX shell runs them.

#### the format is reused until the arguments are used up
printf '%s\n' a b c
printf '%s %s\n' a b c
## stdout:
a
b
c
a b
c 

#### conversions, widths and precisions
printf '[%5s][%-5s][%.2s][%5.2s]\n' ab ab abc abc
printf '[%d][%5d][%-5d][%05d][%+d]\n' 42 42 42 42 42
printf '[%o][%x][%X][%u]\n' 8 255 255 7
printf '[%c][%%]\n' xyz
printf '[%.3f][%e][%g]\n' 3.14159 1500 0.5
## stdout:
[   ab][ab   ][ab][   ab]
[42][   42][42   ][00042][+42]
[10][ff][FF][7]
[x][%]
[3.142][1.500000e+03][0.5]

#### widths and precisions from arguments
printf '[%*d][%-*s][%.*s]\n' 4 7 3 a 2 abcdef
## stdout:
[   7][a  ][ab]

#### missing arguments read as empty and zero
printf '[%s][%d]\n'
## stdout:
[][0]

#### %b expands escapes in its argument
printf '%b\n' 'a\tb' 'c\\d' 'e\0101'
## stdout:
a	b
c\d
eA

#### escapes in the format
printf 'a\tb\101\n'
## stdout:
a	bA

#### numbers may be given as characters, octal and hex
printf '%d %d %d %d\n' "'A" 010 0x10 -3
## stdout:
65 8 16 -3

#### an invalid number prints 0 and fails
printf '%d\n' abc 2>/dev/null
echo $?
## stdout:
0
1

#### echo writes its words separated by blanks
echo a   b "c  d"
echo
echo -
## stdout:
a b c  d

-
