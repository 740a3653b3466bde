// Stand-ins for the builtins' callees and for builtins of modules not written
// yet.  Each is weak: a real definition anywhere wins at link time.
#include <cstring>

#include "builtins/builtins.h"
#include "builtins/common.h"

namespace {

int not_available(word_list *) {
  builtin_error("not available in this build yet");
  return EXECUTION_FAILURE;
}

}  // namespace

#define PENDING_BUILTIN(name) \
  __attribute__((weak)) int name(word_list *list) { return not_available(list); }
PENDING_BUILTIN(complete_builtin)
PENDING_BUILTIN(compgen_builtin)
PENDING_BUILTIN(compopt_builtin)
#undef PENDING_BUILTIN

// ---------------------------------------------------------------- option variables
// Shell options whose variables belong to modules not written yet, with the
// values they have when the program starts.
__attribute__((weak)) int assoc_expand_once = 0;
__attribute__((weak)) int no_exit_on_failed_exec = 0;
__attribute__((weak)) int check_jobs_at_exit = 0;
__attribute__((weak)) int complete_fullquote = 1;
__attribute__((weak)) int dircomplete_expand = 0;
__attribute__((weak)) int dircomplete_spelling = 0;
__attribute__((weak)) int force_fignore = 1;
__attribute__((weak)) int perform_hostname_completion = 1;
__attribute__((weak)) int no_empty_command_completion = 0;
__attribute__((weak)) int prog_completion_enabled = 1;
__attribute__((weak)) int progcomp_alias = 0;

// ---------------------------------------------------------------- editor and completion

__attribute__((weak)) int enable_hostname_completion(int on) {
  static int state = 1;
  int old = state;
  state = on;
  return old;
}
__attribute__((weak)) void set_directory_hook() {}
__attribute__((weak)) void clear_directory_hook() {}

