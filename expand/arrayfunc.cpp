// Array variables: references, subscripts, element reads and assignments,
// compound assignment, element unsetting and printing.

#include "expand/arrayfunc.h"

#include <cstdio>

#include "builtins/common.h"
#include "core/dispose_cmd.h"
#include "core/error.h"
#include "core/general.h"
#include "core/jump.h"
#include "core/make_cmd.h"
#include "core/parser.h"
#include "core/quoting_bytes.h"
#include "core/support/quote.h"
#include "exec/execute_cmd.h"
#include "exec/sig.h"
#include "expand/arith.h"
#include "expand/glob/glob.h"
#include "expand/param.h"
#include "expand/quote.h"
#include "expand/scan.h"
#include "expand/subst.h"
#include "builtins/shopt.h"

namespace {

// skipsubscript's flag: only "]" closes, nothing inside is expansion.
constexpr int SKIPSUB_NOEXPAND = 0x1;

std::int64_t max_index_of(shell_variable *v) {
  indexed_array *a = array_cell(v);
  return a ? a->max_index : -1;
}

// A negative index counted from the end: ind + max + 1, without overflow.
std::int64_t from_end(std::int64_t ind, std::int64_t max) { return (ind + 1) + max; }

// The index after i; false when there is none.
bool next_index(std::int64_t &i) {
  if (i == INT64_MAX) return false;
  i++;
  return true;
}

indexed_array *ensure_array(shell_variable *v) {
  if (!array_cell(v)) var_setarray(v, array_create());
  return array_cell(v);
}

assoc_array *ensure_assoc(shell_variable *v) {
  if (!assoc_cell(v)) var_setassoc(v, assoc_create());
  return assoc_cell(v);
}

std::optional<std::string> copy_of(const std::string *s) {
  if (s) return *s;
  return std::nullopt;
}

bool glob_char_at(std::string_view s, std::size_t i) {
  switch (s[i]) {
    case '?':
    case '*':
    case '[':
    case ']':
    case '\\':
      return true;
    case '+':
    case '@':
    case '!':
      return extended_glob && i + 1 < s.size() && s[i + 1] == '(';
    default:
      return false;
  }
}

// Backslashes before the subscript's brackets and before glob and IFS
// characters of the part before "=", so expansion cannot glob or split it.
std::string quote_assign(const std::string &s) {
  std::string out;
  out.reserve(s.size() * 2);
  bool saw_eq = false;
  for (std::size_t i = 0; i < s.size();) {
    if (s[i] == '=') saw_eq = true;
    if (!saw_eq && s[i] == '[') {
      std::size_t se = skipsubscript(s, i, 0);
      if (se >= s.size()) se = s.size() - 1;
      out += '\\';
      out.append(s, i, se - i);
      out += "\\]";
      i = se + 1;
      continue;
    }
    if (!saw_eq && (glob_char_at(s, i) || ifs_cmap[static_cast<unsigned char>(s[i])]))
      out += '\\';
    out += s[i++];
  }
  return out;
}

void quote_array_assignment_chars(word_list *list) {
  for (word_list *l = list; l; l = l->next) {
    word_desc *w = l->word;
    if (!w || !(w->flags & W_ASSIGNMENT) || w->word.empty() || w->word[0] != '[') continue;
    if (w->word.find('=') == std::string::npos) continue;
    w->word = quote_assign(w->word);
    w->flags |= W_NOGLOB;
  }
}

void assign_assoc_from_kvlist(shell_variable *var, word_list *nlist, assoc_array *h, int flags) {
  for (word_list *l = nlist; l; l = l->next) {
    const std::string &k = l->word->word;
    std::string v;
    bool have_v = false;
    if (l->next) {
      l = l->next;
      v = l->word->word;
      have_v = true;
    }
    std::string akey = expand_subscript_string(k, 0);
    if (akey.empty()) {
      err_badarraysub(k.c_str());
      continue;
    }
    std::string aval = have_v ? expand_subscript_string(v, 0) : std::string();
    bind_assoc_var_internal(var, h, std::move(akey), aval, flags);
  }
}

// The single-quoted [sub]=value form of one compound-array word.
std::string quote_compound_array_word(const std::string &w) {
  auto quoted = [](std::string_view t) {
    return sh_single_quote(t.find(CTLESC) != std::string_view::npos ? quote_escapes(t) : std::string(t));
  };
  if (w.empty() || w[0] != '[') return sh_single_quote(w);
  std::size_t ind = skipsubscript(w, 0, 0);
  if (ind >= w.size() || w[ind] != ']') return sh_single_quote(w);
  std::size_t vstart;
  std::string op;
  if (w.compare(ind + 1, 2, "+=") == 0) {
    op = "+=";
    vstart = ind + 3;
  } else if (w.compare(ind + 1, 1, "=") == 0) {
    op = "=";
    vstart = ind + 2;
  } else {
    return sh_single_quote(w);
  }
  std::string out = "[";
  out += quoted(std::string_view(w).substr(1, ind - 1));
  out += ']';
  out += op;
  out += quoted(std::string_view(w).substr(vstart));
  return out;
}

}  // namespace

