# The locale variables and translatable strings.

#### a locale the system refuses gives a warning, and status 1 in POSIX mode
LC_ALL=xx_YY.nothing
echo "status $?"
set -o posix
LC_ALL=yy_ZZ.nothing
echo "posix $?"
## stdout:
status 0
posix 1
## stderr:
script: line 1: warning: setlocale: LC_ALL: cannot change locale (xx_YY.nothing): No such file or directory
script: line 4: warning: setlocale: LC_ALL: cannot change locale (yy_ZZ.nothing): No such file or directory

#### LC_ALL changes the character set at once
x=é
LC_ALL=C; echo ${#x}
LC_ALL=C.UTF-8; echo ${#x}
## stdout:
2
1

#### -D and --dump-po-strings list the translatable strings
printf 'echo $"hello" $"say \\"hi\\""\necho $"two\nlines"\n' > s
"/proc/$$/exe" -D s
"/proc/$$/exe" --dump-po-strings s
## stdout:
"hello"
"say \"hi\""
"two
lines"
#: s:1
msgid "hello"
msgstr ""
#: s:1
msgid "say \\\"hi\\\""
msgstr ""
#: s:3
msgid ""
"two\n"
"lines"
msgstr ""
