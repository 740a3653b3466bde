// File-system helpers with the shell's own rules: stat and access tests that
// answer for /dev/fd/N and /dev/std{in,out,err}, network redirections,
// joining and canonicalising path names, temporary files, and spelling
// correction of directory names.
//
// Failures return -1 or an empty optional with errno set and print nothing,
// except netopen, which reports its own errors.
#pragma once

#include <sys/stat.h>

#include <cstdio>
#include <optional>
#include <string>

// stat(2), with "/dev/fd/N" rebuilt and an empty path failing with ENOENT.
int sh_stat(const std::string &path, struct stat *finfo);
// access(2) with the effective ids; /dev/fd/N and /dev/std* from mode bits.
int sh_eaccess(const std::string &path, int mode);

// 1 when getpeername on fd succeeds (or fails for an unexpected reason).
int isnetconn(int fd);
// Opens /dev/tcp/HOST/PORT or /dev/udp/HOST/PORT; a connected socket or -1.
int netopen(const std::string &path);

enum makepath_flags : int {
  MP_DOTILDE = 0x1,  // expand a leading ~ of the directory
  MP_DOCWD = 0x2,    // an empty directory means the working directory
  MP_RMDOT = 0x4,    // drop a leading ./ from the name
  MP_IGNDOT = 0x8    // a directory . or ./ adds no prefix
};
// Joins directory (may be null) and name.
std::string sh_makepath(const char *directory, const std::string &name, int flags);

// 1 when path names a directory.
int _path_isdir(const std::string &path);

enum canonpath_flags : int {
  PATH_CHECKDOTDOT = 0x1,  // the path before each .. must be a directory
  PATH_CHECKEXISTS = 0x2,  // each component must be a directory
  PATH_NOALLOC = 0x8       // (kept for the flag's value; results are strings)
};
// Logical canonicalisation: . and .. removed textually.
std::optional<std::string> sh_canonpath(const std::string &path, int flags);
// Physical canonicalisation: symbolic links resolved.
std::optional<std::string> sh_physpath(const std::string &path, int flags);
// The physical path of path (relative paths are taken from the working directory).
std::optional<std::string> sh_realpath(const std::string &path);

enum mktmp_flags : int {
  MT_USETMPDIR = 0x1,  // honour TMPDIR
  MT_READWRITE = 0x2,  // open the stream for reading and writing
  MT_TEMPLATE = 0x8    // the name root is a complete template
};
// The directory for temporary files (TMPDIR with MT_USETMPDIR when usable).
std::string get_tmpdir(int flags);
// A fresh name "DIR/ROOT.XXXXXX" (root "shtmp" when null); the file is not
// created, so callers that create files use sh_mktmpfd.
std::string sh_mktmpname(const char *nameroot, int flags);
// Creates a new file exclusively with mode 0600; the descriptor or -1.  The
// name is stored in *namep when namep is given and the call succeeds.
int sh_mktmpfd(const char *nameroot, int flags, std::string *namep);
// As sh_mktmpfd, opened as a stream ("w", or "w+" with MT_READWRITE).
FILE *sh_mktmpfp(const char *nameroot, int flags, std::string *namep);
// Creates a new directory with mode 0700; its name, or nothing.
std::optional<std::string> sh_mktmpdir(const char *nameroot, int flags);

// Spelling correction of a path: 0 right as it is, 1 corrected into newpath,
// -1 hopeless.
int spname(const std::string &oldpath, std::string &newpath);
// The corrected (or unchanged) directory path, or nothing when hopeless.
std::optional<std::string> dirspell(const std::string &dirname);

// Line-buffers stream with a buffer the stream allocates itself.
void sh_setlinebuf(FILE *stream);
