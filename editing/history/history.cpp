// The history list and the history file.
#include "editing/history/history.h"

#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "expand/variables.h"

// Not a regular file.
#ifndef EFTYPE
#define EFTYPE EINVAL
#endif

// Keeps the entered lines in one vector, oldest first, together with a position that moves over
// them, and lets callers walk, search, edit and limit the list and exchange it with a file.
// history_length mirrors the vector's size, and a history_offset equal to it stands past the
// newest entry. Entry numbers start at history_base, which rises when old entries are dropped to
// make room, so the remaining ones keep their numbers. File reading goes through add_history, so
// the size limit holds there too. A rewrite of a regular file goes to a temporary file that is
// then renamed over the real one.
std::vector<history_entry_ptr> the_history;
int history_offset = 0;
int history_length = 0;
// Capacity asked of the vector, not the number of entries; add_history raises it ahead of need.
int history_size = 0;
int history_stifled = 0;
int history_max_entries = 0;
int max_input_history = 0;
// Number of the entry at index 0: with history_base 7, the entry at index 2 is number 9.
int history_base = 1;
// While this is NUL, timestamps are still kept in memory, but history_do_write leaves them out of
// the file.
char history_comment_char = '\0';
int history_write_timestamps = 0;
int history_lines_read_from_file = 0;
int history_lines_written_to_file = 0;
// Raised when a file that begins with a timestamp is read while timestamps are being written. From
// then on a line without its own timestamp continues the entry read just before it.
int history_multiline_entries = 0;

// Has the list been allocated (the first add_history does it)?
static bool history_allocated = false;

// ---------------------------------------------------------------- access

void using_history() { history_offset = history_length; }

int where_history() { return history_offset; }

int history_set_pos(int pos) {
  if (!history_allocated || pos < 0 || pos > history_length) return 0;
  history_offset = pos;
  return 1;
}

int _hs_at_end_of_history() { return !history_allocated || history_offset == history_length; }

const std::vector<history_entry_ptr> &history_list() { return the_history; }

history_entry *current_history() {
  if (!history_allocated || history_offset >= history_length) return nullptr;
  return the_history[history_offset].get();
}

// Moves first, then returns, so from the position past the newest entry the first call yields the
// newest one. At index 0 it returns null and stays.
history_entry *previous_history() {
  if (history_offset == 0 || !history_allocated) return nullptr;
  return the_history[--history_offset].get();
}

// Can step onto the position past the newest entry and return null there: with 3 entries and
// position 2, the position becomes 3. A further call leaves it at 3.
history_entry *next_history() {
  if (!history_allocated || history_offset >= history_length) return nullptr;
  ++history_offset;
  return history_offset < history_length ? the_history[history_offset].get() : nullptr;
}

// Turns an entry number into an index by subtracting history_base; numbers of dropped entries come
// out negative and give null.
history_entry *history_get(int n) {
  long i = static_cast<long>(n) - history_base;
  if (!history_allocated || i < 0 || i >= history_length) return nullptr;
  return the_history[i].get();
}

int history_total_bytes() {
  long total = 0;
  for (const auto &e : the_history) total += e->line.size() + (e->timestamp ? e->timestamp->size() : 0);
  return static_cast<int>(total > INT_MAX ? INT_MAX : total);
}

// entries points at the live list, not at a copy, so later changes to the list show through the
// snapshot.
std::unique_ptr<history_state> history_get_history_state() {
  auto s = std::make_unique<history_state>();
  s->entries = &the_history;
  s->offset = history_offset;
  s->length = history_length;
  s->size = history_size;
  s->flags = history_stifled ? HS_STIFLED : 0;
  return s;
}

void history_set_history_state(const history_state *state) {
  // The entries are not part of the snapshot: a length or offset beyond
  // the list as it is now would point past its end.
  int have = static_cast<int>(the_history.size());
  history_length = state->length < 0 ? 0 : (state->length > have ? have : state->length);
  history_offset = state->offset < 0 ? 0 : (state->offset > history_length ? history_length : state->offset);
  history_size = state->size;
  history_stifled = (state->flags & HS_STIFLED) ? 1 : 0;
}

// ---------------------------------------------------------------- entries

history_entry_ptr alloc_history_entry(const std::string &string, std::optional<std::string> ts) {
  auto e = std::make_unique<history_entry>();
  e->line = string;
  e->timestamp = std::move(ts);
  return e;
}

