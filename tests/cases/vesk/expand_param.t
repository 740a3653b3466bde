# Parameter expansion: messages, vesk operators, arrays, indirection.
#### ${x?} reports the not-set message and ends a script
unset u
echo before
: ${u?}
echo after
## stdout:
before
## stderr:
script: line 3: u: parameter not set
## status: 1
#### ${x:?} with a null value and a message word
e=
(: ${e:?}) 2>&1
(: ${e:?is "empty"}) 2>&1
echo next
## stdout:
script: line 2: e: parameter null or not set
script: line 3: e: is empty
next
#### set -u makes unset parameters errors
set -u
x=1
echo $x
echo ${y-default}
echo $y
echo not reached
## stdout:
1
default
## stderr:
script: line 5: y: unbound variable
## status: 1
#### set -u on a positional parameter and a length
set -u
(echo $1) 2>&1
(echo ${#zz}) 2>&1
echo done
## stdout:
script: line 2: $1: unbound variable
script: line 3: zz: unbound variable
done
#### assigning to a special parameter
: ${1:=a}
echo status $?
## stderr:
script: line 1: $1: cannot assign in this way
## stdout:
status 1
#### bad substitutions name the whole word and discard the command
echo a${x:}b
echo next $?
echo ${#%}
echo ${x@Z}
x=1
echo ${x@Z}
echo not reached
## status: 1
## stdout-repr: 'next 1\n\n'
## stderr:
script: line 1: a${x:}b: bad substitution
script: line 3: ${#%}: bad substitution
script: line 6: ${x@Z}: bad substitution
#### length forms
set -- a bb ccc
x=abcdef
f=$-
argv ${#} ${##} $(( ${#-} - ${#f} )) ${#x} ${#3} ${#@} ${#*}
## stdout:
[3][1][0][6][3][3][3]
#### substrings
x=abcd
argv "${x:1:2}" "${x: -2}" "${x:1:-1}" "${x:5}" "${x:0}" "${x:(-3):1}"
## stdout:
[bc][cd][bc][][abcd][b]
#### substrings of the positional parameters
set -- a b c d
argv "${@:0:1}" "${@:2}" "${@:2:2}" "${*:3}"
## stdout:
[script][b][c][d][b][c][c d]
#### negative substring length is an error for lists
set -- a b
(argv "${@:1:-1}") 2>&1
x=abc
(argv "${x:2:-2}") 2>&1
echo done
## stdout:
script: line 2: -1: substring expression < 0
script: line 4: -2: substring expression < 0
done
#### pattern substitution
x=banana
argv "${x/a/o}" "${x//a/o}" "${x/#b/B}" "${x/%a/A}" "${x/#a/X}" "${x//a}" "${x/n}"
argv "${x//[an]/-}" "${x/*/all}" "${x/z/y}"
## stdout:
[bonana][bonono][Banana][bananA][banana][bnn][baana]
[b-----][all][banana]
#### patsub_replacement expands & to the match
x=foo
argv "${x//o/<&>}" "${x//o/\&}" "${x/f/[&&]}"
## stdout:
[f<o><o>][f&&][[ff]oo]
#### case modification
x=hello
y=HeLLo
argv "${x^}" "${x^^}" "${y,}" "${y,,}" "${y~}" "${y~~}" "${x^^[lo]}"
## stdout:
[Hello][HELLO][heLLo][hello][heLLo][hEllO][heLLO]
#### transformations
x="a 'b'"
argv "${x@Q}" "${x@U}" "${x@L}" "${x@u}"
e='a\tb'
argv "${e@E}"
unset u
argv "${u@Q}" "${u@Z}"
## stdout:
['a '\''b'\'''][A 'B'][a 'b'][A 'b']
[a	b]
[][]
#### ${x@A} and ${x@a}
export x=1
argv "${x@a}" "${x@A}"
y=plain
argv "${y@A}"
## stdout:
[x][declare -x x='1']
[y='plain']
#### indirection
x=y
y=value
argv "${!x}"
p=1bad
(argv "${!p}") 2>&1
unset q
(argv "${!q}") 2>&1
echo done
## stdout:
[value]
script: line 5: 1bad: invalid variable name
script: line 7: q: invalid indirect expansion
done
#### names by prefix
pre_a=1 pre_b=2
argv "${!pre_@}"
argv "${!pre_*}"
## stdout:
[pre_a][pre_b]
[pre_a pre_b]
#### a name reference gives its target name
declare -n r=target
target=T
argv "${!r}" "$r"
## stdout:
[target][T]
#### arrays
a=(x 'y z' w)
argv "${a[@]}" "${#a[@]}" "${a[1]}" "${#a[1]}" "${a[-1]}"
argv "${a[*]}" ${a[*]}
argv "${a[@]:1:2}" "${!a[@]}"
argv "${a[@]/y/Y}" "${a[@]#x}" "${a[@]^}"
## stdout:
[x][y z][w][3][y z][3][w]
[x y z w][x][y][z][w]
[y z][w][0][1][2]
[x][Y z][w][][y z][w][X][Y z][W]
#### bad subscript in a length
a=(1 2)
(echo ${#a[-9]}) 2>&1
echo done
## stdout:
script: line 2: -9: bad array subscript
done
#### associative arrays
declare -A h
h[k]='v v'
argv "${h[k]}" "${#h[@]}" "${!h[@]}"
## stdout:
[v v][1][k]
#### operators in double quotes keep or drop empty words
set --
argv "${@:-x}" "${1-}"
set -- ''
argv "${@:-x}" "${@-x}"
## stdout:
[x][]
[x][]
#### ${x:=} inside double quotes assigns the expanded word
unset v
argv "${v:="a b"}" "$v"
## stdout:
[a b][a b]

#### substrings of sparse arrays count elements
a=([0]=a [5]=bb [9]=ccc)
argv "${a[@]:1:2}" "${#a[-1]}" "${a[@]: -1}" "${!a[*]}"
## stdout:
[bb][ccc][3][ccc][0 5 9]

#### pattern words inside a here-document
x=abc
cat <<EOF
${x#'a'} ${x#$'a'} "${x/b/B}" ${x%"c"}
EOF
## stdout:
bc bc "aBc" ab
