# Arithmetic evaluation end to end: values, variables, errors.

#### operators and bases
echo $(( 1 + 2 * 3 )) $(( (1 + 2) * 3 )) $(( 2 ** 3 ** 2 )) $(( -2 ** 2 ))
echo $(( 7 / 2 )) $(( -7 % 3 )) $(( 1 << 65 )) $(( -16 >> 2 ))
echo $(( 2#1010 )) $(( 0x1f )) $(( 010 )) $(( 64#@ )) $(( 36#Z )) $(( 64#Z ))
echo $(( 1 ? 2 : 3 )) $(( 0 || 2 )) $(( 3 && 0 )) $(( ~0 )) $(( !5 ))
## stdout:
7 9 512 4
3 -1 2 -4
10 31 8 62 35 61
2 1 0 -1 0

#### wrap-around and the most negative number
echo $(( 9223372036854775807 + 1 ))
echo $(( (-9223372036854775807 - 1) / -1 )) $(( (-9223372036854775807 - 1) % -1 ))
m=-9223372036854775808
echo $(( m / -1 ))
echo $(( m /= -1 )) $m
echo $(( 2 ** 63 ))
## stdout:
-9223372036854775808
-9223372036854775808 0
-9223372036854775808
-9223372036854775808 -9223372036854775808
-9223372036854775808

#### variables hold expressions
x='1+2'
echo $(( x * 2 ))
unset u
echo $(( u + 1 ))
a=(10 20 30)
i=1
echo $(( a[i] + a[2] ))
echo $(( a[i++] )) $i
c=5
echo $(( c++ )) $c $(( ++c )) $(( c-- )) $(( --c )) $c
echo $(( y = 3, y * y )) $y
echo $(( 0 && (z = 1) )) ${z-unset}
## stdout:
6
1
50
20 2
5 6 7 7 5 5
9 3
0 unset

#### errors and their messages
echo $(( 1 / 0 ))
echo $(( 5 / 0 + 1 ))
echo $(( 08 ))
echo $(( 2 ** -1 ))
echo $(( 1 + ))
echo $(( 37#Z ))
echo $(( 1#1 ))
echo $(( (1 2) ))
echo done
## stdout:
done
## stderr:
script: line 1: 1 / 0 : division by 0 (error token is "0 ")
script: line 2: 5 / 0 + 1 : division by 0 (error token is "0 + 1 ")
script: line 3: 08 : value too great for base (error token is "08 ")
script: line 4: 2 ** -1 : exponent less than 0 (error token is "")
script: line 5: 1 + : syntax error: operand expected (error token is "")
script: line 6: 37#Z : value too great for base (error token is "37#Z ")
script: line 7: 1#1 : invalid arithmetic base (error token is "1#1 ")
script: line 8: (1 2) : missing `)' (error token is "2) ")

#### recursion is bounded
z=z
echo $(( z ))
echo survived
## stdout:
survived
## stderr:
script: line 2: z: expression recursion level exceeded (error token is "z")

#### deep nesting is bounded
p=$(printf '%010000d' 0 | tr 0 '(')
q=$(printf '%010000d' 0 | tr 0 ')')
{ echo $(( ${p}1${q} )); } 2>/dev/null
echo survived
## stdout:
survived

#### a variable's value may not run commands through a subscript
a=(7 8)
x='a[$(echo ran >&2; echo 1)]'
echo $(( x ))
y='a[`echo ran >&2`]'
echo $(( y ))
echo $(( a[$(echo 1)] ))
## stdout:
8
## stderr:
script: line 3: a[$(echo ran >&2; echo 1)]: bad array subscript (error token is "a[$(echo ran >&2; echo 1)]")
script: line 5: a[`echo ran >&2`]: bad array subscript (error token is "a[`echo ran >&2`]")

#### readonly variables cannot be assigned
readonly r=1
echo $(( r = 2 ))
echo $r
## stdout:
1
## stderr:
script: line 2: r: readonly variable