// The data pointer is copied as it is, so the copy and the original refer to the same object; just
// one of them may be used to release it.
history_entry_ptr copy_history_entry(const history_entry *entry) {
  if (entry == nullptr) return nullptr;
  auto e = std::make_unique<history_entry>(*entry);
  return e;
}

// Takes ownership by value: data is read for the return value before the entry is destroyed on
// leaving, so the caller can still release it.
void *free_history_entry(history_entry_ptr entry) { return entry ? entry->data : nullptr; }

std::time_t history_get_time(const history_entry *entry) {
  // Entries added while the comment character was still NUL keep a NUL
  // first byte; their digits are as good as those behind a '#'.
  if (entry == nullptr || !entry->timestamp || entry->timestamp->empty() ||
      ((*entry->timestamp)[0] != history_comment_char && (*entry->timestamp)[0] != '\0'))
    return 0;
  // strtoll reports overflow through errno alone and does not clear it on success, so a stale
  // ERANGE would otherwise turn a good time into 0.
  errno = 0;
  const char *digits = entry->timestamp->c_str() + 1;
  char *end;
  long long t = std::strtoll(digits, &end, 10);
  if (errno == ERANGE || end == digits) return 0;
  return static_cast<std::time_t>(t);
}

// ---------------------------------------------------------------- changing the list

static std::string make_timestamp() {
  // The X holds the place of the comment character. Formatting the character itself would end the
  // C string at once when it is NUL, and the digits would be lost.
  char buf[64];
  std::snprintf(buf, sizeof buf, "X%lu", static_cast<unsigned long>(std::time(nullptr)));
  std::string ts = buf;
  ts[0] = history_comment_char;
  return ts;
}

void add_history(const std::string &string) {
  // At the limit the oldest entry makes room, and history_base rises by one so the others keep
  // their numbers. With a limit of 0 there is nothing to drop and the line is not stored.
  if (history_stifled && history_length == history_max_entries) {
    if (history_length == 0) return;
    the_history.erase(the_history.begin());
    history_base++;
    history_length--;
  } else if (!history_allocated) {
    history_size = (history_stifled && history_max_entries > 0)
                       ? (history_max_entries > 8192 ? 8192 : history_max_entries + 2)
                       : 502;
    the_history.reserve(history_size);
  } else if (history_length >= history_size - 1) {
    history_size += 50;
    the_history.reserve(history_size);
  }
  history_allocated = true;
  the_history.push_back(alloc_history_entry(string, make_timestamp()));
  history_length = static_cast<int>(the_history.size());
}

void add_history_time(const std::string &string) {
  if (history_length == 0) return;
  the_history[history_length - 1]->timestamp = string;
}

// The new entry inherits the old timestamp, which must be copied before the old entry is moved out
// of its slot. The data pointer comes from the caller, who also receives the old entry.
history_entry_ptr replace_history_entry(int which, const std::string &line, void *data) {
  if (which < 0 || which >= history_length) return nullptr;
  auto fresh = alloc_history_entry(line, the_history[which]->timestamp);
  fresh->data = data;
  history_entry_ptr old = std::move(the_history[which]);
  the_history[which] = std::move(fresh);
  return old;
}

// An index of 0 or more changes that entry alone, and only if it holds old. With -1 all entries
// holding old are changed, with -2 just the newest of them.
void _hs_replace_history_data(int which, void *old, void *new_data) {
  if (which < -2 || which >= history_length || history_length == 0) return;
  if (which >= 0) {
    if (the_history[which]->data == old) the_history[which]->data = new_data;
    return;
  }
  for (int i = history_length - 1; i >= 0; i--) {
    if (the_history[i]->data == old) {
      the_history[i]->data = new_data;
      if (which == -2) return;
    }
  }
}

void _hs_append_history_line(int which, const std::string &line) {
  if (which < 0 || which >= history_length) return;
  std::string &text = the_history[which]->line;
  std::size_t newlen = text.size() + line.size() + 2;
  // Long entries grow by doubling, so that building one from many lines does not copy the text for
  // each line. With 600 bytes of text and a 500 byte line, newlen is 1102 and the capacity becomes
  // 2048.
  if (text.size() > 256) {
    std::size_t cap = 512;
    while (cap < newlen) cap *= 2;
    text.reserve(cap);
  }
  text += '\n';
  text += line;
}

