// Services the builtins share: the error and usage reporters and the
// one-line messages that give the builtins one wording, the positional
// parameter operations, numeric and exit-status arguments, the cached
// working directory, job specifications, the signal list of `kill -l` and
// `trap -l`, the write check of standard output and variable binding on
// behalf of a builtin.
//
// Every reporter writes to standard error; none of them changes a status.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/command.h"
#include "core/error.h"  // VESK_PRINTF
#include "core/support/strvec.h"

struct shell_variable;

// ---------------------------------------------------------------- reporting

// "NAME: [line N: ]CMD: text\n" (CMD is this_command_name when not empty).
void builtin_error(const char *format, ...) VESK_PRINTF(1, 2);
// The same with "warning: " before the text.
void builtin_warning(const char *format, ...) VESK_PRINTF(1, 2);
// "CMD: usage: SYNOPSIS\n" from current_builtin; flushes standard error.
void builtin_usage();
// The synopsis and long help of current_builtin on standard output.
void builtin_help();
// When words remain: "too many arguments", then top_level_cleanup and a jump
// with jump_discard.
void no_args(word_list *list);
// Parses with no options allowed: 0 none given; 1 an option was given (usage
// printed); 2 "--help" given and answered.
int no_options(word_list *list);

void sh_needarg(const char *s);
void sh_neednumarg(const char *s);
void sh_notfound(const char *s);
void sh_invalidopt(const char *s);
void sh_invalidoptname(const char *s);
void sh_invalidid(const char *s);
void sh_invalidnum(const char *s);
void sh_invalidsig(const char *s);
void sh_badpid(const char *s);
void sh_readonly(const char *s);
// Through internal_error.
void sh_noassign(const char *s);
// s may be null ("%s out of range"); what null means "argument".
void sh_erange(const char *s, const char *what);
void sh_badjob(const char *s);
void sh_nojobs(const char *s);       // s may be null
void sh_restricted(const char *s);   // s may be null
void sh_notbuiltin(const char *s);
void sh_wrerror();
void sh_ttyerror(int set);

// Acts on pending signals, flushes standard output; on a stream error reports
// "write error: %s", discards the buffered output, clears the error and
// returns 1.  Otherwise returns status.
int sh_chkwrite(int status);

// ---------------------------------------------------------------- positional parameters
// The parameters themselves ($0..$9, rest_of_args, posparam_count) live in
// expand/env.h.

// Bits of changed_dollar_vars.
enum : int { ARGS_NONE = 0x0, ARGS_INVOC = 0x1, ARGS_FUNC = 0x2, ARGS_SETBLTIN = 0x4 };
extern int changed_dollar_vars;

// Makes list the new $1..; see the .cpp for destructive.
void remember_args(word_list *list, int destructive);

// A word list the executor owns and frees unread once the builtin or
// function it runs returns (the expanded words of a `set' command or a
// function call).  While an offer lives,
// remember_offered_args may move the words after $9 out of that list into
// the positional parameters instead of copying them.  Offers nest; a null
// owner offers nothing.
class positional_words_offer {
 public:
  explicit positional_words_offer(word_list **owner) : saved_(current_) { current_ = owner; }
  ~positional_words_offer() { current_ = saved_; }
  positional_words_offer(const positional_words_offer &) = delete;
  positional_words_offer &operator=(const positional_words_offer &) = delete;
  static word_list **current() { return current_; }

 private:
  static inline word_list **current_ = nullptr;
  word_list **saved_;
};

// remember_args(list, 1), except that when list is a tail of the offered
// list (positional_words_offer) the words after $9 are cut off that list and
// become rest_of_args as they are.
void remember_offered_args(word_list *list);
// Drops the first n parameters (nothing for n <= 0).
void shift_args(int n);
int number_of_args();
int dollar_vars_changed();
void set_dollar_vars_changed();
void set_dollar_vars_unchanged();
// this_command_name followed by the words' texts.
strvec make_builtin_argv(word_list *list);

// ---------------------------------------------------------------- arguments

// Sets *count to the numeric argument (1 without one; a first "--" is
// skipped).  A bad number reports "%s: numeric argument required" and then by
// fatal: 0 returns 0; 1 throw_to_top_level; 2 top_level_cleanup and a jump
// with jump_discard.  Further words are refused by no_args.  Returns 1 when
// a number (or none) was read.
int get_numeric_arg(word_list *list, int fatal, std::int64_t *count);
// The status argument of exit and return: 0..255, $? without a word, 2 after
// reporting a non-number.
int get_exitstat(word_list *list);
// Octal digits up to 07777, else -1.
int read_octal(std::string_view text);

// ---------------------------------------------------------------- working directory

// The cached logical working directory (refilled by getcwd when empty; under
// set -P always refilled).  Nothing, after a message naming for_whom, when
// getcwd fails.
std::optional<std::string> get_working_directory(const std::string &for_whom);
void set_working_directory(const std::string &path);
extern std::string the_current_working_directory;

// ---------------------------------------------------------------- jobs and signals

// get_job_by_name flags.
enum : int { JM_PREFIX = 0x0, JM_SUBSTRING = 0x2, JM_EXACT = 0x4, JM_STOPPED = 0x8,
             JM_FIRSTMATCH = 0x10 };
// Index of the job the list's first word names, NO_JOB, or DUP_JOB
// (ambiguous); the two codes are exec/jobs.h's.
int get_job_spec(word_list *list);
int get_job_by_name(const std::string &name, int flags);
// kill -l and trap -l.  Returns 0, or 1 when a word was not a signal.
int display_signal_list(word_list *list, int forcecols);

// ---------------------------------------------------------------- variables

// Binds name (a variable or an array element reference) to value for read
// and printf -v.  Returns the record or null.
shell_variable *builtin_bind_variable(const std::string &name, const std::string &value,
                                      int flags);
shell_variable *builtin_bind_var_to_int(const std::string &name, std::int64_t value, int flags);
// The indexed array name (made or converted when needed); flags 0x1 empties
// it, 0x2 demands a valid identifier.  Null after a message.
shell_variable *builtin_find_indexed_array(const std::string &name, int flags);
// 0, -1 when nothing was found, -2 after refusing (readonly, nounset).
int builtin_unbind_variable(const std::string &name);
// flags plus ASS_NOEXPAND|ASS_ONEWORD when word is an array reference.
int builtin_arrayref_flags(const word_desc *word, int flags);
// Sets assoc_expand_once (above compatibility level 51); returns the old
// value, saved on the unwind-protect stack first when save is set.
int set_expand_once(int value, int save);
