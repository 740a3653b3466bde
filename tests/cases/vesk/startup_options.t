# Start-up: the command line, usage and version texts, option errors.
#### --version prints the version line and the licence notice
## args: --version
## stdout-repr: 'YEB vesk, version 5.2.0(1)-release (x86_64-pc-linux-gnu)\nCopyright (C) 2026 the vesk authors.\nLicense: GPLv3+ <https://www.gnu.org/licenses/gpl-3.0.html>\n\nThis is free software; you are free to change and redistribute it.\nThere is NO WARRANTY, to the extent permitted by law.\n'
#### --help prints the extended usage with the long options in table order
## args: --help
## stdout-repr: 'YEB vesk, version 5.2.0(1)-release-(x86_64-pc-linux-gnu)\nUsage:\tvesk [YEB long option] [option] ...\n\tvesk [YEB long option] [option] script-file ...\nYEB long options:\n\t--debug\n\t--debugger\n\t--dump-po-strings\n\t--dump-strings\n\t--help\n\t--init-file\n\t--login\n\t--noediting\n\t--noprofile\n\t--norc\n\t--posix\n\t--pretty-print\n\t--rcfile\n\t--restricted\n\t--verbose\n\t--version\nShell options:\n\t-ilrsD or -c command or -O shopt_option\t\t(invocation only)\n\t-abefhkmnptuvxBCEHPT or -o option\nType `vesk -c "help set"\' for more information about shell options.\nType `vesk -c help\' for more information about shell builtin commands.\nUse the `veskbug\' command to report bugs.\n\nvesk home page: <https://vesk.invalid/>\nGeneral help using YEB software: <https://yeb.invalid/gethelp/>\n'
#### --help is answered before --version
## args: --version --help
## stdout-repr: 'YEB vesk, version 5.2.0(1)-release-(x86_64-pc-linux-gnu)\nUsage:\tvesk [YEB long option] [option] ...\n\tvesk [YEB long option] [option] script-file ...\nYEB long options:\n\t--debug\n\t--debugger\n\t--dump-po-strings\n\t--dump-strings\n\t--help\n\t--init-file\n\t--login\n\t--noediting\n\t--noprofile\n\t--norc\n\t--posix\n\t--pretty-print\n\t--rcfile\n\t--restricted\n\t--verbose\n\t--version\nShell options:\n\t-ilrsD or -c command or -O shopt_option\t\t(invocation only)\n\t-abefhkmnptuvxBCEHPT or -o option\nType `vesk -c "help set"\' for more information about shell options.\nType `vesk -c help\' for more information about shell builtin commands.\nUse the `veskbug\' command to report bugs.\n\nvesk home page: <https://vesk.invalid/>\nGeneral help using YEB software: <https://yeb.invalid/gethelp/>\n'
#### a single-dash long option is taken too
## args: -help
## stdout-repr: 'YEB vesk, version 5.2.0(1)-release-(x86_64-pc-linux-gnu)\nUsage:\tvesk [YEB long option] [option] ...\n\tvesk [YEB long option] [option] script-file ...\nYEB long options:\n\t--debug\n\t--debugger\n\t--dump-po-strings\n\t--dump-strings\n\t--help\n\t--init-file\n\t--login\n\t--noediting\n\t--noprofile\n\t--norc\n\t--posix\n\t--pretty-print\n\t--rcfile\n\t--restricted\n\t--verbose\n\t--version\nShell options:\n\t-ilrsD or -c command or -O shopt_option\t\t(invocation only)\n\t-abefhkmnptuvxBCEHPT or -o option\nType `vesk -c "help set"\' for more information about shell options.\nType `vesk -c help\' for more information about shell builtin commands.\nUse the `veskbug\' command to report bugs.\n\nvesk home page: <https://vesk.invalid/>\nGeneral help using YEB software: <https://yeb.invalid/gethelp/>\n'
#### an unknown long option gives the message and the short usage
## args: --frobnicate
## stderr-repr: 'vesk: --frobnicate: invalid option\nUsage:\tvesk [YEB long option] [option] ...\n\tvesk [YEB long option] [option] script-file ...\nYEB long options:\n\t--debug\n\t--debugger\n\t--dump-po-strings\n\t--dump-strings\n\t--help\n\t--init-file\n\t--login\n\t--noediting\n\t--noprofile\n\t--norc\n\t--posix\n\t--pretty-print\n\t--rcfile\n\t--restricted\n\t--verbose\n\t--version\nShell options:\n\t-ilrsD or -c command or -O shopt_option\t\t(invocation only)\n\t-abefhkmnptuvxBCEHPT or -o option\n'
## status: 2
#### an unknown single-letter option gives the message and the short usage
## args: -Z
## stderr-repr: 'vesk: -Z: invalid option\nUsage:\tvesk [YEB long option] [option] ...\n\tvesk [YEB long option] [option] script-file ...\nYEB long options:\n\t--debug\n\t--debugger\n\t--dump-po-strings\n\t--dump-strings\n\t--help\n\t--init-file\n\t--login\n\t--noediting\n\t--noprofile\n\t--norc\n\t--posix\n\t--pretty-print\n\t--rcfile\n\t--restricted\n\t--verbose\n\t--version\nShell options:\n\t-ilrsD or -c command or -O shopt_option\t\t(invocation only)\n\t-abefhkmnptuvxBCEHPT or -o option\n'
## status: 2
#### an unknown letter after a plus sign
## args: +Q -c 'echo no'
## stderr-repr: 'vesk: +Q: invalid option\nUsage:\tvesk [YEB long option] [option] ...\n\tvesk [YEB long option] [option] script-file ...\nYEB long options:\n\t--debug\n\t--debugger\n\t--dump-po-strings\n\t--dump-strings\n\t--help\n\t--init-file\n\t--login\n\t--noediting\n\t--noprofile\n\t--norc\n\t--posix\n\t--pretty-print\n\t--rcfile\n\t--restricted\n\t--verbose\n\t--version\nShell options:\n\t-ilrsD or -c command or -O shopt_option\t\t(invocation only)\n\t-abefhkmnptuvxBCEHPT or -o option\n'
## status: 2
#### a long option missing its argument
## args: --rcfile
## stderr-repr: 'vesk: rcfile: option requires an argument\n'
## status: 2
#### -c without its text
## args: -c
## stderr-repr: 'vesk: -c: option requires an argument\n'
## status: 2
#### -o with an unknown name ends start-up with status 2
/proc/$$/exe -o nosuch -c 'echo no' 2>err
echo "status $?"
grep -c 'nosuch: invalid option name$' err
## stdout:
status 2
1
#### -O with an unknown shopt name ends start-up with status 2
/proc/$$/exe -O nosuch -c 'echo no' 2>err
echo "status $?"
grep -c 'nosuch: invalid shell option name$' err
## stdout:
status 2
1
#### -o and -O with known names take effect
## args: -o noglob -O nullglob -c 'case $- in *f*) echo f;; esac; shopt nullglob'
## stdout:
f
nullglob       	on
#### +o turns an option off again
## args: -f +o noglob -c 'case $- in *f*) echo f;; *) echo nof;; esac'
## stdout: nof
#### -c sets $0 and the positional parameters from the operands
## args: -c 'echo "$0|$1|$2|$#"' a b c
## stdout: a|b|c|2
#### -c without operands keeps the shell's name as $0
## args: -c 'echo "$0|$#"'
## stdout: vesk|0
#### the first operand after -c names the shell in messages
## args: -c 'nosuchcommand_xyz' myname
## status: 127
## stderr: myname: line 1: nosuchcommand_xyz: command not found
#### $- of a -c shell ends in c
## args: -c 'echo $-'
## stdout: hBc
#### -- and - end the options
## args: -c -- 'echo "$0 $1"' x y
## stdout: x y
#### single-letter options combine
## args: -ec 'false; echo not reached'
## status: 1
#### the status of a -c string is that of its last command
## args: -c 'true; (exit 7)'
## status: 7
#### exit in a -c string stops it at once
## args: -c 'exit 3; echo no'
## status: 3
#### -n parses without running
## args: -n -c 'echo no'
#### -n still reports syntax errors
## args: -n -c 'if then'
## status: 2
## stderr:
vesk: -c: line 1: syntax error near unexpected token `then'
vesk: -c: line 1: `if then'
#### -v echoes input as it is read
## args: -v -c 'echo hi'
## stdout: hi
## stderr: echo hi
#### --posix turns posix mode on
## args: --posix -c 'shopt -o posix'
## stdout: posix          	on
#### -posix with one dash is the same long option
## args: -posix -c 'shopt -qo posix && echo yes'
## stdout: yes
#### --norc and --noprofile are accepted
## args: --norc --noprofile -c 'echo ok'
## stdout: ok
#### -o with nothing after it lists the options, history shown off
/proc/$$/exe -o </dev/null | grep -E '^(history|errexit) '
/proc/$$/exe +o </dev/null | grep -E ' (history|errexit)$'
## stdout:
errexit        	off
history        	off
set +o errexit
set +o history
#### -O with nothing after it lists the shopt options
/proc/$$/exe -O </dev/null | grep -E '^nullglob'
## stdout: nullglob       	off