// The entry is moved out first, so erase only closes the gap over an empty pointer. history_base
// stays, so newer entries each move down one number.
history_entry_ptr remove_history(int which) {
  if (!history_allocated || which < 0 || which >= history_length) return nullptr;
  history_entry_ptr e = std::move(the_history[which]);
  the_history.erase(the_history.begin() + which);
  history_length--;
  return e;
}

std::vector<history_entry_ptr> remove_history_range(int first, int last) {
  std::vector<history_entry_ptr> out;
  if (!history_allocated || history_length == 0 || first < 0 || last < 0 || first >= history_length ||
      last >= history_length || first > last)
    return out;
  for (int i = first; i <= last; i++) out.push_back(std::move(the_history[i]));
  the_history.erase(the_history.begin() + first, the_history.begin() + last + 1);
  history_length = static_cast<int>(the_history.size());
  return out;
}

// Drops the oldest entries beyond max and raises history_base by as many. With 10 entries from
// number 1 and max 4, six go, and the remaining ones are still numbers 7 to 10.
void stifle_history(int max) {
  if (max < 0) max = 0;
  if (history_length > max) {
    int drop = history_length - max;
    the_history.erase(the_history.begin(), the_history.begin() + drop);
    history_length = max;
    history_base += drop;
  }
  history_stifled = 1;
  history_max_entries = max_input_history = max;
}

// The sign tells whether a limit was in force: after stifle_history(500) the first call returns
// 500 and a second one returns -500.
int unstifle_history() {
  if (history_stifled) {
    history_stifled = 0;
    return history_max_entries;
  }
  return -history_max_entries;
}

int history_is_stifled() { return history_stifled; }

void clear_history() {
  the_history.clear();
  history_offset = history_length = 0;
  history_base = 1;
}

// ---------------------------------------------------------------- searching

enum : int { ANCHORED_SEARCH = 0x1, PATTERN_SEARCH = 0x2 };

// Tests the entry at history_offset itself first, so a caller looking for the next match must step
// off the current one beforehand. The position moves on a hit and stays put on failure.
static int history_search_internal(const std::string &string, int direction, int flags) {
  if (string.empty() || history_length == 0) return -1;
  bool anchored = flags & ANCHORED_SEARCH;
  bool pattern = flags & PATTERN_SEARCH;
  int i = history_offset;
  // Past the newest entry there is nothing to search forwards, while a backward search starts at
  // the newest entry.
  if (i >= history_length) {
    if (direction >= 0) return -1;
    i = history_length - 1;
  }
  const std::size_t slen = string.size();
  for (;;) {
    if (i < 0 || i >= history_length) return -1;
    const std::string &line = the_history[i]->line;
    // A pattern can match text shorter than itself, so the length test applies to plain strings
    // only; for these it also keeps the subtraction of slen below from wrapping.
    if (pattern || line.size() >= slen) {
      if (anchored) {
        bool hit = pattern ? fnmatch(string.c_str(), line.c_str(), 0) == 0 : line.compare(0, slen, string) == 0;
        if (hit) {
          history_offset = i;
          return 0;
        }
      } else if (direction >= 0) {
        for (std::size_t pos = 0; pos + slen <= line.size() || (pattern && pos < line.size()); pos++) {
          bool hit = pattern ? fnmatch(string.c_str(), line.c_str() + pos, 0) == 0
                             : line.compare(pos, slen, string) == 0;
          if (hit) {
            history_offset = i;
            return static_cast<int>(pos);
          }
        }
      } else {
        // Backward searches also scan the line from its right end: looking for foo in "echo foo
        // foo" gives offset 9, whereas the forward scan gives 5.
        long start = pattern ? static_cast<long>(line.size()) - 1 : static_cast<long>(line.size() - slen);
        for (long pos = start; pos >= 0; pos--) {
          bool hit = pattern ? fnmatch(string.c_str(), line.c_str() + pos, 0) == 0
                             : line.compare(pos, slen, string) == 0;
          if (hit) {
            history_offset = i;
            return static_cast<int>(pos);
          }
        }
      }
    }
    i += direction < 0 ? -1 : 1;
  }
}

int history_search(const std::string &string, int direction) { return history_search_internal(string, direction, 0); }

int history_search_prefix(const std::string &string, int direction) {
  return history_search_internal(string, direction, ANCHORED_SEARCH);
}

