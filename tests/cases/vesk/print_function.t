# Functions printed back (declare -f): the multi-line form of the printer.

#### a function body on separate lines, nested definitions and here-documents
f() { inner() { :; }; a | b; cat <<E
x
E
}
declare -f f
set -o posix
declare -f f
## stdout:
f () 
{ 
    function inner () 
    { 
        :
    };
    a | b;
    cat <<E
x
E

}
f () 
{ 
    inner () 
    { 
        :
    };
    a | b;
    cat <<E
x
E

}

#### redirections of the body group follow the closing brace
g() { echo; } >&2
declare -f g
## stdout:
g () 
{ 
    echo
} 1>&2

#### a printed function reads back with the same meaning
h() { : 3<>file 1<>other; case $1 in a) echo "<$1>";; esac; }
eval "$(declare -f h | sed 's/^h /h2 /')"
h2 a
declare -f h2 | sed 1d
## stdout:
<a>
{ 
    : 3<> file 1<> other;
    case $1 in 
        a)
            echo "<$1>"
        ;;
    esac
}

#### a name that is a reserved word is printed with function
function if { echo kw; }
declare -f if
## stdout:
function if () 
{ 
    echo kw
}
