// File-system helpers: stat and access with /dev/fd, network redirections,
// path joining and canonicalisation, temporary files, spelling correction.
#include "core/support/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <netdb.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/error.h"
#include "core/general.h"
#include "builtins/common.h"
#include "expand/variables.h"

// ---------------------------------------------------------------- stat and access

int sh_stat(const std::string &path, struct stat *finfo) {
  // An empty name is refused here, before the prefix test and the system call, so callers get
  // ENOENT as for a missing file.
  if (path.empty()) {
    errno = ENOENT;
    return -1;
  }
  // compare clips the range to the string's length, so a path shorter than the prefix does not
  // match and goes on to the plain stat below.
  if (path.compare(0, 8, "/dev/fd/") == 0) {
    // Rebuilt so that a caller's buffer holding more than the name cannot leak in.
    std::string pbuf = "/dev/fd/" + path.substr(8);
    return stat(pbuf.c_str(), finfo);
  }
  return stat(path.c_str(), finfo);
}

// Matches the three names exactly: "/dev/stdin" leaves "in" and passes, while "/dev/stdinx" leaves
// "inx" and is taken for an ordinary file.
static bool is_dev_std(const std::string &path) {
  if (path.compare(0, 8, "/dev/std") != 0) return false;
  std::string rest = path.substr(8);
  return rest == "in" || rest == "out" || rest == "err";
}

int sh_eaccess(const std::string &path, int mode) {
  // For these names the answer is worked out from the mode bits sh_stat finds; other paths are
  // left to faccessat, which tests with the effective rather than the real ids.
  if (path.compare(0, 8, "/dev/fd/") == 0 || is_dev_std(path)) {
    struct stat st;
    if (sh_stat(path, &st) < 0) return -1;
    uid_t euid = geteuid();
    // Root may read and write whatever the bits say, but may execute only when at least one of the
    // three execute bits is set.
    if (euid == 0) {
      if ((mode & X_OK) == 0) return 0;
      if (st.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) return 0;
    }
    // mode uses the "other" bit positions; shift to owner or group.
    int bits = mode;
    // Only one class counts, owner before group before other. W_OK is 2, so the owner's test looks
    // at 0200, the group's at 0020 and the rest at 0002.
    if (st.st_uid == euid)
      bits <<= 6;
    else if (group_member(st.st_gid))
      bits <<= 3;
    if (st.st_mode & bits) return 0;
    errno = EACCES;
    return -1;
  }
  return faccessat(AT_FDCWD, path.c_str(), mode, AT_EACCESS);
}

// ---------------------------------------------------------------- network

int isnetconn(int fd) {
  struct sockaddr_storage sa;
  socklen_t l = sizeof(sa);
  // Only a connected socket has a peer, so asking for the peer's address tells a network
  // connection from a file, a pipe or a listening socket.
  int rv = getpeername(fd, reinterpret_cast<struct sockaddr *>(&sa), &l);
  if (rv == 0) return 1;
  // These four errors mean that fd is not a connected socket. Another error does not prove that,
  // so the answer stays 1.
  return (errno == ENOTSOCK || errno == ENOTCONN || errno == EINVAL || errno == EBADF) ? 0 : 1;
}

