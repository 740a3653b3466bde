# Prompt decoding, seen through the P operator (the same decoder as PS1).

#### backslash escapes of the prompt strings
x='[\s] [\v] [\V] [\101\102] [\\] [\q] [\a] [\e] [\r]'
echo "${x@P}"
## stdout-repr: '[vesk] [5.2] [5.2.0] [AB] [\\] [\\q] [\x07] [\x1b] [\r]\n'

#### the invisible-text markers vanish without line editing
x='a\[b\]c'
echo "${x@P}"
## stdout:
abc

#### \w shows ~ in the home directory and \W shows / at the root
y='\w \W'
echo "${y@P}"
mkdir -p sub/dir; cd sub/dir; echo "${y@P}"
cd /; echo "${y@P}"
## stdout:
~ ~
~/sub/dir dir
/ /

#### \D with a format, with an empty format, and unclosed
z='\D{%%x}'; echo "${z@P}"
e='\D{}'; [ -n "${e@P}" ] && echo nonempty
u='a\D{%%'; echo "${u@P}"
## stdout:
%x
nonempty
a%

#### a value above 255 leaves a backslash and the digits
o='\777'
echo "${o@P}"
## stdout:
\777

#### prompts are expanded after decoding
v=val
p='$v $((2*3))'
echo "${p@P}"
## stdout:
val 6

#### PROMPT_DIRTRIM shortens \w
mkdir -p a/b/c/d; cd a/b/c/d
PROMPT_DIRTRIM=2
w='\w'
echo "${w@P}"
## stdout:
~/.../c/d