void init_eltstate(array_eltstate *s) {
  if (!s) return;
  s->type = -1;
  s->subtype = 0;
  s->ind = INT64_MIN;
  s->key.clear();
  s->value = nullptr;
}

void flush_eltstate(array_eltstate *s) {
  if (s) s->key.clear();
}

// ---------------------------------------------------------------- references

int tokenize_array_reference(std::string &word, int flags, std::string *subscript_out) {
  std::size_t t = word.find('[');
  if (t == std::string::npos) return 0;
  std::string_view base(word.data(), t);
  if (!legal_identifier(base)) return 0;
  bool isassoc = false;
  if (flags & VA_NOEXPAND) {
    shell_variable *entry = find_variable(base);
    isassoc = entry && assoc_p(entry);
  }
  std::size_t len;
  if (isassoc && (flags & VA_ONEWORD))
    len = word.size() - 1;
  else if (isassoc)
    len = skipsubscript(word, t, SKIPSUB_NOEXPAND);
  else
    len = skipsubscript(word, t, 0);
  if (len >= word.size() || word[len] != ']' || len == t + 1 || len + 1 != word.size()) return 0;
  if (subscript_out) {
    *subscript_out = word.substr(t + 1, len - t - 1);
    word.resize(t);
  }
  return 1;
}

int valid_array_reference(std::string_view word, int flags) {
  std::size_t t = word.find('[');
  if (t == std::string_view::npos) return 0;
  std::string copy(word);
  return tokenize_array_reference(copy, flags, nullptr);
}

std::optional<std::string> array_variable_name(std::string_view s, int flags,
                                               std::size_t *subscript_out,
                                               std::size_t *length_out) {
  std::size_t ind = s.find('[');
  if (ind == std::string_view::npos) {
    if (subscript_out) *subscript_out = s.size();
    if (length_out) *length_out = 0;
    return std::nullopt;
  }
  std::size_t ni;
  if ((flags & (AV_NOEXPAND | AV_ONEWORD)) == (AV_NOEXPAND | AV_ONEWORD))
    ni = s.size() - 1;
  else
    ni = skipsubscript(s, ind, (flags & AV_NOEXPAND) ? SKIPSUB_NOEXPAND : 0);
  if (ni <= ind + 1 || ni >= s.size() || s[ni] != ']') {
    err_badarraysub(std::string(s).c_str());
    if (subscript_out) *subscript_out = s.size();
    if (length_out) *length_out = 0;
    return std::nullopt;
  }
  if (subscript_out) *subscript_out = ind + 1;
  if (length_out) *length_out = ni - ind;
  return std::string(s.substr(0, ind));
}

shell_variable *array_variable_part(std::string_view s, int flags, std::size_t *subscript_out,
                                    std::size_t *length_out) {
  std::optional<std::string> name = array_variable_name(s, flags, subscript_out, length_out);
  if (!name) return nullptr;
  return find_variable(*name);
}

std::int64_t array_expand_index(shell_variable *, std::string_view s, std::size_t len, int) {
  std::string_view exp = s.substr(0, len > 0 ? len - 1 : 0);
  std::string t = expand_arith_string(exp, Q_DOUBLE_QUOTES | Q_ARITH);
  std::string savecmd = std::move(this_command_name);
  this_command_name.clear();
  int ok = 1;
  std::int64_t val = evalexp(t, shell_compatibility_level < 52 ? EXP_EXPANDED : 0, &ok);
  this_command_name = std::move(savecmd);
  if (!ok) {
    if (no_longjmp_on_fatal_error) return 0;
    last_command_exit_value = 1;
    top_level_cleanup();
    jump_to_top_level(jump_discard);
  }
  return val;
}

// ---------------------------------------------------------------- reading

bool subscript_has_substitution(std::string_view s) {
  for (std::size_t i = 0; i < s.size(); i++) {
    char c = s[i];
    if (c == '`') return true;
    if ((c == '<' || c == '>') && i + 1 < s.size() && s[i + 1] == '(') return true;
    if (c == '$' && i + 1 < s.size() && s[i + 1] == '(' && (i + 2 >= s.size() || s[i + 2] != '('))
      return true;
  }
  return false;
}

namespace {

std::optional<std::string> array_value_internal(std::string_view s, int quoted, int flags,
                                                array_eltstate *estatep) {
  std::size_t si = 0, len = 0;
  shell_variable *var = array_variable_part(s, flags, &si, &len);
  if (len == 0) return std::nullopt;
  std::string_view sub = s.substr(si, len - 1);

  // A subscript that arrived as data is never expanded into a command.
  if ((flags & AV_DATA) && subscript_has_substitution(sub)) {
    err_badarraysub(std::string(s).c_str());
    return std::nullopt;
  }

  bool atstar_keys = var && assoc_p(var) && (flags & AV_ATSTARKEYS);
  if (!atstar_keys && all_element_subscript(sub)) {
    if (estatep) estatep->subtype = (sub[0] == '@') ? 2 : 1;
    if (!(flags & AV_ALLOWALL)) {
      err_badarraysub(std::string(s).c_str());
      return std::nullopt;
    }
    if (!var || !var_isset(var) || invisible_p(var)) return std::nullopt;
    word_list *l;
    if (assoc_p(var)) {
      l = assoc_to_word_list(assoc_cell(var));
      if (estatep) estatep->type = 2;
    } else if (array_p(var)) {
      l = array_to_word_list(array_cell(var));
      if (estatep) estatep->type = 1;
    } else {
      const std::string *v = value_cell(var);
      l = v ? make_word_list(make_bare_word(*v), nullptr) : nullptr;
      if (estatep) estatep->type = 0;
    }
    if (!l) return std::nullopt;
    std::optional<std::string> retval;
    if (sub[0] == '*' && (quoted & (Q_HERE_DOCUMENT | Q_DOUBLE_QUOTES))) {
      std::optional<std::string> temp = string_list_dollar_star(l);
      retval = quote_string(temp ? *temp : std::string());
    } else {
      retval = string_list_dollar_at(l, quoted, (flags & AV_ASSIGNRHS) ? PF_ASSIGNRHS : 0);
    }
    dispose_words(l);
    return retval;
  }

  if (estatep) estatep->subtype = 0;
  if (var && assoc_p(var)) {
    std::string key;
    if ((flags & AV_USEIND) && estatep)
      key = estatep->key;
    else if (flags & AV_NOEXPAND)
      key = std::string(sub);
    else
      key = expand_subscript_string(sub, 0);
    if (key.empty()) {
      err_badarraysub(var->name.c_str());
      return std::nullopt;
    }
    const std::string *v = assoc_reference(assoc_cell(var), key);
    if (estatep) {
      estatep->type = 2;
      estatep->key = std::move(key);
      estatep->value = v;
    }
    if (!var_isset(var) || invisible_p(var)) return std::nullopt;
    return copy_of(v);
  }

  std::int64_t ind = ((flags & AV_USEIND) && estatep) ? estatep->ind : array_expand_index(var, sub, len, 0);
  if (ind < 0) {
    if (var && array_p(var)) ind = from_end(ind, max_index_of(var));
    if (ind < 0) {
      if (var)
        err_badarraysub(var->name.c_str());
      else
        err_badarraysub(std::string(s.substr(0, si - 1)).c_str());
      return std::nullopt;
    }
  }
  if (estatep) {
    estatep->ind = ind;
    estatep->type = (var && array_p(var)) ? 1 : 0;
  }
  if (!var || !var_isset(var) || invisible_p(var)) return std::nullopt;
  if (!array_p(var)) return ind == 0 ? copy_of(value_cell(var)) : std::nullopt;
  const std::string *v = array_reference(array_cell(var), ind);
  if (estatep) estatep->value = v;
  return copy_of(v);
}

}  // namespace

std::optional<std::string> array_value(std::string_view s, int quoted, int flags,
                                       array_eltstate *estatep) {
  return array_value_internal(s, quoted, flags | AV_ALLOWALL, estatep);
}

std::optional<std::string> get_array_value(std::string_view s, int flags, array_eltstate *estatep) {
  return array_value_internal(s, 0, flags, estatep);
}

std::optional<std::string> array_keys(std::string_view s, int quoted, int pflags) {
  std::size_t si = 0, len = 0;
  shell_variable *var = array_variable_part(s, 0, &si, &len);
  if (!var || len == 0) return std::nullopt;
  std::string_view sub = s.substr(si, len - 1);
  if (!all_element_subscript(sub)) return std::nullopt;
  if (!var_isset(var) || invisible_p(var)) return std::nullopt;
  word_list *l;
  if (assoc_p(var))
    l = assoc_keys_to_word_list(assoc_cell(var));
  else if (array_p(var))
    l = array_keys_to_word_list(array_cell(var));
  else
    l = make_word_list(make_bare_word("0"), nullptr);
  if (!l) return std::nullopt;
  std::optional<std::string> r = string_list_pos_params(sub[0], l, quoted, pflags);
  dispose_words(l);
  return r;
}

// ---------------------------------------------------------------- assignment

namespace {

// The new value of one element; an append joins the element's current value
// in table (the table being filled, for an associative array).
std::optional<std::string> element_value(shell_variable *entry, assoc_array *table,
                                         std::int64_t ind, std::string_view key,
                                         std::optional<std::string_view> value, int flags) {
  if (flags & ASS_APPEND) {
    const std::string *oval = assoc_p(entry) ? assoc_reference(table, key)
                                             : array_reference(array_cell(entry), ind);
    shell_variable dentry;
    dentry.name = entry->name;
    dentry.value = oval ? *oval : std::string();
    dentry.attributes = entry->attributes & ~(att_array | att_assoc | att_exported);
    return make_variable_value(&dentry, value, flags);
  }
  return make_variable_value(entry, value, flags);
}

}  // namespace

std::optional<std::string> make_array_variable_value(shell_variable *entry, std::int64_t ind,
                                                     std::string_view key,
                                                     std::optional<std::string_view> value,
                                                     int flags) {
  return element_value(entry, assoc_cell(entry), ind, key, value, flags);
}

shell_variable *bind_array_var_internal(shell_variable *entry, std::int64_t ind,
                                        std::string_view key,
                                        std::optional<std::string_view> value, int flags) {
  std::optional<std::string> newval = make_array_variable_value(entry, ind, key, value, flags);
  if (entry->assign_hook) {
    entry->assign_hook(entry, newval ? std::optional<std::string_view>(*newval) : std::nullopt,
                       ind, key);
  } else if (assoc_p(entry)) {
    assoc_insert(ensure_assoc(entry), key, newval ? *newval : std::string());
  } else {
    array_insert(ensure_array(entry), ind, newval ? *newval : std::string());
  }
  vunsetattr(entry, att_invisible);
  return entry;
}

shell_variable *bind_assoc_var_internal(shell_variable *entry, assoc_array *table,
                                        std::string key, std::optional<std::string_view> value,
                                        int flags) {
  if (!table && !entry->assign_hook) table = ensure_assoc(entry);
  std::optional<std::string> newval =
      element_value(entry, table ? table : assoc_cell(entry), 0, key, value, flags);
  if (entry->assign_hook) {
    entry->assign_hook(entry, newval ? std::optional<std::string_view>(*newval) : std::nullopt, 0,
                       key);
  } else {
    assoc_insert(table, key, newval ? *newval : std::string());
  }
  vunsetattr(entry, att_invisible);
  return entry;
}

shell_variable *bind_array_variable(std::string_view name, std::int64_t ind,
                                    std::optional<std::string_view> value, int flags) {
  shell_variable *entry = find_shell_variable(name);
  if (!entry) {
    entry = find_variable_nameref_for_create(name, 0);
    if (entry == &nameref_invalid_value) return nullptr;
    if (entry && nameref_p(entry)) {
      std::string target = *nameref_cell(entry);
      entry = make_new_array_variable(target);
    }
  }
  if (!entry) entry = make_new_array_variable(name);
  if (readonly_p(entry) && !(flags & ASS_FORCE)) {
    err_readonly(std::string(name).c_str());
    return entry;
  }
  if (noassign_p(entry)) return entry;
  if (!array_p(entry)) entry = convert_var_to_array(entry);
  return bind_array_var_internal(entry, ind, "", value, flags);
}

shell_variable *bind_array_element(shell_variable *entry, std::int64_t ind,
                                   std::optional<std::string_view> value, int flags) {
  return bind_array_var_internal(entry, ind, "", value, flags);
}

shell_variable *bind_assoc_variable(shell_variable *entry, std::string_view name,
                                    std::string key, std::optional<std::string_view> value,
                                    int flags) {
  if (readonly_p(entry) && !(flags & ASS_FORCE)) {
    err_readonly(std::string(name).c_str());
    return entry;
  }
  if (noassign_p(entry)) return entry;
  return bind_assoc_var_internal(entry, ensure_assoc(entry), std::move(key), value, flags);
}

shell_variable *assign_array_element(std::string_view name, std::optional<std::string_view> value,
                                     int flags, array_eltstate *estatep) {
  int vflags = ((flags & ASS_NOEXPAND) ? AV_NOEXPAND : 0) | ((flags & ASS_ONEWORD) ? AV_ONEWORD : 0);
  std::size_t si = 0, sublen = 0;
  std::optional<std::string> vname = array_variable_name(name, vflags, &si, &sublen);
  if (!vname) return nullptr;
  shell_variable *entry = find_variable(*vname);
  bool isassoc = entry && assoc_p(entry);
  std::string_view sub = name.substr(si, sublen > 0 ? sublen - 1 : 0);

  if (((!isassoc || !(flags & (ASS_NOEXPAND | ASS_ALLOWALLSUB))) && all_element_subscript(sub)) ||
      sublen <= 1 || si + sublen != name.size()) {
    err_badarraysub(std::string(name).c_str());
    return nullptr;
  }

  if (isassoc) {
    std::string akey = (flags & ASS_NOEXPAND) ? std::string(sub) : expand_subscript_string(sub, 0);
    if (akey.empty()) {
      err_badarraysub(std::string(name).c_str());
      return nullptr;
    }
    std::string keycopy = estatep ? akey : std::string();
    entry = bind_assoc_variable(entry, *vname, std::move(akey), value, flags);
    if (estatep && entry) {
      estatep->type = 2;
      estatep->key = keycopy;
      estatep->value = assoc_reference(assoc_cell(entry), keycopy);
    }
    return entry;
  }

  std::int64_t ind = array_expand_index(entry, sub, sublen, 0);
  if (entry && ind < 0) ind = from_end(ind, array_p(entry) ? max_index_of(entry) : 0);
  if (ind < 0) {
    err_badarraysub(std::string(name).c_str());
    return nullptr;
  }
  entry = bind_array_variable(*vname, ind, value, flags);
  if (estatep && entry) {
    estatep->type = 1;
    estatep->ind = ind;
    estatep->value = array_reference(array_cell(entry), ind);
  }
  return entry;
}

shell_variable *find_or_make_array_variable(std::string_view name, int flags) {
  shell_variable *var = find_variable(name);
  if (!var) {
    var = find_variable_last_nameref(name, 1);
    if (var && nameref_p(var) && invisible_p(var)) {
      internal_warning("%s: removing nameref attribute", std::string(name).c_str());
      vunsetattr(var, att_nameref);
    }
    if (var && nameref_p(var)) {
      std::string target = nameref_cell(var) ? *nameref_cell(var) : std::string();
      if (!valid_nameref_value(target, 2)) {
        sh_invalidid(target.c_str());
        return nullptr;
      }
      var = (flags & FA_ASSOC) ? make_new_assoc_variable(target) : make_new_array_variable(target);
    }
  }
  if (!var)
    return (flags & FA_ASSOC) ? make_new_assoc_variable(name) : make_new_array_variable(name);
  if ((flags & FA_CHECKRO) && (readonly_p(var) || noassign_p(var))) {
    if (readonly_p(var)) err_readonly(std::string(name).c_str());
    return nullptr;
  }
  if ((flags & FA_ASSOC) && array_p(var)) {
    last_command_exit_value = 1;
    report_error("%s: cannot convert indexed to associative array", std::string(name).c_str());
    return nullptr;
  }
  if (flags & FA_ASSOC) return assoc_p(var) ? var : convert_var_to_assoc(var);
  if (!array_p(var) && !assoc_p(var)) return convert_var_to_array(var);
  return var;
}

shell_variable *assign_array_from_string(std::string_view name, std::string_view text, int flags) {
  int vflags = FA_CHECKRO | ((flags & ASS_MKASSOC) ? FA_ASSOC : 0);
  shell_variable *var = find_or_make_array_variable(name, vflags);
  if (!var) return nullptr;
  return assign_array_var_from_string(var, text, flags);
}

shell_variable *assign_array_var_from_string(shell_variable *var, std::string_view text,
                                             int flags) {
  if (!var) return nullptr;
  word_list *nlist = expand_compound_array_assignment(var, text, flags);
  assign_compound_array_list(var, nlist, flags);
  dispose_words(nlist);
  vunsetattr(var, att_invisible);
  return var;
}

namespace {

// A list body that the parser would read as one plain word: letters,
// digits and a little punctuation, with '$' only before a name.  Such a
// body (`a+=($i)`) is made into its word without running the parser.
bool one_simple_list_word(std::string_view v) {
  if (v.empty()) return false;
  for (std::size_t i = 0; i < v.size(); i++) {
    char c = v[i];
    auto letter = [](char x) { return (x >= 'a' && x <= 'z') || (x >= 'A' && x <= 'Z') || x == '_'; };
    if (letter(c) || (c >= '0' && c <= '9') || c == '.' || c == ',' || c == ':' || c == '/' ||
        c == '%' || c == '+' || c == '-')
      continue;
    if (c == '$' && i + 1 < v.size() && letter(v[i + 1])) continue;
    return false;
  }
  return true;
}

word_desc *make_list_word(std::string_view v) {
  word_desc *w = alloc_word_desc();
  w->word = std::string(v);
  w->flags = v.find('$') != std::string_view::npos ? W_HASDOLLAR : 0;
  return w;
}

}  // namespace

word_list *expand_compound_array_assignment(shell_variable *var, std::string_view value,
                                            int) {
  std::string val;
  if (!value.empty() && value[0] == '(') {
    std::size_t ni = 1;
    std::optional<std::string> inner = extract_array_assignment_list(value, ni);
    if (!inner) return nullptr;
    val = std::move(*inner);
  } else {
    val = std::string(value);
  }
  word_list *list = one_simple_list_word(val) ? make_word_list(make_list_word(val), nullptr)
                                               : parse_string_to_word_list(val.c_str(), 1, "array assign");
  for (word_list *l = list; l; l = l->next)
    if (l->word && !(l->word->flags & W_QUOTED)) remove_quoted_escapes(l->word->word);

  // Associative keys and values are expanded while they are assigned.
  if (var && assoc_p(var)) return list;

  if (!list) return nullptr;
  quote_array_assignment_chars(list);
  word_list *nlist = expand_words_no_vars(list);
  dispose_words(list);
  return nlist;
}

int kvpair_assignment_p(const word_list *l) {
  return l && !(l->word->flags & W_ASSIGNMENT) && (l->word->word.empty() || l->word->word[0] != '[');
}