int netopen(const std::string &path) {
  // Nine is the length of "/dev/tcp/" and of "/dev/udp/". From "/dev/tcp/localhost/80" this leaves
  // "localhost/80", which the first slash splits into host "localhost" and service "80". A path
  // without that second part is reported and refused.
  std::string rest = path.size() > 9 ? path.substr(9) : std::string();
  std::string::size_type slash = rest.find('/');
  if (slash == std::string::npos) {
    internal_error("%s: bad network path specification", path.c_str());
    return -1;
  }
  std::string host = rest.substr(0, slash);
  std::string serv = rest.substr(slash + 1);

  struct addrinfo hints;
  std::memset(&hints, 0, sizeof(hints));
  hints.ai_family = AF_UNSPEC;
  // Index 5 is the first letter after "/dev/": a 't' selects a stream socket, anything else a
  // datagram one. AF_UNSPEC above lets the lookup return addresses of different families.
  hints.ai_socktype = (path.size() > 5 && path[5] == 't') ? SOCK_STREAM : SOCK_DGRAM;
  struct addrinfo *res = nullptr;
  int gerr = getaddrinfo(host.c_str(), serv.c_str(), &hints, &res);
  if (gerr != 0) {
    // Blames the part that failed: the service when it is unknown for the socket type, otherwise
    // the host. The resolver's codes are not errno values, so errno is set separately.
    internal_error("%s: %s", gerr == EAI_SERVICE ? serv.c_str() : host.c_str(), gai_strerror(gerr));
    errno = EINVAL;
    return -1;
  }
  // Frees the address list on each return below, whether a socket was connected or not. It is set
  // up only after a successful lookup, when res holds a list.
  struct Freer {
    struct addrinfo *p;
    ~Freer() { freeaddrinfo(p); }
  } freer{res};

  // Tries the addresses in the resolver's order and returns the first socket that connects. A
  // failure is reported only for the last address; earlier ones are passed over silently.
  for (struct addrinfo *ai = res; ai; ai = ai->ai_next) {
    int s = socket(ai->ai_family, ai->ai_socktype, ai->ai_protocol);
    if (s < 0) {
      if (ai->ai_next) continue;
      sys_error("socket");
      return -1;
    }
    if (connect(s, ai->ai_addr, ai->ai_addrlen) < 0) {
      // Both close and the error report may change errno, so connect's value is kept, restored for
      // the message and restored again for the caller.
      int e = errno;
      close(s);
      if (ai->ai_next) continue;
      errno = e;
      sys_error("connect");
      errno = e;
      return -1;
    }
    return s;
  }
  return -1;
}

// ---------------------------------------------------------------- paths

std::string sh_makepath(const char *directory, const std::string &name, int flags) {
  // The directory part is settled first, then the name is trimmed, then the two are joined.
  // Without MP_DOCWD a null or empty directory becomes ".", so the name "x" gives "./x".
  std::string dir;
  if (directory == nullptr || *directory == '\0') {
    if (flags & MP_DOCWD) {
      std::optional<std::string> wd = get_working_directory("sh_makepath");
      if (wd) {
        dir = *wd;
      } else {
        // With no working directory to be had, the shell's PWD variable is used, and "." when that
        // is unset too.
        const std::string *pwd = get_string_value("PWD");
        dir = pwd ? *pwd : ".";
      }
    } else {
      dir = ".";
    }
  } else if ((flags & MP_IGNDOT) && (std::strcmp(directory, ".") == 0 || std::strcmp(directory, "./") == 0)) {
    dir.clear();
  } else if ((flags & MP_DOTILDE) && *directory == '~') {
    dir = vesk_tilde_expand(directory, 0);
  } else {
    dir = directory;
  }

  std::string_view nm = name;
  // Removes one leading "./" only. nm is a view into name, so trimming it copies nothing and
  // leaves the caller's string alone.
  if ((flags & MP_RMDOT) && nm.size() >= 2 && nm[0] == '.' && nm[1] == '/') nm.remove_prefix(2);

  std::string out = dir;
  // The slash is added only after a non-empty directory that lacks one: "/" and "etc" give "/etc".
  // An empty directory, as MP_IGNDOT leaves, must add none, or the relative name would turn
  // absolute.
  if (!out.empty() && out.back() != '/') out += '/';
  out += nm;
  return out;
}

