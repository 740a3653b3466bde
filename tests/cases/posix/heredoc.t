# Here-documents as the parser reads them.

#### an unquoted delimiter expands the body and joins escaped newlines
x=val
cat <<EOF
a $x \$x
b \
c
EOF
## stdout:
a val $x
b c

#### a quoted delimiter keeps the body literally
x=val
cat <<'EOF'
a $x \$x
b \
c
EOF
cat <<"E"F
$x
EF
## stdout:
a $x \$x
b \
c
$x

#### <<- strips leading tabs, not spaces, from body and delimiter lines
cat <<-EOF
	tab
  space
		EOF
echo next
## stdout:
tab
  space
next

#### several here-documents on one line are read in order
cat <<A; cat <<B
one
A
two
B
## stdout:
one
two

#### two here-documents on one command: the last one is its input
cat <<A <<B
one
A
two
B
## stdout:
two

#### a here-document inside a command substitution
x=$(cat <<EOF
inside
EOF
)
echo "[$x]"
## stdout:
[inside]

#### a here-document in a pipeline and a list
cat <<EOF | tr a-z A-Z && echo ok
shout
EOF
## stdout:
SHOUT
ok

#### the body may contain what looks like the delimiter
cat <<EOF
EOFX
 EOF
EOF
## stdout:
EOFX
 EOF

#### here-document in a function body is kept
f() {
  cat <<EOF
in f
EOF
}
f; f
## stdout:
in f
in f
