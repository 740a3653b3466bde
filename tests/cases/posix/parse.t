# How text becomes commands: words, reserved words, operators, quoting.

#### reserved words only in command position
echo if then fi do done
if true; then echo yes; fi
## stdout:
if then fi do done
yes

#### a # inside a word is not a comment
echo a#b #c
echo '#x' "#y"
## stdout:
a#b
#x #y

#### assignment words before a command, ordinary words after it
x=1 sh -c 'echo $x'
echo y=2
## stdout:
1
y=2

#### digits directly before > make a descriptor
echo a 2>/dev/null
echo b 1>&2 2>/dev/null
echo c2>out
cat out
## stdout:
a
c2
## stderr:
b

#### backslash-newline joins lines, also inside double quotes
echo ab\
cd "x\
y"
## stdout:
abcd xy

#### quoting of every kind
echo 'single $x' "double $((1+1))" back\ slash
## stdout:
single $x double 2 back slash

#### case patterns, alternatives and a leading parenthesis
for w in apple banana cherry; do
  case $w in
    (apple|banana) echo "fruit $w" ;;
    c*) echo "c word" ;;
  esac
done
## stdout:
fruit apple
fruit banana
c word

#### esac and in are words elsewhere
case in in in) echo in ;; esac
echo esac
## stdout:
in
esac

#### nested command substitution holding a case with unbalanced parentheses
x=$(case a in a) echo matched;; esac)
echo "$x"
## stdout:
matched

#### for with an empty in-list runs zero times
for x in; do echo never; done
for x do echo "arg $x"; done
echo end
## argv: p q
## stdout:
arg p
arg q
end

#### three commands ended by & run only the last in the background
echo a; echo b; sleep 0 &
wait
echo c
## stdout:
a
b
c

#### a function body may be any compound command
f() ( echo sub )
g() if true; then echo if-body; fi
f; g
## stdout:
sub
if-body

#### newlines are allowed after && || and |
true &&
echo and
false ||
echo or
echo pipe |
cat
## stdout:
and
or
pipe

#### the script is read one command at a time
echo first
echo 'echo added' >> "$0"
## stdout:
first
added

#### standard input is read no further than the shell needs
## args: -s
## stdin:
read line
this line is data
echo "got $line"
echo after
## stdout:
got this line is data
after
