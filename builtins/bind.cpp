// The bind builtin: the line editor's key bindings, macros and variables,
// listed, queried, removed, read from a file or given as init-file lines, and
// keys bound to shell commands (-x).
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "builtins/builtins.h"
#include "builtins/common.h"
#include "builtins/getopt.h"
#include "core/general.h"
#include "core/shell.h"
#include "core/unwind_prot.h"
#include "editing/lineedit/zelkor.h"
#include "editing/lineedit/zkprivate.h"
#include "editing/shellglue.h"
#include "exec/execute_cmd.h"

namespace {

// Carries out the bind command in two passes: the options are first gathered into a flag word and
// a few strings, then acted on in a fixed order, whatever their order on the command line.
// Listings come first, then the init file, the query, the removals, -x, -X, and last the remaining
// words as init-file lines. The output stream and the current keymap are globals, saved in an
// unwind frame that each way out runs. Shell commands live in keymaps parallel to the editor's
// own, so the run ends by sweeping out entries whose key was rebound.
enum bind_flags : int {
  LFLAG = 0x1, PFLAG = 0x2, FFLAG = 0x4, VFLAG = 0x8, QFLAG = 0x10, MFLAG = 0x20, RFLAG = 0x40,
  PPFLAG = 0x80, VVFLAG = 0x100, SFLAG = 0x200, SSFLAG = 0x400, UFLAG = 0x800, XFLAG = 0x1000,
  XXFLAG = 0x2000
};

constexpr const char *bind_frame = "bind_builtin";

// Takes ownership of a null-terminated array: each string is freed, then the array itself. A null
// array is accepted.
void free_keyseqs(char **seqs) {
  if (!seqs) return;
  for (char **s = seqs; *s; s++) std::free(*s);
  std::free(seqs);
}

// -q: where the command can be invoked.
int query_bindings(const std::string &name) {
  zk_command_func_t function = zk_named_function(name.c_str());
  if (!function) {
    builtin_error("`%s': unknown function name", name.c_str());
    return EXECUTION_FAILURE;
  }
  char **keyseqs = zk_invoking_keyseqs(function);
  if (!keyseqs) {
    std::printf("%s is not bound to any keys.\n", name.c_str());
    return EXECUTION_FAILURE;
  }
  std::printf("%s can be invoked via ", name.c_str());
  int j = 0;
  // At most five sequences are shown. With seven keys, the first four are followed by a comma, the
  // fifth by a full stop, and "..." is then printed because keyseqs[5] is not null; with exactly
  // five it is null and no dots appear.
  for (; keyseqs[j] && j < 5; j++) std::printf("\"%s\"%s", keyseqs[j], (keyseqs[j + 1] && j < 4) ? ", " : ".\n");
  if (keyseqs[j]) std::printf("...\n");
  free_keyseqs(keyseqs);
  return EXECUTION_SUCCESS;
}

// -u: every key of the current keymap bound to the command.
int unbind_command(const std::string &name) {
  zk_command_func_t function = zk_named_function(name.c_str());
  if (!function) {
    builtin_error("`%s': unknown function name", name.c_str());
    return EXECUTION_FAILURE;
  }
  // The current keymap is the one -m selected, if given, because bind_builtin switches it before
  // any action runs.
  zk_unbind_function_in_map(function, zk_get_keymap());
  return EXECUTION_SUCCESS;
}

// -r: one key sequence, and its shell command when it had one.
int unbind_keyseq(const std::string &seq) {
  int type = ISFUNC;
  // The lookup has to come before the unbinding, which would erase the only sign that this key ran
  // a shell command.
  zk_command_func_t f = zk_function_of_keyseq(seq.c_str(), zk_get_keymap(), &type);
  if (zk_bind_keyseq(seq.c_str(), nullptr) != 0) {
    builtin_error("`%s': cannot unbind", seq.c_str());
    return EXECUTION_FAILURE;
  }
  // The command text is kept apart from the key's binding, so it needs its own removal.
  if (type == ISFUNC && f == vesk_execute_unix_command) unbind_unix_command(seq);
  return EXECUTION_SUCCESS;
}

// Forgets the shell commands in xmap whose sequences map no longer runs
// through vesk_execute_unix_command (after an init-file line rebound them).
// xmap mirrors map: a sub-map of one matches the sub-map of the other.
void sweep_commands(zk_keymap xmap, zk_keymap map, int depth) {
  // The depth limit bounds the recursion through nested prefix maps.
  if (!xmap || !map || depth > 16) return;
  for (int k = 0; k < KEYMAP_SIZE; k++) {
    keymap_entry &e = xmap[k];
    if (e.type == ISKMAP) {
      if (map[k].type == ISKMAP)
        sweep_commands(e.keymap, map[k].keymap, depth + 1);
      else
        zk_discard_keymap(e.keymap);  // the prefix is gone, and every command under it
      continue;
    }
    // In xmap a shell command is stored as a macro entry, so other entry types hold nothing to
    // forget.
    if (e.type != ISMACR) continue;
    const keymap_entry *bound = &map[k];
    // When a bound key is also a prefix of longer sequences, its own binding sits in the sub-map's
    // ANYOTHERKEY slot, so that is the one to compare.
    if (bound->type == ISKMAP) bound = &bound->keymap[ANYOTHERKEY];
    if (bound->type != ISFUNC || bound->function != vesk_execute_unix_command) {
      std::free(e.macro);
      // Resetting the slot to a null function marks it empty, so the freed text is not reached
      // again.
      e.type = ISFUNC;
      e.function = nullptr;
    }
  }
}

// Covers all three keymap pairs, whichever keymap -m chose.
void sweep_stale_commands() {
  sweep_commands(plome_std_cmd_xmap, plome_standard_keymap, 0);
  sweep_commands(vi_insert_cmd_xmap, vi_insertion_keymap, 0);
  sweep_commands(vi_movement_cmd_xmap, vi_movement_keymap, 0);
}

}  // namespace

