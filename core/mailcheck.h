// Mail checking for an interactive shell: the mailboxes of MAILPATH, MAIL or
// the user's default mailbox, checked before a primary prompt once MAILCHECK
// seconds have passed.
#pragma once

#include <sys/stat.h>

#include <string>

extern int mail_warning;  // shopt mailwarn: also report mail that was read

int time_to_check_mail();
void reset_mail_timer();
// Prints "You have mail in ..." style notices for mailboxes with new mail.
void check_mail();
void init_mail_dates();
// Builds or refreshes the list from MAILPATH, MAIL or the default mailbox.
void remember_mail_dates();
std::string make_default_mailpath();
int add_mail_file(const std::string &file, const char *message);
void reset_mail_files();
void free_mail_files();
// The status of a mailbox; a maildir is reported as one regular file.
int mailstat(const std::string &path, struct stat *st);
