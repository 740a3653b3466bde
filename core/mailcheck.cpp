// Mail checking.
#include "core/mailcheck.h"

#include <dirent.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <optional>
#include <vector>

#include "core/general.h"
#include "core/quoting_bytes.h"
#include "core/shell.h"
#include "expand/subst.h"
#include "expand/variables.h"

// Keeps a list of mailboxes with the times and size last recorded for each, and prints a notice
// when a fresh status shows that one has changed. The list is filled from shell variables, and
// each check compares it with what mailstat returns, which makes a maildir look like a single
// file. Checking neither consults nor restarts the timer, so the caller must ask whether a check
// is due and reset the timer itself.
int mail_warning = 0;

namespace {
struct mail_file {
  std::string name;                    // absolute path
  std::optional<std::string> message;  // the notice given in MAILPATH
  std::int64_t access_time = 0;
  std::int64_t mod_time = 0;
  std::int64_t file_size = 0;
  int flags = 0;                       // MBOX_INITIALIZED
};
constexpr int MBOX_INITIALIZED = 0x1;

std::vector<mail_file> mailfiles;
time_t last_time_mail_checked = 0;

void update_mail_file(mail_file &mf) {
  struct stat st;
  if (mailstat(mf.name, &st) == 0) {
    mf.access_time = st.st_atime;
    mf.mod_time = st.st_mtime;
    mf.file_size = st.st_size;
    mf.flags |= MBOX_INITIALIZED;
  } else {
    // A zeroed record makes the mailbox count as changed once it can be read again with mail in
    // it.
    mf.access_time = mf.mod_time = mf.file_size = 0;
    mf.flags = 0;
  }
}

// Maildir cache: the new directory's last status and the synthetic status.
struct {
  // One entry shared by all mailboxes, so alternating between two maildirs rescans each time.
  bool valid = false;
  dev_t dev = 0;
  ino_t ino = 0;
  time_t atime = 0, mtime = 0;
  struct stat synthetic;
} maildir_cache;
}  // namespace

// An unset, non-numeric or negative MAILCHECK turns checking off, and 0 makes every call due. With
// 60 and a last check at 1000, the next is due from 1060 on.
int time_to_check_mail() {
  const std::string *v = get_string_value("MAILCHECK");
  std::int64_t seconds;
  if (v == nullptr || !legal_number(*v, &seconds) || seconds < 0) return 0;
  if (seconds == 0) return 1;
  return std::time(nullptr) - last_time_mail_checked >= seconds;
}

void reset_mail_timer() { last_time_mail_checked = std::time(nullptr); }

std::string make_default_mailpath() {
  get_current_user_info();
  return "/var/mail/" + current_user.user_name;
}

// Returns the index of the entry. A name already listed has its times and size refreshed but keeps
// its first message, even if another is passed.
int add_mail_file(const std::string &file, const char *message) {
  std::string name = full_pathname(file);
  for (std::size_t i = 0; i < mailfiles.size(); i++) {
    if (mailfiles[i].name == name) {
      struct stat st;
      if (mailstat(name, &st) == 0) {
        mailfiles[i].access_time = st.st_atime;
        mailfiles[i].mod_time = st.st_mtime;
        mailfiles[i].file_size = st.st_size;
        mailfiles[i].flags |= MBOX_INITIALIZED;
      }
      return static_cast<int>(i);
    }
  }
  mail_file mf;
  mf.name = name;
  if (message) mf.message = message;
  // A new entry starts from the last check, or from shell start if there was none, so only mail
  // that arrived later is announced. Its size stays 0, so any content counts as growth.
  mf.access_time = mf.mod_time = last_time_mail_checked ? last_time_mail_checked : shell_start_time;
  mailfiles.push_back(std::move(mf));
  return static_cast<int>(mailfiles.size() - 1);
}

// Entries and their messages stay; with zero times, the next check treats every non-empty mailbox
// as changed.
void reset_mail_files() {
  for (mail_file &mf : mailfiles) {
    mf.access_time = mf.mod_time = mf.file_size = 0;
    mf.flags = 0;
  }
}

void free_mail_files() { mailfiles.clear(); }

void init_mail_dates() {
  if (mailfiles.empty()) remember_mail_dates();
}

void remember_mail_dates() {
  const std::string *mailpath = get_string_value("MAILPATH");
  // A set MAILPATH wins even if it yields no entries; MAIL and the default are then not consulted.
  if (mailpath) {
    std::size_t i = 0;
    while (std::optional<std::string> unit = extract_colon_unit(*mailpath, i)) {
      // The first ? or % not after a backslash starts the message.
      std::size_t k = 0;
      for (; k < unit->size(); k++) {
        if ((*unit)[k] == '\\' && k + 1 < unit->size()) {
          k++;
          continue;
        }
        if ((*unit)[k] == '?' || (*unit)[k] == '%') break;
      }
      if (k < unit->size()) {
        // "/tmp/box?Mail here" splits into "/tmp/box" and "Mail here". An entry ending in ? gives
        // an empty message, which still replaces the default notice.
        std::string msg = unit->substr(k + 1);
        add_mail_file(unit->substr(0, k), msg.c_str());
      } else {
        add_mail_file(*unit, nullptr);
      }
    }
    return;
  }
  const std::string *mail = get_string_value("MAIL");
  if (mail) {
    add_mail_file(*mail, nullptr);
    return;
  }
  add_mail_file(make_default_mailpath(), nullptr);
}

