// The alias table and the line-wide alias expander.
#include "core/alias.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "core/input.h"

// The completion item list of aliases must be rebuilt after a change.
void set_itemlist_dirty_aliases();

// shopt expand_aliases: on in interactive and posix-mode shells.
int expand_aliases = 0;

std::unique_ptr<hash_table<alias_entry>> aliases;
int alias_expand_all = 0;

namespace {

constexpr int ALIAS_HASH_BUCKETS = 64;

int value_expands_next(const std::string &value) {
  return (!value.empty() && (value.back() == ' ' || value.back() == '\t')) ? AL_EXPANDNEXT : 0;
}

}  // namespace

void initialize_aliases() {
  if (!aliases) aliases = std::make_unique<hash_table<alias_entry>>(ALIAS_HASH_BUCKETS);
}

alias_entry *find_alias(std::string_view name) {
  if (!aliases) return nullptr;
  auto *e = aliases->search(name, 0);
  return e ? &e->data : nullptr;
}

std::optional<std::string> get_alias_value(const std::string &name) {
  if (alias_entry *a = find_alias(name)) return a->value;
  return std::nullopt;
}

void add_alias(const std::string &name, const std::string &value) {
  if (alias_entry *a = find_alias(name)) {
    a->value = value;
    a->flags = (a->flags & ~AL_EXPANDNEXT) | value_expands_next(value);
    return;
  }
  initialize_aliases();
  auto *e = aliases->insert(name, HASH_NOSRCH);
  e->data.name = name;
  e->data.value = value;
  e->data.flags = value_expands_next(value);
  set_itemlist_dirty_aliases();
}

int remove_alias(const std::string &name) {
  if (!aliases) return -1;
  auto *e = aliases->search(name, 0);
  if (!e) return -1;
  // The input layer may still be reading this alias's value.
  if (e->data.flags & AL_BEINGEXPANDED) clear_string_list_expander(&e->data);
  aliases->remove(name);
  set_itemlist_dirty_aliases();
  return aliases->size();
}

void delete_all_aliases() {
  if (!aliases) return;
  aliases.reset();
  set_itemlist_dirty_aliases();
}

std::vector<alias_entry *> all_aliases() {
  std::vector<alias_entry *> list;
  if (!aliases || aliases->size() == 0) return list;
  aliases->walk([&](hash_bucket_entry<alias_entry> *e) {
    list.push_back(&e->data);
    return 0;
  });
  std::sort(list.begin(), list.end(), [](const alias_entry *a, const alias_entry *b) {
    unsigned char a0 = a->name.empty() ? 0 : a->name[0], b0 = b->name.empty() ? 0 : b->name[0];
    if (a0 != b0) return a0 < b0;
    return std::strcmp(a->name.c_str(), b->name.c_str()) < 0;
  });
  return list;
}

std::optional<std::string> alias_expand_word(const std::string &name) { return get_alias_value(name); }

// ---------------------------------------------------------------- line-wide expansion

std::size_t skipquotes(const std::string &string, std::size_t start) {
  char delimiter = string[start];
  std::size_t i = start + 1;
  for (; i < string.size(); i++) {
    if (string[i] == '\\') {
      i++;
      if (i >= string.size()) break;
      continue;
    }
    if (string[i] == delimiter) return i;
  }
  return i;
}

namespace {

bool self_delimiting(char c) { return std::strchr(" \t\n\r;|&()", c) != nullptr && c != '\0'; }
bool command_separator(char c) { return std::strchr("\r\n;|&(", c) != nullptr && c != '\0'; }
bool quote_char(char c) { return c == '\'' || c == '"'; }
bool is_letter(char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; }

}  // namespace

std::string alias_expand(const std::string &line) {
  std::string line_out;
  std::size_t i = 0, n = line.size();
  int command_word = 1;
  bool expand_next = false;  // the previous alias value ended in a blank

  while (i < n) {
    // Copy blanks, separators, quoted strings and backslash pairs.
    bool quoted_word = false;
    std::size_t start = i;
    while (i < n) {
      char c = line[i];
      if (c == ' ' || c == '\t') {
        quoted_word = false;
        i++;
        continue;
      }
      if (command_separator(c)) {
        command_word = 1;
        quoted_word = false;
        i++;
        continue;
      }
      if (c == '\\') {
        if (i + 1 >= n) break;  // a trailing lone backslash
        if (is_letter(line[i + 1])) quoted_word = true;
        i += 2;
        continue;
      }
      if (quote_char(c)) {
        i = skipquotes(line, i);
        if (i < n) i++;
        if (i < n && is_letter(line[i])) quoted_word = true;
        continue;
      }
      if (quoted_word) {
        // Part of a word that began quoted: copied through to the next blank.
        i++;
        continue;
      }
      break;
    }
    line_out.append(line, start, i - start);
    if (i >= n) break;

    // The token: up to the next delimiter; quotes are skipped whole.
    std::size_t tstart = i;
    if (self_delimiting(line[i])) {
      i++;
    } else {
      while (i < n && !self_delimiting(line[i])) {
        if (line[i] == '\\' && i + 1 < n) {
          i += 2;
        } else if (quote_char(line[i])) {
          i = skipquotes(line, i);
          if (i < n) i++;
        } else {
          i++;
        }
      }
    }
    std::string token = line.substr(tstart, i - tstart);

    bool expanded = false;
    if (token.find('\\') == std::string::npos && (command_word || expand_next || alias_expand_all)) {
      if (alias_entry *a = find_alias(token)) {
        line_out += a->value;
        expanded = true;
        expand_next = alias_expand_all || ((command_word || expand_next) && (a->flags & AL_EXPANDNEXT));
      }
    }
    if (!expanded) {
      line_out += token;
      expand_next = false;
    }
    command_word = 0;
  }
  return line_out;
}
