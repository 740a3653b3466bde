# Brace expansion end to end.

#### lists and sequences
echo a{b,c}d
echo {1..3}{a,b}
echo {a..z..5}
echo {10..1}
echo {1..10..-2}
echo {01..03} {-05..5..5}
echo x{,y}
## stdout:
abd acd
1a 1b 2a 2b 3a 3b
a f k p u z
10 9 8 7 6 5 4 3 2 1
1 3 5 7 9
01 02 03 -05 000 005
x xy

#### what stays literal
echo {} {a} { a,b } {1..a} {1..3
x=v
echo ${x}{1,2}
echo "{a,b}" '{a,b}' \{a,b}
## stdout:
{} {a} { a,b } {1..a} {1..3
v1 v2
{a,b} {a,b} {a,b}

#### brace expansion comes before other expansions
x=1
echo {$x,2}
echo {a,b}*nomatch
## stdout:
1 2
a*nomatch b*nomatch

#### set +B turns it off
set +B
echo {a,b}
## stdout:
{a,b}

#### a huge sequence is refused
echo {0..2147483647} | wc -c
echo {1..5000000000000000000}
## stdout:
16
{1..5000000000000000000}