void check_mail() {
  // Copied, because the loop rebinds _ to each mailbox it reports on.
  const std::string *underscore = get_string_value("_");
  std::optional<std::string> saved_underscore;
  if (underscore) saved_underscore = *underscore;

  for (mail_file &mf : mailfiles) {
    if (mf.name.empty()) continue;
    struct stat st;
    bool has_new = false;
    if (mailstat(mf.name, &st) == 0) {
      if (st.st_size > 0) {
        has_new = mf.mod_time < st.st_mtime;
      } else if (mf.file_size > 0) {
        // A mailbox that was emptied is recorded at size 0, so later mail is measured as growth
        // from nothing.
        mf.access_time = st.st_atime;
        mf.mod_time = st.st_mtime;
        mf.file_size = 0;
        mf.flags |= MBOX_INITIALIZED;
      }
    }
    if (has_new) {
      std::string notice = mf.message ? *mf.message : "You have mail in $_";
      bind_variable("_", std::string_view(mf.name), 0);
      struct stat now;
      // Must come before update_mail_file, which overwrites the old size.
      bool grown = mailstat(mf.name, &now) == 0 && now.st_size > mf.file_size;
      update_mail_file(mf);
      // Read since its last change and no larger: nothing to announce. From a recorded size of
      // 100, a mailbox now at 150 with access time 15 and modification time 20 gives "new mail";
      // at size 80 it gives plain "You have mail"; at size 80 with access time 25 it stays silent.
      if (mf.access_time >= mf.mod_time && !grown) continue;
      if (!mf.message && mf.access_time < mf.mod_time && grown) notice = "You have new mail in $_";
      std::string text = expand_string_to_string(notice, 0x1);
      std::printf("%s\n", text.c_str());
      std::fflush(stdout);
    }
    if (mail_warning) {
      struct stat rs;
      if (mailstat(mf.name, &rs) == 0 && rs.st_size > 0 && mf.access_time < rs.st_atime) {
        // Records the new access time, so the same reading is reported once.
        update_mail_file(mf);
        std::printf("The mail in %s has been read\n", mf.name.c_str());
        std::fflush(stdout);
      }
    }
  }

  if (saved_underscore)
    bind_variable("_", std::string_view(*saved_underscore), 0);
  else
    unbind_variable("_");
}

int mailstat(const std::string &path, struct stat *st) {
  if (stat(path.c_str(), st) < 0) return -1;
  if (!S_ISDIR(st->st_mode)) return 0;
  // 2043 bytes plus "/cur" and the terminating null make 2048.
  if (path.size() > 2043) {
    errno = ENAMETOOLONG;
    return -1;
  }
  struct stat sub, newdir;
  for (const char *d : {"/cur", "/tmp", "/new"}) {
    // A directory lacking any of the three subdirectories keeps its ordinary status.
    if (stat((path + d).c_str(), &sub) < 0 || !S_ISDIR(sub.st_mode)) return 0;
  }
  stat((path + "/new").c_str(), &newdir);
  if (maildir_cache.valid && maildir_cache.dev == newdir.st_dev && maildir_cache.ino == newdir.st_ino &&
      maildir_cache.atime == newdir.st_atime && maildir_cache.mtime == newdir.st_mtime) {
    *st = maildir_cache.synthetic;
    return 0;
  }
  maildir_cache.valid = true;
  maildir_cache.dev = newdir.st_dev;
  maildir_cache.ino = newdir.st_ino;
  maildir_cache.atime = newdir.st_atime;
  maildir_cache.mtime = newdir.st_mtime;

  std::int64_t size = 0, count = 0;
  time_t newest_mod = 0, newest_read = 0;
  for (const char *d : {"new", "cur"}) {
    std::string dir = path + "/" + d;
    DIR *dp = opendir(dir.c_str());
    if (dp == nullptr) return 0;
    while (struct dirent *de = readdir(dp)) {
      if (de->d_name[0] == '.') continue;
      std::string file = dir + "/" + de->d_name;
      if (file.size() >= 2048) continue;
      struct stat fs;
      if (stat(file.c_str(), &fs) < 0) continue;
      size += fs.st_size;
      count++;
      if (fs.st_mtime > newest_mod) newest_mod = fs.st_mtime;
      // A message whose access time equals its modification time counts as unread and does not
      // advance the read time.
      if (fs.st_atime != fs.st_mtime && fs.st_atime > newest_read) newest_read = fs.st_atime;
    }
    closedir(dp);
  }
  st->st_nlink = 1;
  st->st_mode = (st->st_mode & ~S_IFMT) | S_IFREG;
  st->st_size = size;
  // The block count carries the number of messages.
  st->st_blocks = count;
  st->st_atime = newest_read;
  st->st_mtime = count ? newest_mod : newdir.st_mtime;
  maildir_cache.synthetic = *st;
  return 0;
}
