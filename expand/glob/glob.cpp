// Pathname expansion: the shell glue (quoting, GLOBIGNORE, sorting) and the
// directory walker.

#include "expand/glob/glob.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <csignal>
#include <cstring>
#include <cwchar>

#include "core/quoting_bytes.h"
#include "core/stackguard.h"
#include "core/support/files.h"
#include "core/support/strings.h"
#include "exec/sig.h"
#include "exec/trap.h"
#include "expand/glob/strmatch.h"
#include "expand/scan.h"
#include "expand/variables.h"

// Expands a shell word with pattern characters into the sorted list of paths that match it.
// shell_glob_filename rewrites the word's quoting as backslashes, glob_filename_i splits the
// pattern at its last slash and recurses on the directory part, and glob_vector_i reads one
// directory for the final component. The matches then pass through the parsed GLOBIGNORE list
// before they are sorted. The option variables are shared state that is read during the walk, and
// the result_gets_sorted flag tells the walker whether its order matters. setup_glob_ignore has to
// run after GLOBIGNORE changes, because filtering looks only at the parsed list.
int glob_dot_filenames = 0;
// Recomputed from glob_dot_filenames whenever shell_glob_filename starts, so a value set here by
// hand lasts only until then.
int noglob_dot_filenames = 1;
int glob_ignore_case = 0;
int extended_glob = 0;
int glob_star = 0;
int glob_always_skip_dot_and_dotdot = 1;
int allow_null_glob_expansion = 0;
int fail_glob_expansion = 0;

ignore_patterns globignore{"GLOBIGNORE", {}, 0, std::nullopt, nullptr};

namespace {

// ---------------------------------------------------------------- helpers

// Outcome of a walker step: names, nothing matched / no directory (the
// "error return"), or a failed walk (interrupt).
enum class gstat { ok, error, fail };
// ok may come with no names, as when a literal name does not exist in a readable directory. In the
// loop over matched directories, error just drops that directory, while fail ends the whole
// expansion.
struct gresult {
  gstat status = gstat::ok;
  strvec names;
};

// Lets plain ASCII text skip the conversion to wide characters.
bool has_multibyte_text(std::string_view s) {
  if (MB_CUR_MAX == 1) return false;
  for (unsigned char c : s)
    if (c >= 0x80) return true;
  return false;
}

bool dot_or_dotdot(std::string_view n) { return n == "." || n == ".."; }
bool dot_or_dotdot(std::wstring_view n) { return n == L"." || n == L".."; }

// Returns 1 at the first unquoted character that can make a pattern. A ']' counts only after some
// '[', so "[a]" gives 1 while "a]" and "a[b" give 0. A backslash hides the character after it, and
// a trailing one ends the scan with 0.
template <typename C>
int glob_pattern_p_t(std::basic_string_view<C> p) {
  int bopen = 0;
  for (std::size_t i = 0; i < p.size(); i++) {
    C c = p[i];
    switch (c) {
      case '?':
      case '*':
        return 1;
      case '[':
        bopen++;
        break;
      case ']':
        if (bopen) return 1;
        break;
      case '+':
      case '@':
      case '!':
        if (i + 1 < p.size() && p[i + 1] == '(') return 1;
        break;
      case '\\':
        if (i + 1 >= p.size()) return 0;
        i++;
        break;
      default:
        break;
    }
  }
  return 0;
}

template <typename C>
std::size_t patscan_t(std::basic_string_view<C> p, std::size_t start, int delim) {
  if constexpr (std::is_same_v<C, char>)
    return glob_patscan(p, start, delim);
  else
    return glob_patscan_wc(p, start, delim);
}

template <typename C>
bool ext_start(std::basic_string_view<C> p) {
  return p.size() >= 2 && p[1] == '(' &&
         (p[0] == '?' || p[0] == '*' || p[0] == '+' || p[0] == '@' || p[0] == '!');
}

template <typename C>
int skipname_t(std::basic_string_view<C> pat, std::basic_string_view<C> dname, int flags);

// The skip rule for a pattern that starts with an extended group.
template <typename C>
int extglob_skipname_t(std::basic_string_view<C> pat, std::basic_string_view<C> dname,
                       int flags) {
  using sv = std::basic_string_view<C>;
  // pe is one past the group's ')'. For "@(a|.b)" it is 7, so the group text is the 4 characters
  // from index 2, "a|.b".
  std::size_t pe = patscan_t<C>(pat, 2, 0);
  if (pe == sv::npos) return 0;  // an unclosed group skips nothing

  sv group = pat.substr(2, pe - 3);
  bool nullpat = pe == pat.size();
  // A pattern that is one group with a single alternative follows the rule of the text inside the
  // parentheses.
  if (nullpat && pat[pe - 1] == ')' && patscan_t<C>(pat.substr(0, pe - 1), 2, '|') == sv::npos)
    return skipname_t<C>(group, dname, flags);

  int r = 1;
  // One alternative that would keep the name is enough to keep it. With "@(a|.b)" and the name
  // ".b", "a" skips it but ".b" does not, so the result is 0 and the matcher gets to decide. te is
  // one past the '|' or ')' that ends an alternative, hence the length te - 1 - t.
  for (std::size_t t = 2;;) {
    std::size_t te = patscan_t<C>(pat.substr(0, pe), t, '|');
    if (te == sv::npos) break;
    r = skipname_t<C>(pat.substr(t, te - 1 - t), dname, flags);
    if (r == 0) return 0;
    if (te >= pe) break;
    t = te;
  }
  if (nullpat) return r;
  // A '*' or '?' group can match nothing, so the text after it may meet the start of the name:
  // "*(a).b" must not skip ".b".
  if ((pat[0] == '*' || pat[0] == '?') && pe < pat.size())
    return skipname_t<C>(pat.substr(pe), dname, flags);
  return 1;
}

template <typename C>
int skipname_t(std::basic_string_view<C> pat, std::basic_string_view<C> dname, int flags) {
  if (ext_start(pat)) return extglob_skipname_t<C>(pat, dname, flags);
  // A quoted leading dot counts as an explicit one, so "\.x" can match hidden names just as ".x"
  // does.
  bool pat_dot = (!pat.empty() && pat[0] == '.') ||
                 (pat.size() > 1 && pat[0] == '\\' && pat[1] == '.');
  // Tested before the pattern's own dot is considered, so with this option even ".*" does not
  // yield "." or "..".
  if (glob_always_skip_dot_and_dotdot && dot_or_dotdot(dname)) return 1;
  if (noglob_dot_filenames) {
    if (!dname.empty() && dname[0] == '.' && !pat_dot) return 1;
  } else if (dot_or_dotdot(dname) && !pat_dot) {
    return 1;
  }
  return 0;
}

bool is_symlink_to_dir(const std::string &path) {
  struct stat st;
  // lstat has to come first: stat follows the link and could not tell it from a real directory.
  if (lstat(path.c_str(), &st) < 0 || !S_ISLNK(st.st_mode)) return false;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Set while shell_glob_filename runs: it sorts the whole result, so the
// order the walker leaves names in does not show.
bool result_gets_sorted = false;

bool walk_interrupted() {
  return interrupt_state || terminating_signal || signal_is_pending(SIGINT);
}

// Names that matched, kept as one run of bytes while the directory is read
// (a vector of strings grown one name at a time copies and touches several
// times the memory of the result for a large directory).
struct name_run {
  std::string bytes;
  std::vector<std::size_t> ends;  // ends[i] is one past name i in bytes

  void add(std::string_view name) {
    bytes.append(name);
    ends.push_back(bytes.size());
  }
  // The names, each written after PREFIX and a '/' as glob_dir_to_array
  // joins them (none when PREFIX is empty), in the order read or reversed.
  strvec take(std::string_view prefix, bool reversed) const {
    // With bytes "abb" and ends {1, 3}, name 1 begins at ends[0] = 1 and is 2 long.
    strvec out;
    std::size_t n = ends.size();
    out.reserve(n);
    bool add_slash = !prefix.empty() && prefix.back() != '/';
    std::size_t head = prefix.size() + (add_slash ? 1 : 0);
    for (std::size_t k = 0; k < n; k++) {
      std::size_t i = reversed ? n - 1 - k : k;
      std::size_t b = i ? ends[i - 1] : 0;
      std::size_t len = ends[i] - b;
      // The string starts out filled with '/', so the separator is already in place once prefix
      // and name are copied around it: "d" and "f" make "///" and then "d/f".
      std::string &path = out.emplace_back(head + len, '/');
      if (head) std::memcpy(path.data(), prefix.data(), prefix.size());
      std::memcpy(path.data() + head, bytes.data() + b, len);
    }
    return out;
  }
};

// The names in DIR that PAT matches.  A non-empty PREFIX (only for a walk
// without GX_ALLDIRS) is joined to each name as glob_dir_to_array(PREFIX,
// names, 0) would join it.
gresult glob_vector_i(std::string_view pat, const std::string &dir, int flags,
                      std::string_view prefix = {}) {
  // An empty pattern comes from a path that ends in '/'. The one empty name stands for the
  // directory itself, which the join turns into "d/".
  if (pat.empty()) {
    if (glob_testdir(dir, 0) < 0) return {gstat::error, {}};
    return {gstat::ok, glob_dir_to_array(prefix, {std::string()}, 0)};
  }

  if (!glob_pattern_p(pat)) {
    if (glob_testdir(dir, 0) < 0) return {gstat::error, {}};
    // Names on disk carry no quoting, so the backslashes must go before the lookup. lstat lets a
    // dangling symbolic link count as existing.
    std::string name(pat);
    wdequote_pathname(name);
    std::string path = dir;
    if (path.empty() || path.back() != '/') path += '/';
    path += name;
    struct stat st;
    if (lstat(path.c_str(), &st) == 0)
      return {gstat::ok, glob_dir_to_array(prefix, {std::move(name)}, 0)};
    return {gstat::ok, {}};
  }

  DIR *d = opendir(dir.c_str());
  if (!d) return {gstat::error, {}};
  struct dir_closer {
    DIR *d;
    ~dir_closer() { closedir(d); }
  } closer{d};

  // With FNM_PERIOD a leading dot has to be matched explicitly. This must agree with the skip rule
  // in skipname_t, which reads the same variable.
  int mflags = FNM_PATHNAME | (noglob_dot_filenames ? FNM_PERIOD : FNM_DOTDOT);
  if (glob_ignore_case) mflags |= FNM_CASEFOLD;
  if (extended_glob) mflags |= FNM_EXTMATCH;
  bool mb = MB_CUR_MAX > 1;
  // A name that does not start with '.' is never skipped unless the pattern
  // starts with an extended group, and a lone '*' matches it (short of an
  // interrupt, which strmatch answers with no match).
  bool plain_skip = !ext_start(pat);
  bool lone_star = pat == "*";

  strvec names;    // a GX_ALLDIRS walk's names
  name_run found;  // the others
  for (;;) {
    // Checked for each entry so that a huge directory can be abandoned; closer closes the stream
    // on this return as on the others.
    if (walk_interrupted()) return {gstat::fail, {}};
    struct dirent *dp = readdir(d);
    if (!dp) break;
    std::string_view name = dp->d_name;

    bool dotless = !name.empty() && name[0] != '.';
    if (!(dotless && plain_skip) &&
        (mb ? mbskipname(pat, name, flags) : skipname(pat, name, flags)))
      continue;

    std::string subdir;
    int isdir = -1;
    if (flags & (GX_MATCHDIRS | GX_ALLDIRS)) {
      int pflags = (flags & GX_ALLDIRS) ? MP_RMDOT : 0;
      if (flags & GX_NULLDIR) pflags |= MP_IGNDOT;
      subdir = sh_makepath(dir.c_str(), std::string(name), pflags);
      // Under GX_ALLDIRS a symbolic link gives -2 and so is listed but not entered, which keeps a
      // link to a parent directory from making the walk endless.
      isdir = glob_testdir(subdir, flags);
      if (isdir < 0 && (flags & GX_MATCHDIRS)) continue;
    }

    if (flags & GX_ALLDIRS) {
      if (isdir == 0) {
        // GX_ADDCURDIR is removed because the push below already adds the subdirectory; with it,
        // each one would appear twice. An unreadable subdirectory returns error with no names and
        // is still listed itself.
        gresult sub = glob_vector_i(pat, subdir, flags & ~GX_ADDCURDIR);
        if (sub.status == gstat::fail) return sub;
        // Deeper names come out before this entry once the vector is
        // reversed; keep them in the order they were added.
        for (auto it = sub.names.rbegin(); it != sub.names.rend(); ++it)
          names.push_back(std::move(*it));
      }
      // A ** walk takes each entry that was not skipped without matching it against pat, and
      // stores it with its directory already joined.
      names.push_back(std::move(subdir));
      continue;
    }

    if (lone_star && dotless ? !(interrupt_state || terminating_signal)
                             : strmatch(pat, name, mflags) == 0)
      found.add(name);
  }

  if (!(flags & GX_ALLDIRS)) return {gstat::ok, found.take(prefix, !result_gets_sorted)};

  // This is the case where ** matches no directory at all. Under GX_NULLDIR the directory was
  // implied rather than written, so it is stored as an empty name instead of ".".
  if (flags & GX_ADDCURDIR) names.push_back((flags & GX_NULLDIR) ? std::string() : dir);

  if (!result_gets_sorted) std::reverse(names.begin(), names.end());
  if (!prefix.empty()) return {gstat::ok, glob_dir_to_array(prefix, std::move(names), 0)};
  return {gstat::ok, std::move(names)};
}

gresult glob_filename_i(std::string_view pathname, int flags) {
  // The directory part is globbed by recursion, one level per component.
  if (little_stack_left()) stack_exhausted();
  // Split at the last '/' (outside extended groups under extglob).
  std::size_t split =
      extended_glob ? glob_dirscan(pathname, '/') : pathname.rfind('/');
  std::string dirname, filename;
  if (split == std::string_view::npos) {
    filename = std::string(pathname);
  } else {
    dirname = std::string(pathname.substr(0, split + 1));
    filename = std::string(pathname.substr(split + 1));
  }

  bool only_filename = false;
  if (!dirname.empty() && glob_pattern_p(dirname)) {
    int dflags = flags;
    bool all_starstar = false;

    if (flags & GX_GLOBSTAR) {
      // A run of leading **/ components is one.
      if (dirname.compare(0, 3, "**/") == 0) {
        std::size_t p = 0;
        while (dirname.compare(p + 3, 3, "**/") == 0) p += 3;
        dirname.erase(0, p);
        dflags |= GX_ALLDIRS | GX_ADDCURDIR;
        if (dirname == "**/") all_starstar = true;
      }
      // So is a run of trailing /**/ components.
      if (dirname.size() >= 4 && dirname.compare(dirname.size() - 4, 4, "/**/") == 0) {
        while (dirname.size() >= 7 && dirname.compare(dirname.size() - 7, 7, "/**/**/") == 0)
          dirname.erase(dirname.size() - 3);
        if (dirname.size() > 4 && filename == "**") dirname.erase(dirname.size() - 3);
      }
    }

    if (!glob_pattern_p(dirname)) goto plain_directory;

    {
      std::string dirpat = dirname;
      // Without this the recursive call would split at the same slash and call itself again with
      // the same text.
      if (dirpat.size() > 1 && dirpat.back() == '/') dirpat.pop_back();
      // GX_MARKDIRS is held back because these names are only directories to search; marks belong
      // on the final paths.
      gresult dirs = glob_filename_i(dirpat, (dflags & ~GX_MARKDIRS) | GX_RECURSE);
      if (dirs.status == gstat::fail) return dirs;
      if (dirs.status == gstat::error || dirs.names.empty()) return {gstat::error, {}};

      if (all_starstar && filename == "**") {
        dirname.clear();
        only_filename = true;
      } else {
        gresult result;
        for (const std::string &d : dirs.names) {
          // The walk flags describe the directory part, so they are cleared here and set again
          // only if the last component is itself **.
          int lflags = flags & ~(GX_MARKDIRS | GX_ALLDIRS | GX_ADDCURDIR);
          if ((flags & GX_GLOBSTAR) && filename == "**") lflags |= GX_ALLDIRS | GX_ADDCURDIR;
          // An empty d is the current directory, as left by a ** walk. It is read through "."
          // while the join stays empty, so results read "x" and not "./x".
          bool nulldir = d.empty() && !filename.empty();
          if (nulldir) lflags |= GX_NULLDIR;
          const std::string dd = nulldir ? std::string(".") : d;
          // Such a walk returns names that already contain dd, so joining d as well would double
          // the directory.
          bool starstar_walk = (lflags & GX_ALLDIRS) && filename == "**";
          // Unless the names are a ** walk's, the directory is joined to
          // them as they are made.
          std::string_view join = starstar_walk ? std::string_view() : std::string_view(d);
          gresult names;
          if (all_starstar && !d.empty() && is_symlink_to_dir(d)) {
            if (!filename.empty()) continue;
            names = {gstat::ok, glob_dir_to_array(join, {std::string()}, 0)};
            lflags |= GX_SYMLINK;
          } else {
            names = glob_vector_i(filename, dd, lflags, join);
            if (names.status == gstat::fail) return names;
            // A ** walk also returns plain files; they cannot be opened as directories and drop
            // out here.
            if (names.status == gstat::error) continue;
          }
          if (starstar_walk) {
            for (std::string &n : names.names) {
              // The empty name for the current directory is kept only if this call was itself
              // given GX_NULLDIR; otherwise it would surface as an empty path.
              if (n.empty() && (lflags & GX_NULLDIR) && !(flags & GX_NULLDIR)) continue;
              result.names.push_back(std::move(n));
            }
          } else {
            // The names are already joined, so the empty directory argument leaves only the
            // GX_MARKDIRS slash to add.
            strvec full = glob_dir_to_array({}, std::move(names.names), flags);
            for (std::string &n : full) result.names.push_back(std::move(n));
          }
        }
        return result;
      }
    }
  }

plain_directory:
  if (!filename.empty()) {
    std::string dn = only_filename ? std::string() : dirname;
    // This directory holds no pattern characters and goes straight to the system, so its quoting
    // must be removed first.
    if (!dn.empty()) wdequote_pathname(dn);
    int lflags = flags & ~GX_MARKDIRS;
    if (dn.empty()) lflags |= GX_NULLDIR;
    if ((flags & GX_GLOBSTAR) && filename == "**") {
      lflags |= GX_ALLDIRS | GX_ADDCURDIR;
      if (dn.empty() && !(flags & GX_ALLDIRS)) lflags &= ~GX_ADDCURDIR;
    }
    // The directory is joined to the names as they are made.
    gresult names = glob_vector_i(filename, dn.empty() ? std::string(".") : dn, lflags,
                                  (lflags & GX_ALLDIRS) ? std::string_view() : std::string_view(dn));
    // Pending signals and traps are dealt with here, after the directory stream has been closed.
    if (names.status != gstat::ok) {
      CHECK_TERMSIG();
      QUIT();
      run_pending_traps();
      return names;
    }
    if (!(flags & GX_MARKDIRS)) return names;
    return {gstat::ok, glob_dir_to_array({}, std::move(names.names), flags)};
  }

  // The pattern ends in '/': the directory part as written.
  return {gstat::ok, {dirname}};
}

}  // namespace

// ---------------------------------------------------------------- walker

int glob_pattern_p(std::string_view pattern) {
  // Scanning wide characters keeps a byte inside a multibyte character from being taken for a
  // pattern character. Text that does not convert is scanned as bytes.
  if (has_multibyte_text(pattern)) {
    std::wstring w;
    if (xdupmbstowcs(w, nullptr, pattern) >= 0) return glob_pattern_p_t<wchar_t>(w);
  }
  return glob_pattern_p_t<char>(pattern);
}

int internal_glob_pattern_p(std::string_view pattern) { return glob_pattern_p_t<char>(pattern); }

int skipname(std::string_view pattern, std::string_view name, int flags) {
  return skipname_t<char>(pattern, name, flags);
}

int wskipname(std::wstring_view pattern, std::wstring_view name, int flags) {
  return skipname_t<wchar_t>(pattern, name, flags);
}

int mbskipname(std::string_view pattern, std::string_view name, int flags) {
  // Both texts must convert, since the wide rule cannot compare a wide pattern with a byte name;
  // if either fails, both are treated as bytes.
  if (has_multibyte_text(pattern) || has_multibyte_text(name)) {
    std::wstring wp, wn;
    if (xdupmbstowcs(wp, nullptr, pattern) >= 0 && xdupmbstowcs(wn, nullptr, name) >= 0)
      return wskipname(wp, wn, flags);
  }
  return skipname(pattern, name, flags);
}

// Works in place, which is possible because j never passes i. "a\*b" becomes "a*b", a doubled
// backslash becomes one, and a lone trailing one is dropped.
void udequote_pathname(std::string &text) {
  std::size_t j = 0;
  for (std::size_t i = 0; i < text.size(); i++) {
    if (text[i] == '\\') {
      if (++i >= text.size()) break;
    }
    text[j++] = text[i];
  }
  text.resize(j);
}

void wcdequote_pathname(std::wstring &text) {
  std::size_t j = 0;
  for (std::size_t i = 0; i < text.size(); i++) {
    if (text[i] == L'\\') {
      if (++i >= text.size()) break;
    }
    text[j++] = text[i];
  }
  text.resize(j);
}

void wdequote_pathname(std::string &text) {
  if (!has_multibyte_text(text)) {
    udequote_pathname(text);
    return;
  }
  std::wstring w;
  if (xdupmbstowcs(w, nullptr, text) < 0) {
    udequote_pathname(text);
    return;
  }
  wcdequote_pathname(w);
  text = wide_to_mb(w);
}

// Returns 0 for a directory, -2 for a symbolic link under GX_ALLDIRS and -1 otherwise, so callers
// must compare with 0 rather than test for truth.
int glob_testdir(const std::string &path, int flags) {
  struct stat st;
  int r = (flags & GX_ALLDIRS) ? lstat(path.c_str(), &st) : stat(path.c_str(), &st);
  if (r < 0) return -1;
  if ((flags & GX_ALLDIRS) && S_ISLNK(st.st_mode)) return -2;
  return S_ISDIR(st.st_mode) ? 0 : -1;
}

// An empty name yields the directory with a trailing slash. Marking costs a stat per path and
// happens only with GX_MARKDIRS.
strvec glob_dir_to_array(std::string_view dir, strvec names, int flags) {
  auto mark = [&](std::string &path) {
    if (!(flags & GX_MARKDIRS) || path.empty() || path.back() == '/') return;
    struct stat st;
    if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) path += '/';
  };
  if (dir.empty()) {
    for (std::string &n : names) mark(n);
    return names;
  }
  bool add_slash = dir.back() != '/';
  const std::size_t head = dir.size() + (add_slash ? 1 : 0);
  strvec out;
  out.reserve(names.size());
  for (std::string &n : names) {
    // dir, the slash and the name written straight into place.
    std::string &path = out.emplace_back(head + n.size(), '/');
    std::memcpy(path.data(), dir.data(), dir.size());
    if (!n.empty()) {
      std::memcpy(path.data() + head, n.data(), n.size());
      mark(path);
    }
  }
  return out;
}

namespace {
// The walker's own order for the two entry points that return it unsorted.
struct unsorted_guard {
  // Initialised before the constructor body clears the flag, so it holds the outer value and
  // nested use restores correctly.
  bool saved = result_gets_sorted;
  unsorted_guard() { result_gets_sorted = false; }
  ~unsorted_guard() { result_gets_sorted = saved; }
};
}  // namespace

// Both error and fail become nullopt, while a readable directory without matches gives an empty
// vector.
std::optional<strvec> glob_vector(std::string_view pattern, std::string_view dir, int flags) {
  unsorted_guard g;
  gresult r = glob_vector_i(pattern, std::string(dir), flags);
  if (r.status != gstat::ok) return std::nullopt;
  return std::move(r.names);
}

std::optional<strvec> glob_filename(std::string_view pattern, int flags) {
  unsorted_guard g;
  gresult r = glob_filename_i(pattern, flags);
  if (r.status != gstat::ok) return std::nullopt;
  return std::move(r.names);
}

// ---------------------------------------------------------------- glue

int unquoted_glob_pattern_p(std::string_view s) {
  // The bytes the loop below acts on; all others are one-byte characters
  // that are passed over.
  static const auto acts = [] {
    // Bytes from 0x80 up are included because the loop must measure multibyte characters rather
    // than step through them.
    std::array<bool, 256> t{};
    for (unsigned char c : std::string_view("?*[]+@!/\\")) t[c] = true;
    t[static_cast<unsigned char>(CTLESC)] = true;
    for (int c = 0x80; c < 256; c++) t[c] = true;
    return t;
  }();
  bool open = false;
  std::mbstate_t state{};
  for (std::size_t i = 0; i < s.size();) {
    char c = s[i];
    if (!acts[static_cast<unsigned char>(c)]) {
      i++;
      continue;
    }
    switch (c) {
      case '?':
      case '*':
        return 1;
      case '[':
        open = true;
        break;
      case ']':
        if (open) return 1;
        break;
      case '+':
      case '@':
      case '!':
        if (i + 1 < s.size() && s[i + 1] == '(') return 1;
        break;
      case '/':
        if (i + 1 < s.size() && s[i + 1] == '(') return 1;
        // A bracket expression cannot span a slash, so "a[b/c]" is not a pattern.
        open = false;
        break;
      case CTLESC:
      case '\\':
        if (i + 1 >= s.size()) return 0;
        // Steps onto the quoted character; the code after the switch then passes over all its
        // bytes.
        i++;
        break;
      default:
        break;
    }
    std::size_t n = 1;
    if (static_cast<unsigned char>(s[i]) >= 0x80 && MB_CUR_MAX > 1) {
      std::mbstate_t save = state;
      std::size_t r = std::mbrlen(s.data() + i, s.size() - i, &state);
      // An invalid or incomplete sequence counts as one byte, and the saved state is restored so
      // that the failure does not affect later characters.
      if (r == static_cast<std::size_t>(-1) || r == static_cast<std::size_t>(-2) || r == 0) {
        state = save;
      } else {
        n = r;
      }
    }
    i += n;
  }
  return 0;
}

int glob_char_p(std::string_view s, std::size_t i) {
  if (i >= s.size()) return 0;
  switch (s[i]) {
    case '*': case '?': case '[': case ']': case '\\':
      return 1;
    case '+': case '@': case '!':
      return i + 1 < s.size() && s[i + 1] == '(';
    default:
      return 0;
  }
}

std::string quote_globbing_chars(std::string_view s) {
  std::string out;
  // Twice the length is the worst case, with a backslash before each byte.
  out.reserve(s.size() * 2);
  std::mbstate_t state{};
  for (std::size_t i = 0; i < s.size();) {
    if (glob_char_p(s, i)) out += '\\';
    std::size_t n = 1;
    if (static_cast<unsigned char>(s[i]) >= 0x80 && MB_CUR_MAX > 1) {
      std::mbstate_t save = state;
      std::size_t r = std::mbrlen(s.data() + i, s.size() - i, &state);
      if (r == static_cast<std::size_t>(-1) || r == static_cast<std::size_t>(-2) || r == 0)
        state = save;
      else
        n = r;
    }
    out.append(s.substr(i, n));
    i += n;
  }
  return out;
}

// Converts CTLESC quoting into backslash quoting for the matcher or, with QGLOB_REGEXP, for a
// regular expression. A quoted '*' becomes "\*", while an unquoted one stays active.
std::string quote_string_for_globbing(std::string_view s, int qflags) {
  if ((qflags & QGLOB_CVTNULL) && s.size() == 1 && s[0] == CTLNUL) return std::string();
  std::string out;
  out.reserve(s.size() * 2);
  std::size_t n = s.size();
  for (std::size_t i = 0; i < n; i++) {
    char c = s[i];
    // Handling a final CTLESC here also guarantees that the branches below may read s[i + 1].
    if (c == CTLESC && i + 1 == n) {
      out += c;
      break;
    }
    if ((qflags & (QGLOB_REGEXP | QGLOB_CTLESC)) && c == CTLESC &&
        (s[i + 1] == CTLESC || s[i + 1] == CTLNUL)) {
      out += s[++i];
      continue;
    }
    if (c == CTLESC) {
      char q = s[++i];
      // A quoted slash still separates components. With a backslash before it, the walker's split
      // would leave that backslash at the end of the directory name.
      if ((qflags & QGLOB_FILENAME) && q == '/') {
        out += q;
        continue;
      }
      if (qflags & QGLOB_REGEXP) {
        // Only special characters get a backslash, because escaping an ordinary character is
        // undefined in POSIX regular expressions.
        if (std::strchr("$()*+.?[\\^{|", q) || q == CTLESC) out += '\\';
        out += q;
        continue;
      }
      out += '\\';
      out += q;
      continue;
    }
    if ((qflags & QGLOB_REGEXP) && c == '[') {
      // A bracket expression passes through unchanged.
      out += c;
      std::size_t j = i + 1;
      if (j < n && s[j] == '^') out += s[j++];
      // A ']' straight after '[' or "[^" is a member of the set, so it must not end the scan.
      if (j < n && s[j] == ']') out += s[j++];
      while (j < n && s[j] != ']') {
        if (s[j] == '[' && j + 1 < n && (s[j + 1] == ':' || s[j + 1] == '=' || s[j + 1] == '.')) {
          char cc = s[j + 1];
          std::size_t k = j + 2;
          while (k + 1 < n && !(s[k] == cc && s[k + 1] == ']')) k++;
          // A class such as "[:alpha:]" is copied whole, otherwise its own ']' would close the
          // outer bracket.
          if (k + 1 < n) {
            out.append(s.substr(j, k + 2 - j));
            j = k + 2;
            continue;
          }
        }
        if (s[j] == CTLESC) {
          if (++j >= n) break;
        }
        out += s[j++];
      }
      if (j < n) out += s[j];  // the closing ']'
      // j is at the closing ']', or at n if there is none; the loop's increment moves past it.
      i = j;
      continue;
    }
    if (!(qflags & QGLOB_REGEXP) && c == '\\') {
      if (i + 1 == n) {
        out += c;
        break;
      }
      if ((qflags & QGLOB_CTLESC) && s[i + 1] == CTLESC && i + 2 < n &&
          (s[i + 2] == CTLESC || s[i + 2] == CTLNUL)) {
        out += '\\';
        out += s[i + 2];
        i += 2;
        continue;
      }
      if ((qflags & QGLOB_CTLESC) && s[i + 1] == CTLESC) {
        out += '\\';  // the quoted character after it gets its own backslash
        continue;
      }
      out += c;
      // The escaped character is copied together with its backslash so that the next pass does not
      // interpret it.
      out += s[++i];
      continue;
    }
    out += c;
  }
  return out;
}

std::optional<strvec> shell_glob_filename(std::string_view text, int qflags) {
  noglob_dot_filenames = !glob_dot_filenames;
  std::string pattern = quote_string_for_globbing(text, qflags | QGLOB_FILENAME);
  gresult r;
  {
    struct sorted_guard {
      bool saved = result_gets_sorted;
      sorted_guard() { result_gets_sorted = true; }
      ~sorted_guard() { result_gets_sorted = saved; }
    } g;
    // Calls the inner function because glob_filename would clear the sorted flag just set.
    r = glob_filename_i(pattern, glob_star ? GX_GLOBSTAR : 0);
  }
  if (r.status != gstat::ok) return std::nullopt;
  if (should_ignore_glob_matches()) ignore_glob_matches(r.names);
  // The caller gets the same nullopt whether nothing matched, GLOBIGNORE removed everything or the
  // walk was interrupted.
  if (r.names.empty()) return std::nullopt;
  strvec_sort(r.names, 1);  // collation order, ties by bytes
  return std::move(r.names);
}

// ---------------------------------------------------------------- ignore lists

void setup_ignore_patterns(ignore_patterns *ivp) {
  const std::string *val = get_string_value(ivp->varname);
  // Parsing is skipped while the value is unchanged, including when it was and still is unset.
  if ((!val && !ivp->last_ignoreval) || (val && ivp->last_ignoreval && *val == *ivp->last_ignoreval))
    return;

  ivp->ignores.clear();
  ivp->num_ignores = 0;
  ivp->last_ignoreval.reset();
  if (!val || val->empty()) return;

  ivp->last_ignoreval = *val;
  const std::string &v = *ivp->last_ignoreval;
  std::size_t ptr = 0;
  // "*.o:*~" gives two items and "a::b" three, the middle one empty; a trailing colon adds none.
  while (ptr < v.size()) {
    std::size_t e = skip_to_delim(v, ptr, ":", SD_NOJMP | SD_EXTGLOB | SD_GLOB);
    if (e > v.size()) e = v.size();
    ignore_item item;
    item.val = v.substr(ptr, e - ptr);
    item.len = static_cast<int>(item.val.size());
    ivp->ignores.push_back(std::move(item));
    // The pointer refers into the vector and is good only until the next push_back, so item_func
    // must not keep it.
    if (ivp->item_func) ivp->item_func(&ivp->ignores.back());
    if (e >= v.size()) break;
    ptr = e + 1;
  }
  ivp->num_ignores = static_cast<int>(ivp->ignores.size());
}

