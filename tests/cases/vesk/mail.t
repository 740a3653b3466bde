# Mail notices before the prompts of an interactive shell.

#### new mail is announced with the MAILPATH message
## args: -i +m
## env: MAILCHECK=0 PS1= MAILPATH='mbox?new mail in ${_##*/}'
## stdin:
echo hi > mbox; touch -d tomorrow mbox
echo next
## stdout:
new mail in mbox
next
## stderr-ignore:

#### MAILCHECK unset means no checking
## args: -i +m
## env: PS1= MAILPATH=mbox
## stdin:
unset MAILCHECK
echo hi > mbox; touch -d tomorrow mbox
echo next
## stdout:
next
## stderr-ignore:
