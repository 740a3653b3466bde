// cd, pwd and the directory stack.
#pragma once

#include <optional>
#include <string>

#include "core/command.h"

extern int cdable_vars;  // shopt cdable_vars: an operand may name a variable
extern int cdspelling;   // shopt cdspell: correct the operand's spelling

// Changes to newdir (physically when nolinks): 1 on success, 0 with errno.
int change_to_directory(const std::string &newdir, int nolinks);
// Runs `cd -- name`; change_to_temp also prints the stack on success.
int cd_to_string(const std::string &name);
int change_to_temp(const std::string &name);
// Sets PWD (and the exported copy).
void setpwd(const std::string &dirname);
// Forgets the cached directory and fetches it again.
std::optional<std::string> resetpwd(const char *caller);

// For tilde expansion and DIRSTACK: "+N", "-N" or "N" as dirs numbers the
// stack; $PWD for the current directory; nothing for a bad index.
std::optional<std::string> get_dirstack_from_string(const std::string &text);
// Replaces one saved entry; the current directory and bad indexes are ignored.
void set_dirstack_element(long n, int sign, const std::string &value);
// The current directory ("." if unknown) and the saved entries from the top
// down; flags 1 abbreviates the home directory as ~.
word_list *get_directory_stack(int flags);