int _path_isdir(const std::string &path) {
  struct stat st;
  // stat leaves errno alone when it succeeds, so clearing it first means that a false result with
  // errno 0 stands for a path that exists but is not a directory.
  errno = 0;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The root of a path: "//" for exactly two leading slashes, "/" for any other
// absolute path, "" for a relative one.
static std::string path_root(const std::string &p) {
  // Two slashes count as a root of their own only when no third follows: "//a" gives "//", "///a"
  // gives "/".
  if (p.size() >= 2 && p[0] == '/' && p[1] == '/' && (p.size() == 2 || p[2] != '/')) return "//";
  if (!p.empty() && p[0] == '/') return "/";
  return "";
}

// Drops one slash when the result starts with exactly two but the original root was not "//". This
// happens in sh_physpath when a link of a path under "/" points to "//x": the result becomes "/x".
static std::string fix_double_slash(std::string result, const std::string &root) {
  if (root != "//" && result.size() >= 2 && result[0] == '/' && result[1] == '/' &&
      (result.size() == 2 || result[2] != '/'))
    result.erase(0, 1);
  return result;
}

std::optional<std::string> sh_canonpath(const std::string &path, int flags) {
  // Splits the path at slashes and keeps a stack of components: "/a/./b/../c" pushes a and b, pops
  // b, pushes c and gives "/a/c". Symbolic links are not looked at, so the result can name another
  // place than the kernel would reach.
  std::string root = path_root(path);
  std::vector<std::string> comps;  // components kept so far
  std::size_t i = 0;
  // Builds the path of the components kept up to now, for the directory tests. It is "." when
  // nothing is kept, so that the test has a name to look at.
  auto so_far = [&]() {
    std::string s = root;
    for (std::size_t k = 0; k < comps.size(); k++) {
      if (k > 0 || (!s.empty() && s.back() != '/')) s += '/';
      s += comps[k];
    }
    return s.empty() ? std::string(".") : s;
  };
  // The bound is inclusive so that an empty path or a trailing slash gives one last empty
  // component, which is skipped. After the last component i is size + 1 and the loop ends.
  while (i <= path.size()) {
    std::size_t j = path.find('/', i);
    if (j == std::string::npos) j = path.size();
    std::string c = path.substr(i, j - i);
    i = j + 1;
    if (c.empty() || c == ".") continue;
    if (c == "..") {
      // A ".." removes the component before it, unless that is itself a kept "..". With nothing to
      // remove, a relative path keeps it, so "../../x" stays as it is, while an absolute path
      // drops it, since the root is its own parent.
      if (!comps.empty() && comps.back() != "..") {
        // The test must come before the pop, while the path still includes the directory that ".."
        // leaves.
        if ((flags & PATH_CHECKDOTDOT) && !_path_isdir(so_far())) return std::nullopt;
        comps.pop_back();
      } else if (root.empty()) {
        comps.push_back(c);
      }
      continue;
    }
    comps.push_back(c);
    if ((flags & PATH_CHECKEXISTS) && !_path_isdir(so_far())) return std::nullopt;
  }
  std::string result = root;
  for (std::size_t k = 0; k < comps.size(); k++) {
    if (k > 0) result += '/';
    result += comps[k];
  }
  if (result.empty()) result = root.empty() ? "." : root;
  return fix_double_slash(result, root);
}

std::optional<std::string> sh_physpath(const std::string &path, int) {
  constexpr std::size_t MAXLEN = 1024;
  // Walks work one component at a time and keeps result free of links. When a component is a link,
  // its target is put in front of what remains and the walk starts over on the new text.
  std::string root = path_root(path);
  std::string work = path;      // what remains to walk
  std::string result = root;    // resolved so far
  int links = 0;
  std::size_t i = 0;
  while (i <= work.size()) {
    std::size_t j = work.find('/', i);
    if (j == std::string::npos) j = work.size();
    std::string c = work.substr(i, j - i);
    i = j + 1;
    if (c.empty() || c == ".") continue;
    if (c == "..") {
      // Since result holds no links, cutting its last component gives the true parent. "/a/b" is
      // cut at 2 to "/a"; "/a" would be cut at 0, inside the root, so the root's length is used
      // and "/" remains.
      if (result.size() > root.size()) {
        std::size_t cut = result.find_last_of('/');
        result.erase(cut == std::string::npos || cut < root.size() ? root.size() : cut);
      }
      continue;
    }
    std::size_t before = result.size();
    if (!result.empty() && result.back() != '/') result += '/';
    result += c;
    char buf[PATH_MAX];
    ssize_t n = readlink(result.c_str(), buf, sizeof(buf) - 1);
    if (n < 0) {
      // EINVAL means that the component exists but is not a link, so it stays in result. Other
      // errors, such as a missing component, end the walk.
      if (errno == EINVAL) continue;
      return std::nullopt;
    }
    // Links that point at each other would keep the walk going for ever; the twenty-first link met
    // gives ELOOP.
    if (++links > 20) {
      errno = ELOOP;
      return std::nullopt;
    }
    std::string link(buf, n);
    // After the last component i is past the end of work, where substr would throw, so the
    // position is tested first.
    std::string rest = i < work.size() ? work.substr(i) : std::string();
    if (link.size() + 1 + rest.size() > MAXLEN) {
      errno = ENAMETOOLONG;
      return std::nullopt;
    }
    work = rest.empty() ? link : link + "/" + rest;
    i = 0;
    // An absolute target starts again from its own root. A relative one is taken from the
    // directory holding the link, so the link's name and the slash added before it are removed:
    // "/a/b" goes back to "/a".
    if (!link.empty() && link[0] == '/') {
      result = path_root(link);
    } else {
      result.erase(before);
    }
  }
  if (result.empty()) result = root.empty() ? "." : root;
  return fix_double_slash(result, root);
}

std::optional<std::string> sh_realpath(const std::string &path) {
  if (path.empty()) {
    errno = ENOENT;
    return std::nullopt;
  }
  std::string p = path;
  // sh_physpath does not look up the working directory itself, so a relative path is made absolute
  // first. Without a working directory there is no result.
  if (p[0] != '/') {
    std::optional<std::string> wd = get_working_directory("sh_realpath");
    if (!wd) return std::nullopt;
    p = sh_makepath(wd->c_str(), p, 0);
  }
  return sh_physpath(p, 0);
}

// ---------------------------------------------------------------- temporary files

static std::string sys_tmpdir;
static long tmpnamelen = -1;

std::string get_tmpdir(int flags) {
  // TMPDIR is looked up on each call, so a change to the variable takes effect at once. An empty,
  // overlong or unwritable value is passed over without a message.
  if (flags & MT_USETMPDIR) {
    const std::string *t = get_string_value("TMPDIR");
    if (t && !t->empty() && t->size() <= 1024 && file_iswdir(*t)) return *t;
  }
  // The system directory is searched for once and then remembered; with none of the three writable
  // it is the current directory.
  if (sys_tmpdir.empty()) {
    for (const char *d : {"/tmp", "/var/tmp", "/usr/tmp"}) {
      if (file_iswdir(d)) {
        sys_tmpdir = d;
        break;
      }
    }
    if (sys_tmpdir.empty()) sys_tmpdir = ".";
    if (tmpnamelen < 0) tmpnamelen = pathconf(sys_tmpdir.c_str(), _PC_NAME_MAX);
  }
  return sys_tmpdir;
}

static std::string tmp_template(const char *nameroot, int flags) {
  // A template is used as given, without a directory in front. One over 1024 characters is treated
  // as a plain name root instead: root "abc" gives "DIR/abc.XXXXXX".
  if ((flags & MT_TEMPLATE) && nameroot && std::strlen(nameroot) <= 1024) return nameroot;
  return get_tmpdir(flags) + "/" + (nameroot ? nameroot : "shtmp") + ".XXXXXX";
}

std::string sh_mktmpname(const char *nameroot, int flags) {
  // Fill the Xs from the kernel's generator: an unpredictable name, though
  // only callers that create the file exclusively are safe from races.
  std::string name = tmp_template(nameroot, flags);
  static const char chars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::size_t x = name.size();
  while (x > 0 && name[x - 1] == 'X') x--;
  for (int tries = 0; tries < 100; tries++) {
    unsigned char rnd[64];
    if (getrandom(rnd, sizeof rnd, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof rnd)) {
      for (auto &b : rnd) b = static_cast<unsigned char>(std::rand());
    }
    for (std::size_t k = x, r = 0; k < name.size(); k++, r++) name[k] = chars[rnd[r % sizeof rnd] % 62];
    struct stat st;
    // lstat rather than stat, so that a dangling symbolic link counts as a name in use. After a
    // hundred tries the last name is returned even if it is taken.
    if (lstat(name.c_str(), &st) < 0 && errno == ENOENT) break;
  }
  return name;
}

int sh_mktmpfd(const char *nameroot, int flags, std::string *namep) {
  std::string name = tmp_template(nameroot, flags);
  // mkstemp writes the chosen letters over the Xs, so it needs a writable, terminated copy. It
  // fails with EINVAL when a caller's template does not end in six Xs.
  std::vector<char> buf(name.begin(), name.end());
  buf.push_back('\0');
  int fd = mkstemp(buf.data());  // O_EXCL, mode 0600
  if (fd >= 0 && namep) *namep = buf.data();
  return fd;
}

FILE *sh_mktmpfp(const char *nameroot, int flags, std::string *namep) {
  int fd = sh_mktmpfd(nameroot, flags, namep);
  if (fd < 0) return nullptr;
  FILE *fp = fdopen(fd, (flags & MT_READWRITE) ? "w+" : "w");
  // A successful fdopen hands the descriptor to the stream, and fclose will close it. After a
  // failure it still belongs to this function and must be closed here.
  if (fp == nullptr) close(fd);
  return fp;
}

std::optional<std::string> sh_mktmpdir(const char *nameroot, int flags) {
  std::string name = tmp_template(nameroot, flags);
  std::vector<char> buf(name.begin(), name.end());
  buf.push_back('\0');
  if (mkdtemp(buf.data()) == nullptr) return std::nullopt;
  return std::string(buf.data());
}

// ---------------------------------------------------------------- spelling

// 0 equal, 1 two adjacent characters swapped, 2 one character wrong, missing
// or extra, 3 no match.
static int spdist(const char *cur, const char *guess) {
  // Skips the common start, then tries each single mistake at the first difference. "tmp" and
  // "tpm" differ by a swap (1); "bin" and "bon" by a wrong letter, "home" and "hme" by a missing
  // one, "home" and "hoome" by an extra one (2).
  while (*cur == *guess) {
    if (*cur == '\0') return 0;
    cur++, guess++;
  }
  if (*cur) {
    if (*guess) {
      if (cur[1] && guess[1] && *cur == guess[1] && cur[1] == *guess && std::strcmp(cur + 2, guess + 2) == 0)
        return 1;
      if (std::strcmp(cur + 1, guess + 1) == 0) return 2;
    }
    if (std::strcmp(cur + 1, guess) == 0) return 2;
  }
  if (*guess && std::strcmp(cur, guess + 1) == 0) return 2;
  return 3;
}

// The closest entry of dir to guess, or -1 with nothing found.
static int mindist(const std::string &dir, const std::string &guess, std::string &best) {
  DIR *d = opendir(dir.empty() ? "." : dir.c_str());
  // A directory that cannot be opened gives 3, the same as no match, and best is left unchanged.
  if (d == nullptr) return 3;
  int dist = 3;
  while (struct dirent *de = readdir(d)) {
    int x = spdist(de->d_name, guess.c_str());
    // On a tie the later entry wins. The test against 3 is needed because dist starts at 3, and an
    // entry that does not match would otherwise be stored in best.
    if (x <= dist && x != 3) {
      best = de->d_name;
      dist = x;
      if (dist == 0) break;
    }
  }
  closedir(d);
  return dist;
}

int spname(const std::string &oldpath, std::string &newpath) {
  newpath.clear();
  std::size_t i = 0;
  for (;;) {
    while (i < oldpath.size() && oldpath[i] == '/') newpath += oldpath[i++];
    if (i >= oldpath.size()) break;
    std::size_t j = oldpath.find('/', i);
    if (j == std::string::npos) j = oldpath.size();
    std::string guess = oldpath.substr(i, std::min<std::size_t>(j - i, 1024));
    i = j;
    std::string best;
    // Each name is looked up in the path corrected so far, so a mistake in an early directory does
    // not spoil the later ones.
    int dist = mindist(newpath.empty() ? "." : newpath, guess, best);
    // A one-letter name that does not exist is one wrong letter away from ".", so without this
    // test it could be corrected to the directory itself.
    if (dist >= 3 || best == ".") return -1;
    newpath += best;
  }
  if (newpath.size() == 1 && oldpath.size() == 1 && newpath == "." && oldpath != ".") return -1;
  return newpath == oldpath ? 0 : 1;
}

std::optional<std::string> dirspell(const std::string &dirname) {
  std::string out;
  if (spname(dirname, out) < 0) return std::nullopt;
  return out;
}

void sh_setlinebuf(FILE *stream) { std::setvbuf(stream, nullptr, _IOLBF, 4096); }
