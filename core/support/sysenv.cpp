// The program's own getenv, putenv, setenv and unsetenv.  They take the C
// library's place for the whole process (the terminal library included) and
// work on the shell's variables: a temporary-environment value first, then an
// exported variable.  Before the variables exist they read the environment
// the process started with.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/general.h"
#include "expand/env.h"
#include "expand/variables.h"

extern char **environ;

namespace {
// The last value handed out from the temporary environment.  A plain heap
// block, since getenv can be called before static constructors have run.
char *last_tempenv_value = nullptr;

char *keep_tempenv_value(const std::string *value) {
  std::free(last_tempenv_value);
  last_tempenv_value = value ? strdup(value->c_str()) : nullptr;
  return last_tempenv_value;
}

// The name is usable by setenv and unsetenv.
bool good_env_name(const char *name) {
  return name && *name && std::strchr(name, '=') == nullptr;
}

void mark_exported(shell_variable *v) {
  v->attributes &= ~att_invisible;
  v->attributes |= att_exported;
  array_needs_making = 1;
}
}  // namespace

extern "C" char *getenv(const char *name) noexcept {
  // The C library declares the arguments non-null; only emptiness is checked.
  if (*name == '\0') return nullptr;
  if (shell_variables == nullptr) {
    std::size_t len = std::strlen(name);
    for (char **e = environ; e && *e; e++)
      if (std::strncmp(*e, name, len) == 0 && (*e)[len] == '=') return *e + len + 1;
    return nullptr;
  }
  if (shell_variable *t = find_tempenv_variable(name)) return keep_tempenv_value(value_cell(t));
  shell_variable *v = find_variable(name);
  if (v == nullptr || !exported_p(v)) return nullptr;
  const std::string *value = get_variable_value(v);
  return value ? const_cast<char *>(value->c_str()) : nullptr;
}

extern "C" char *_getenv(const char *name) { return getenv(name); }

extern "C" int putenv(char *string) noexcept {
  if (*string == '\0') {
    errno = EINVAL;
    return -1;
  }
  int offset = assignment(string, 0);
  if (offset <= 0 || string[offset] != '=') {
    errno = EINVAL;
    return -1;
  }
  std::string name(string, offset);
  shell_variable *v = bind_variable(name, std::string_view(string + offset + 1), 0);
  if (v == nullptr) {
    errno = EINVAL;
    return -1;
  }
  mark_exported(v);
  return 0;
}

extern "C" int setenv(const char *name, const char *value, int overwrite) noexcept {
  if (!good_env_name(name)) {
    errno = EINVAL;
    return -1;
  }
  shell_variable *v = nullptr;
  if (overwrite == 0 && (v = find_variable(name)) != nullptr) {
    mark_exported(v);
    return 0;
  }
  v = bind_variable(name, std::string_view(value), 0);
  if (v == nullptr) return -1;
  mark_exported(v);
  return 0;
}

extern "C" int unsetenv(const char *name) noexcept {
  if (!good_env_name(name)) {
    errno = EINVAL;
    return -1;
  }
  unbind_variable(name);
  return 0;
}