// Searches by moving the shared position and puts it back on both paths, so the caller sees just
// the index.
int history_search_pos(const std::string &string, int direction, int pos) {
  int old = where_history();
  history_set_pos(pos);
  if (history_search(string, direction) == -1) {
    history_set_pos(old);
    return -1;
  }
  int found = where_history();
  history_set_pos(old);
  return found;
}

int _hs_history_patsearch(const std::string &string, int direction, int flags) {
  if (string.empty()) return -1;
  std::size_t back = 0;
  // An odd number of trailing backslashes leaves the last one with nothing to escape, so the
  // pattern is refused; an even number is made of escaped backslashes.
  for (std::size_t i = string.size(); i > 0 && string[i - 1] == '\\'; i--) back++;
  if (back % 2 == 1) return -1;
  std::string pat = string;
  // fnmatch matches whole lines: an anchored search is a prefix match, so
  // only the leading '*' depends on the anchoring.
  if (!(flags & PATSEARCH_ANCHORED) && pat[0] != '*') pat.insert(pat.begin(), '*');
  std::size_t escapes = 0;
  // A final '*' counts as a wildcard only if it is not escaped. Unanchored, foo becomes *foo*, and
  // a\* becomes *a\** because its own star is literal.
  for (std::size_t i = pat.size() - 1; i > 0 && pat[i - 1] == '\\'; i--) escapes++;
  if (pat.back() != '*' || escapes % 2 == 1) pat += '*';
  return history_search_internal(pat, direction, (flags & PATSEARCH_ANCHORED ? ANCHORED_SEARCH : 0) | PATTERN_SEARCH);
}

// ---------------------------------------------------------------- files

std::optional<std::string> history_filename(const char *filename) {
  if (filename && *filename) return std::string(filename);
  const std::string *home = sh_get_env_value("HOME");
  if (home == nullptr) return std::nullopt;
  return *home + "/.history";
}

// Reads the whole regular file into buf: 0 or an error number.
static int read_whole_file(const std::string &name, std::string &buf, struct stat *st) {
  int fd = open(name.c_str(), O_RDONLY);
  if (fd < 0) return errno;
  // Closes the descriptor on each of the return paths below.
  struct Closer {
    int fd;
    ~Closer() { close(fd); }
  } closer{fd};
  if (fstat(fd, st) < 0) return errno;
  if (!S_ISREG(st->st_mode)) return EFTYPE;
  // read returns its count as ssize_t, so a size beyond that range could not be reported back.
  if (st->st_size < 0 || static_cast<unsigned long long>(st->st_size) >= static_cast<unsigned long long>(SSIZE_MAX))
    return EFBIG;
  buf.resize(static_cast<std::size_t>(st->st_size));
  if (buf.empty()) return 0;
  ssize_t n = read(fd, buf.data(), buf.size());
  if (n < 0) return errno ? errno : EIO;
  // The file may have shrunk since fstat, so the buffer is cut to what was really read.
  buf.resize(static_cast<std::size_t>(n));
  return 0;
}

// The bounds test comes first, so callers may ask about the position just past the final newline,
// which is no timestamp.
static bool is_timestamp_at(const std::string &buf, std::size_t i) {
  return i + 1 < buf.size() && buf[i] == history_comment_char && std::isdigit(static_cast<unsigned char>(buf[i + 1]));
}

int read_history(const char *filename) { return read_history_range(filename, 0, -1); }