int bind_builtin(word_list *list) {
  if (no_line_editing) builtin_warning("line editing not enabled");
  if (!vesk_zelkor_initialized) initialize_zelkor();

  begin_unwind_frame(bind_frame);
  unwind_protect_var(zk_outstream);
  zk_outstream = stdout;

  int flags = 0;
  std::string initfile, map_name, fun_name, unbind_name, remove_seq, cmd_seq;
  int opt;
  reset_internal_getopt();
  // Flags accumulate, while a repeated option with an argument keeps only its last one: -q a -q b
  // queries b.
  while ((opt = internal_getopt(list, "lvpVPsSXf:q:u:m:r:x:")) != GETOPT_EOF) {
    switch (opt) {
      case 'l': flags |= LFLAG; break;
      case 'v': flags |= VFLAG; break;
      case 'p': flags |= PFLAG; break;
      case 'V': flags |= VVFLAG; break;
      case 'P': flags |= PPFLAG; break;
      case 's': flags |= SFLAG; break;
      case 'S': flags |= SSFLAG; break;
      case 'X': flags |= XXFLAG; break;
      case 'f': flags |= FFLAG; initfile = list_optarg.value_or(""); break;
      case 'q': flags |= QFLAG; fun_name = list_optarg.value_or(""); break;
      case 'u': flags |= UFLAG; unbind_name = list_optarg.value_or(""); break;
      case 'm': flags |= MFLAG; map_name = list_optarg.value_or(""); break;
      case 'r': flags |= RFLAG; remove_seq = list_optarg.value_or(""); break;
      case 'x': flags |= XFLAG; cmd_seq = list_optarg.value_or(""); break;
      case GETOPT_HELP:
        builtin_help();
        run_unwind_frame(bind_frame);
        return EX_USAGE;
      default:
        builtin_usage();
        run_unwind_frame(bind_frame);
        return EX_USAGE;
    }
  }
  list = loptend;

  int status = EXECUTION_SUCCESS;
  if (flags & MFLAG) {
    zk_keymap kmap = zk_get_keymap_by_name(map_name.c_str());
    if (!kmap) {
      builtin_error("`%s': invalid keymap name", map_name.c_str());
      run_unwind_frame(bind_frame);
      return EXECUTION_FAILURE;
    }
    // Saved only once the name has proved valid; running the frame then puts the caller's keymap
    // back.
    unwind_protect_var(_zk_keymap);
    zk_set_keymap(kmap);
  }

  // The loop body runs once; it exists so that a failed step can break past the remaining ones and
  // still reach the sweep and the frame's clean-up.
  do {
    if (flags & LFLAG) zk_list_funmap_names();
    if (flags & PFLAG) zk_function_dumper(1);
    if (flags & PPFLAG) zk_function_dumper(0);
    if (flags & SFLAG) zk_macro_dumper(1);
    if (flags & SSFLAG) zk_macro_dumper(0);
    if (flags & VFLAG) zk_variable_dumper(1);
    if (flags & VVFLAG) zk_variable_dumper(0);

    if (flags & FFLAG) {
      int err = zk_read_init_file(initfile.c_str());
      if (err != 0) {
        builtin_error("%s: cannot read: %s", printable_filename(initfile, 0).c_str(), std::strerror(err));
        status = EXECUTION_FAILURE;
        break;
      }
    }
    if (flags & QFLAG) {
      if (query_bindings(fun_name) != EXECUTION_SUCCESS) {
        status = EXECUTION_FAILURE;
        break;
      }
    }
    if (flags & UFLAG) {
      if (unbind_command(unbind_name) != EXECUTION_SUCCESS) {
        status = EXECUTION_FAILURE;
        break;
      }
    }
    if (flags & RFLAG) {
      // The break is unconditional: after -r, neither -x, -X nor the remaining words are handled.
      status = unbind_keyseq(remove_seq);
      break;
    }
    if (flags & XFLAG) {
      if (bind_keyseq_to_unix_command(cmd_seq) != 0) {
        status = EXECUTION_FAILURE;
        break;
      }
    }
    if (flags & XXFLAG) print_unix_command_map();

    for (; list; list = list->next) {
      // The parser is handed a writable, null-terminated copy, so the command's own word stays as
      // it was. A line that fails sets the status but does not stop the lines after it.
      std::vector<char> line(list->word->word.begin(), list->word->word.end());
      line.push_back('\0');
      if (zk_parse_and_bind(line.data()) != 0) status = EXECUTION_FAILURE;
    }
  } while (false);
  // An init file or a line may have rebound keys that ran shell commands.
  sweep_stale_commands();

  std::fflush(stdout);
  run_unwind_frame(bind_frame);
  return sh_chkwrite(status);
}
