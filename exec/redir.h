// Redirections: performing a command's redirection list, here-documents and
// here-strings, noclobber, {var} descriptors, and the undo records that put
// the descriptors back after a builtin or function.
#pragma once

#include <optional>
#include <string>

#include "core/command.h"

// Flags of do_redirections.
enum : int {
  RX_ACTIVE = 0x1,     // really change descriptors (else only check the files)
  RX_UNDOABLE = 0x2,   // record undo records
  RX_CLEXEC = 0x4,     // close-on-exec on redirected descriptors above 2
  RX_INTERNAL = 0x8,   // the list is an undo list
  // Undo bits carried in the flags of undo records.
  RX_SAVCLEXEC = 0x20, // the saved descriptor was not close-on-exec
  RX_SAVEFD = 0x40     // the saving copy is below 10
};

// Error codes of one redirection (besides positive errno values).
enum : int {
  AMBIGUOUS_REDIRECT = -1,
  NOCLOBBER_REDIRECT = -2,
  RESTRICTED_REDIRECT = -3,
  HEREDOC_REDIRECT = -4,
  BADVAR_REDIRECT = -5
};

// The lowest descriptor used for saving copies and {var} descriptors.
constexpr int SHELL_FD_BASE = 10;
// Here-documents larger than this go through a temporary file.
constexpr int HEREDOC_PIPESIZE = 65536;

// The records that undo the current command's redirections, newest first;
// and those that must survive when exec keeps its redirections.  The
// executor takes both over after a successful do_redirections.
extern redirection *redirection_undo_list;
extern redirection *exec_redirection_undo_list;
extern int expanding_redir;
extern int heredoc_errno;
extern int varassign_redir_autoclose;   // shopt varredir_close

// Performs each record in order (RX_* flags).  Returns 0, or the first
// error code after printing its message; records before it stay applied.
int do_redirections(redirection *list, int flags);
// One record; filename_out (may be null) receives the expanded file name.
int do_redirection_internal(redirection *redirect, int flags, std::string *filename_out);
// Expands one redirection word; nothing unless it gives exactly one word.
std::optional<std::string> redirection_expand(word_desc *word);
void redirection_error(redirection *temp, int error, const std::string &filename);
// Saves fd in a copy and records how to restore it; 0 or -1.
int add_undo_redirect(int fd, int instruction, int fd_base);
int add_undo_close_redirect(int fd);
// Number of records that affect descriptor 0.
int stdin_redirects(redirection *list);
// 0 or BADVAR_REDIRECT.
int redir_varassign(word_desc *word, int fd);
// Descriptor, -1 with errno, or NOCLOBBER_REDIRECT.
int noclobber_open(const std::string &filename, int flags);
// 0 or an errno value.
int heredoc_write(int fd, const std::string &text);
// True when fd is the redirector that the last performed record (a
// here-document or here-string of an undoable list) connected to a pipe,
// so that read need not ask what kind of file fd is; forgets it either way.
// Any later record performed forgets it too.  With text, also gives the
// document that pipe was given when no fork or exec came since (else text is
// left empty).
bool take_heredoc_pipe(int fd, std::string *text = nullptr);