// Reads lines from up to but not including to, where timestamp lines are not counted. With
// multi-line entries on, the lines #1, a, b, #2, c give the entries "a\nb" and "c", and the count
// ends at 3.
int read_history_range(const char *filename, int from, int to) {
  history_lines_read_from_file = 0;
  std::optional<std::string> name = history_filename(filename);
  if (!name) return errno ? errno : ENOENT;
  std::string buf;
  struct stat st;
  if (int e = read_whole_file(*name, buf, &st)) return e;
  if (buf.empty()) return 0;
  // Each line takes at least its newline, so the byte count is an upper bound for the number of
  // lines.
  if (to < 0) to = static_cast<int>(buf.size());

  bool reset_comment = false;
  if (history_comment_char == '\0' && buf.size() >= 2 && buf[0] == '#' &&
      std::isdigit(static_cast<unsigned char>(buf[1]))) {
    // Borrowed for the length of this read so that the file's timestamps are recognised; the NUL
    // is put back at the end.
    history_comment_char = '#';
    reset_comment = true;
  }
  std::optional<std::string> pending_ts;
  bool has_timestamps = is_timestamp_at(buf, 0);
  if (has_timestamps && history_write_timestamps) history_multiline_entries++;

  // Split into complete lines (a last line without newline is ignored).
  std::vector<std::string> lines;
  for (std::size_t start = 0;;) {
    std::size_t nl = buf.find('\n', start);
    if (nl == std::string::npos) break;
    std::string l = buf.substr(start, nl - start);
    // Drops the carriage return of files with CRLF line ends.
    if (!l.empty() && l.back() == '\r') l.pop_back();
    lines.push_back(std::move(l));
    start = nl + 1;
  }

  auto is_ts = [](const std::string &l) {
    return l.size() >= 2 && l[0] == history_comment_char && std::isdigit(static_cast<unsigned char>(l[1]));
  };
  std::size_t li = 0;
  // Skip the lines before from; they count.
  int count = 0;
  for (; count < from && li < lines.size(); li++) {
    if (is_ts(lines[li]))
      pending_ts = lines[li];
    else
      count++;
  }
  // A timestamp still pending here belongs to a skipped line. The loop stops right after the last
  // skipped line, so the timestamp of the first wanted entry is still to be read.
  if (from > 0) pending_ts.reset();

  bool prev_was_entry = false;
  for (; li < lines.size() && count < to; li++) {
    const std::string &l = lines[li];
    if (l.empty()) {  // no entry, but a multi-line entry goes on after it
      count++;
      continue;
    }
    if (is_ts(l)) {
      pending_ts = l;
      prev_was_entry = false;
      continue;
    }
    // The first line read never continues an entry that was in the list
    // before the read.
    if (!pending_ts && history_length > 0 && history_multiline_entries && prev_was_entry) {
      _hs_append_history_line(history_length - 1, l);
    } else {
      add_history(l);
      if (pending_ts) {
        add_history_time(*pending_ts);
        pending_ts.reset();
      }
    }
    prev_was_entry = true;
    count++;
  }
  history_lines_read_from_file = count;
  if (reset_comment) history_comment_char = '\0';
  return 0;
}

// The file a history file name stands for: a symbolic link's target (a
// relative target is taken from the link's directory, not ours), else the
// name itself.
static std::string history_real_file(const std::string &filename) {
  char link[1024];
  ssize_t n = readlink(filename.c_str(), link, sizeof link - 1);
  if (n <= 0) return filename;
  // readlink does not terminate its result, so the length has to be passed. For /home/u/.hist
  // linking to dots/hist the result is /home/u/dots/hist.
  std::string target(link, static_cast<std::size_t>(n));
  std::size_t slash = filename.rfind('/');
  if (target[0] != '/' && slash != std::string::npos) target.insert(0, filename, 0, slash + 1);
  return target;
}

// The temporary file lies in the directory of the real file, because rename cannot cross file
// systems. Process 4321 gets the suffix -04321.tmp.
static std::string history_tempfile(const std::string &filename) {
  std::string base = history_real_file(filename);
  char suffix[16];
  std::snprintf(suffix, sizeof suffix, "-%05d.tmp", static_cast<int>(getpid() % 100000));
  return base + suffix;
}

// Renames over the link's target rather than the link, so a symbolic link stays in place.
static int histfile_restore(const std::string &temp, const std::string &filename) {
  return rename(temp.c_str(), history_real_file(filename).c_str());
}