void setup_glob_ignore(const std::string &name) {
  setup_ignore_patterns(&globignore);
  // A non-empty list turns on matching of dot files and an unset variable turns it off. A variable
  // set to an empty value leaves the flag as it was.
  if (globignore.num_ignores)
    glob_dot_filenames = 1;
  else if (get_string_value(name) == nullptr)
    glob_dot_filenames = 0;
}

int should_ignore_glob_matches() { return globignore.num_ignores; }

void ignore_glob_matches(strvec &names) {
  if (globignore.num_ignores == 0) return;
  int mflags = FNM_PATHNAME;
  if (extended_glob) mflags |= FNM_EXTMATCH;
  if (glob_ignore_case) mflags |= FNM_CASEFOLD;

  std::size_t kept = 0;
  for (std::size_t i = 0; i < names.size(); i++) {
    const std::string &name = names[i];
    std::size_t slash = name.rfind('/');
    std::string_view base = name;
    // The base decides only the "." and ".." test; a name ending in '/' is compared whole.
    if (slash != std::string::npos && slash + 1 < name.size()) base = base.substr(slash + 1);
    bool drop = dot_or_dotdot(base);
    // Patterns are matched against the full path, and FNM_PATHNAME stops '*' at a slash, so "*.o"
    // drops "a.o" but keeps "src/a.o".
    for (int k = 0; !drop && k < globignore.num_ignores; k++)
      if (strmatch(globignore.ignores[k].val, name, mflags) == 0) drop = true;
    if (!drop) {
      // Survivors move down in order, and the test avoids moving a string onto itself.
      if (kept != i) names[kept] = std::move(names[i]);
      kept++;
    }
  }
  names.resize(kept);
}
