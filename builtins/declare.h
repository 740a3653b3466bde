// declare, typeset, local, export and readonly: attributes and the reusable
// listings of variables and functions.
#pragma once

#include <string>

#include "core/command.h"

struct shell_variable;

// declare/typeset (local_var 0) and local (local_var 1).
int declare_internal(word_list *list, int local_var);
// export and readonly: attribute is att_exported or att_readonly.
int set_or_show_attributes(word_list *list, int attribute, int nodefs);
// Gives (undo 0) or removes (undo 1) attribute on the variable name, making
// an invisible variable when it is missing.
void set_var_attribute(const std::string &name, int attribute, int undo);

// The attribute letters, in the order a A f i n r t x c l u (only a A f for
// export/readonly in POSIX mode when pattr is set).
std::string var_attribute_string(const shell_variable *var, int pattr);

// Display.  pattr: the running builtin is readonly or export.  nodefs:
// functions are shown by name only.  The name forms return 1 when there is
// no such variable or function.
int show_var_attributes(shell_variable *var, int pattr, int nodefs);
int show_all_var_attributes(int variables_not_functions, int nodefs);
int show_local_var_attributes(int nodefs);
int show_name_attributes(const std::string &name, int nodefs);
int show_localname_attributes(const std::string &name, int nodefs);
int show_func_attributes(const std::string &name, int nodefs);