// Writes the newest nelements entries. An overwrite of a regular file goes through a temporary
// one, so a failed write leaves the old contents alone; devices and the like are opened directly,
// since a rename would replace them.
static int history_do_write(const char *filename, int nelements, bool overwrite) {
  std::optional<std::string> name = history_filename(filename);
  if (!name) return errno ? errno : ENOENT;
  struct stat before;
  bool existed = stat(name->c_str(), &before) == 0;
  std::string output = *name;
  bool use_temp = overwrite && existed && S_ISREG(before.st_mode);
  if (use_temp) output = history_tempfile(*name);

  // Appending does not create the file: a missing one makes open fail, so callers must create it
  // beforehand.
  int mode = overwrite ? (O_WRONLY | O_CREAT | O_TRUNC) : (O_WRONLY | O_APPEND);
  int fd = open(output.c_str(), mode, 0600);
  if (fd < 0) return errno;

  if (nelements > history_length) nelements = history_length;
  if (nelements < 0) nelements = 0;
  std::string buf;
  // With 10 entries and nelements 3 this covers the indices 7 to 9.
  for (int i = history_length - nelements; i < history_length; i++) {
    const history_entry *e = the_history[i].get();
    // A timestamp that begins with NUL would not be recognised as one when the file is read back.
    if (history_write_timestamps && e->timestamp && !e->timestamp->empty() && (*e->timestamp)[0] != '\0') {
      buf += *e->timestamp;
      buf += '\n';
    }
    buf += e->line;
    buf += '\n';
  }
  int rv = 0;
  // A short write counts as failure too; it need not set errno, hence the fallback to EIO.
  if (!buf.empty() && write(fd, buf.data(), buf.size()) != static_cast<ssize_t>(buf.size())) rv = errno ? errno : EIO;
  history_lines_written_to_file = nelements;
  // close can report a delayed write error, so it has to succeed before the rename replaces the
  // old file.
  if (close(fd) < 0 && rv == 0) rv = errno;
  if (rv == 0 && use_temp && histfile_restore(output, *name) < 0) rv = errno;
  if (rv != 0) {
    if (use_temp) unlink(output.c_str());
    history_lines_written_to_file = 0;
    return rv;
  }
  // After a rename the name refers to a newly created file, which belongs to the current user
  // until the former owner is set again.
  if (existed && chown(name->c_str(), before.st_uid, before.st_gid) < 0) {
    // Keeping the old owner is best effort: an ordinary user cannot give files away.
  }
  return 0;
}

int write_history(const char *filename) { return history_do_write(filename, history_length, true); }

int append_history(int n, const char *filename) { return history_do_write(filename, n, false); }

// Keeps the last lines entries of the file by copying its tail to a temporary file and renaming
// that. A file that already fits is not touched.
int history_truncate_file(const char *filename, int lines) {
  history_lines_written_to_file = 0;
  std::optional<std::string> name = history_filename(filename);
  if (!name) return errno ? errno : ENOENT;
  std::string buf;
  struct stat before;
  if (int e = read_whole_file(*name, buf, &before)) return e;
  if (buf.empty()) return 0;

  // Count entries back from the end: a newline not followed by a timestamp
  // line ends an entry.
  long i = static_cast<long>(buf.size()) - 1;
  int counted = 0;
  // The newline before a timestamp line is passed over and the one ending the timestamp line
  // counts instead, so an entry with its timestamp counts once.
  for (; i >= 0 && counted < lines; i--) {
    if (buf[i] == '\n' && !is_timestamp_at(buf, static_cast<std::size_t>(i) + 1)) counted++;
  }
  // Back to the start of the kept part.
  for (; i >= 0; i--) {
    if (buf[i] == '\n' && !is_timestamp_at(buf, static_cast<std::size_t>(i) + 1)) {
      i++;
      break;
    }
  }
  std::size_t keep = i < 0 ? 0 : static_cast<std::size_t>(i);
  // The kept part starts at an entry line; its timestamp line, when it has
  // one, goes with it.
  if (keep >= 2) {
    // buf[keep - 1] is the newline ending the preceding line, so the search for that line's start
    // begins one byte before it.
    std::size_t prev = buf.rfind('\n', keep - 2);
    std::size_t line_start = prev == std::string::npos ? 0 : prev + 1;
    if (is_timestamp_at(buf, line_start)) keep = line_start;
  }
  if (keep == 0) {
    history_lines_written_to_file = counted;
    return 0;
  }
  std::string temp = history_tempfile(*name);
  int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd < 0) return errno;
  int rv = 0;
  std::size_t len = buf.size() - keep;
  if (write(fd, buf.data() + keep, len) != static_cast<ssize_t>(len)) rv = errno ? errno : EIO;
  // Taken from the temporary file, which becomes the real one: its owner is what must be compared
  // with the former owner.
  struct stat after;
  if (fstat(fd, &after) < 0 && rv == 0) rv = errno;
  if (close(fd) < 0 && rv == 0) rv = errno;
  if (rv == 0 && histfile_restore(temp, *name) < 0) rv = errno;
  if (rv != 0) {
    unlink(temp.c_str());
    return rv;
  }
  history_lines_written_to_file = counted;
  if ((after.st_uid != before.st_uid || after.st_gid != before.st_gid) &&
      chown(name->c_str(), before.st_uid, before.st_gid) < 0) {
    // Best effort, as above.
  }
  return 0;
}