void assign_compound_array_list(shell_variable *var, word_list *nlist, int flags) {
  if (!var) return;
  indexed_array *a = array_p(var) ? ensure_array(var) : nullptr;
  assoc_array *h = assoc_p(var) ? ensure_assoc(var) : nullptr;
  std::unique_ptr<assoc_array> newtable;
  assoc_array *nhash = h;
  std::int64_t last_ind = 0;

  bool at_end = false;  // no index is left after the last one used
  if (a && (flags & ASS_APPEND)) {
    last_ind = a->max_index;
    at_end = !next_index(last_ind);
  } else if (h) {
    if (!(flags & ASS_APPEND)) {
      newtable = assoc_create(h->nbuckets);
      nhash = newtable.get();
    }
  } else if (a) {
    array_flush(a);
  }

  int iflags = flags & ~ASS_APPEND;
  auto install_new_table = [&]() {
    if (newtable && assoc_p(var)) var_setassoc(var, std::move(newtable));
  };

  if (h && kvpair_assignment_p(nlist)) {
    assign_assoc_from_kvlist(var, nlist, nhash, iflags);
    install_new_table();
    return;
  }

  for (word_list *l = nlist; l; l = l->next) {
    const std::string &w = l->word->word;
    std::string val;
    std::string akey;
    std::int64_t ind = last_ind;

    if ((l->word->flags & W_ASSIGNMENT) && !w.empty() && w[0] == '[') {
      std::size_t len = skipsubscript(w, 0, 0);
      bool closed = len < w.size() && w[len] == ']';
      bool eq = closed && w.compare(len + 1, 1, "=") == 0;
      bool pluseq = closed && w.compare(len + 1, 2, "+=") == 0;
      if (!eq && !pluseq) {
        if (assoc_p(var)) {
          err_badarraysub(w.c_str());
          continue;
        }
        if (at_end) {
          err_badarraysub(w.c_str());
          continue;
        }
        std::optional<std::string> nval = make_variable_value(var, w, flags);
        if (var->assign_hook)
          var->assign_hook(var, nval ? std::optional<std::string_view>(*nval) : std::nullopt,
                           last_ind, "");
        else
          array_insert(ensure_array(var), last_ind, nval ? *nval : std::string());
        at_end = !next_index(last_ind);
        continue;
      }
      if (len == 1) {
        err_badarraysub(w.c_str());
        continue;
      }
      std::string_view sub = std::string_view(w).substr(1, len - 1);
      if (all_element_subscript(sub) && array_p(var)) {
        last_command_exit_value = 1;
        report_error("%s: cannot assign to non-numeric index", w.c_str());
        continue;
      }
      if (array_p(var)) {
        ind = array_expand_index(var, std::string_view(w).substr(1), len, 0);
        if (ind < 0) ind = from_end(ind, max_index_of(var));
        if (ind < 0) {
          err_badarraysub(w.c_str());
          continue;
        }
        last_ind = ind;
        at_end = false;
      } else if (assoc_p(var)) {
        akey = expand_subscript_string(sub, 0);
        if (akey.empty()) {
          err_badarraysub(w.c_str());
          continue;
        }
      }
      if (pluseq) {
        iflags |= ASS_APPEND;
        val = w.substr(len + 3);
      } else {
        iflags &= ~ASS_APPEND;
        val = w.substr(len + 2);
      }
    } else if (assoc_p(var)) {
      last_command_exit_value = 1;
      report_error("%s: %s: must use subscript when assigning associative array",
                   var->name.c_str(), w.c_str());
      continue;
    } else {
      ind = last_ind;
      val = w;
    }
    if (at_end && !assoc_p(var)) {
      // No index is left after the largest one: this word is skipped, the
      // rest of the list (words with their own subscripts) still goes in.
      err_badarraysub(w.c_str());
      continue;
    }

    if (assoc_p(var)) val = expand_subscript_string(val, 0);
    std::string savecmd;
    bool hide = integer_p(var);
    if (hide) {
      savecmd = std::move(this_command_name);
      this_command_name.clear();
    }
    if (assoc_p(var))
      bind_assoc_var_internal(var, nhash, std::move(akey), val, iflags);
    else
      bind_array_var_internal(var, ind, "", val, iflags);
    last_ind = ind;
    at_end = !next_index(last_ind);
    if (hide) this_command_name = std::move(savecmd);
  }
  install_new_table();
}

shell_variable *assign_array_var_from_word_list(shell_variable *var, const word_list *words,
                                                int flags) {
  indexed_array *a = ensure_array(var);
  std::int64_t i = 0;
  if ((flags & ASS_APPEND) && a->max_index >= 0) {
    i = a->max_index;
    if (!next_index(i)) {
      err_badarraysub(var->name.c_str());
      return var;
    }
  }
  for (const word_list *l = words; l; l = l->next) {
    bind_array_var_internal(var, i, "", l->word->word, flags & ~ASS_APPEND);
    if (!next_index(i)) break;
  }
  vunsetattr(var, att_invisible);
  return var;
}

void quote_compound_array_list(word_list *list, int) {
  for (word_list *l = list; l; l = l->next) {
    if (!l->word || l->word->word.empty()) continue;
    std::string &w = l->word->word;
    if (!(l->word->flags & W_ASSIGNMENT))
      w = sh_single_quote(w.find(CTLESC) != std::string::npos ? quote_escapes(w) : w);
    else
      w = quote_compound_array_word(w);
  }
}

std::string expand_and_quote_kvpair_word(std::string_view w) {
  return sh_single_quote(expand_subscript_string(w, 0));
}

std::string expand_and_quote_assoc_word(std::string_view w, int) {
  if (w.empty() || w[0] != '[') return sh_single_quote(w);
  std::size_t ind = skipsubscript(w, 0, 0);
  if (ind >= w.size() || w[ind] != ']') return sh_single_quote(w);
  std::string key = expand_subscript_string(w.substr(1, ind - 1), 0);
  std::size_t vstart;
  std::string op;
  if (w.substr(ind + 1, 2) == "+=") {
    op = "+=";
    vstart = ind + 3;
  } else if (w.substr(ind + 1, 1) == "=") {
    op = "=";
    vstart = ind + 2;
  } else {
    return sh_single_quote(w);
  }
  std::string value = expand_subscript_string(w.substr(vstart), 0);
  return "[" + sh_single_quote(key) + "]" + op + sh_single_quote(value);
}

// ---------------------------------------------------------------- unsetting

int unbind_array_element(shell_variable *var, std::string_view sub, int flags) {
  if (all_element_subscript(sub)) {
    if (array_p(var) || assoc_p(var)) {
      if (flags & VA_ALLSUBS) {
        std::string n = var->name;
        unbind_variable(n);
        return 0;
      }
    } else {
      return -2;
    }
  }
  if (assoc_p(var)) {
    std::string akey = (flags & VA_NOEXPAND) ? std::string(sub) : expand_subscript_string(sub, 0);
    if (akey.empty()) {
      builtin_error("[%s]: %s", std::string(sub).c_str(), vesk_badsub_errmsg);
      return -1;
    }
    assoc_remove(assoc_cell(var), akey);
    return 0;
  }
  if (array_p(var)) {
    if (all_element_subscript(sub)) {
      if (shell_compatibility_level < 52) {
        std::string n = var->name;
        unbind_variable(n);
      } else {
        array_flush(array_cell(var));
      }
      return 0;
    }
    std::int64_t ind = array_expand_index(var, sub, sub.size() + 1, 0);
    if (ind < 0) ind = from_end(ind, max_index_of(var));
    if (ind < 0) {
      builtin_error("[%s]: %s", std::string(sub).c_str(), vesk_badsub_errmsg);
      return -1;
    }
    array_remove(array_cell(var), ind);
    return 0;
  }
  std::int64_t ind = array_expand_index(var, sub, sub.size() + 1, 0);
  if (ind == 0) {
    std::string n = var->name;
    unbind_variable(n);
    return 0;
  }
  return -2;
}

// ---------------------------------------------------------------- conversion

shell_variable *convert_var_to_array(shell_variable *var) {
  std::optional<std::string> oldval = copy_of(value_cell(var));
  auto arr = array_create();
  if (oldval) array_insert(arr.get(), 0, *oldval);
  var_setarray(var, std::move(arr));
  var->get_hook = nullptr;
  var->assign_hook = nullptr;
  if (exported_p(var)) array_needs_making = 1;
  vsetattr(var, att_array);
  if (oldval) vunsetattr(var, att_invisible);
  vunsetattr(var, att_assoc | att_nameref);
  return var;
}

shell_variable *convert_var_to_assoc(shell_variable *var) {
  std::optional<std::string> oldval = copy_of(value_cell(var));
  auto h = assoc_create();
  if (oldval) assoc_insert(h.get(), "0", *oldval);
  var_setassoc(var, std::move(h));
  var->get_hook = nullptr;
  var->assign_hook = nullptr;
  if (exported_p(var)) array_needs_making = 1;
  vsetattr(var, att_assoc);
  if (oldval) vunsetattr(var, att_invisible);
  vunsetattr(var, att_array | att_nameref);
  return var;
}

// ---------------------------------------------------------------- printing

void print_array_assignment(shell_variable *var, int quoted) {
  std::optional<std::string> v = array_to_assign(array_cell(var), quoted);
  std::printf("%s=%s\n", var->name.c_str(), v ? v->c_str() : (quoted ? "'()'" : "()"));
}

void print_assoc_assignment(shell_variable *var, int quoted) {
  std::optional<std::string> v = assoc_to_assign(assoc_cell(var), quoted);
  std::printf("%s=%s\n", var->name.c_str(), v ? v->c_str() : (quoted ? "'()'" : "()"));
}
