// Prompts: fetching PS0/PS1/PS2, decoding their backslash escapes, printing.
#include "core/prompt.h"

#include <sys/types.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <ctime>

#include "core/dispose_cmd.h"
#include "core/eval.h"
#include "core/general.h"
#include "core/input.h"
#include "core/lexer.h"
#include "core/quoting_bytes.h"
#include "core/shell.h"
#include "core/support/quote.h"
#include "core/support/strings.h"
#include "exec/execute_cmd.h"
#include "exec/jobs.h"
#include "expand/comsub.h"
#include "expand/quote.h"
#include "expand/specialvars.h"
#include "expand/subst.h"
#include "expand/variables.h"
#include "editing/histpolicy.h"

// Turns the prompt variables into the text shown before a line of input. prompt_again fetches PS0,
// PS1 and PS2, decodes the one prompt_string_pointer selects, stores the result for the line
// editor or for print_prompt, and then moves the pointer on to PS2. Decoding has two passes: the
// backslash escapes are replaced first, and the result then goes through word expansion when
// promptvars or posix mode asks for it, or else only loses its quoting bytes. The fetched copies
// also serve as identities, since history and command numbers depend on which prompt text is being
// decoded.
std::optional<std::string> ps0_prompt, ps1_prompt, ps2_prompt;
std::optional<std::string> *prompt_string_pointer = nullptr;
std::string current_prompt_string;
std::string current_decoded_prompt;
std::string current_zelkor_prompt;
int promptvars = 1;

namespace {
constexpr const char *dist_version = "5.2";
constexpr int patch_level = 0;

// Copies the value, so a fetched prompt stays the same when the variable changes later. A null
// result becomes nullopt, which is different from an empty prompt.
std::optional<std::string> fetch(const char *name) {
  const std::string *v = get_string_value(name);
  return v ? std::optional<std::string>(*v) : std::nullopt;
}
}  // namespace

void prompt_again() {
  if (!interactive || parser_expanding_alias()) return;
  ps1_prompt = fetch("PS1");
  ps2_prompt = fetch("PS2");
  ps0_prompt = fetch("PS0");
  // No prompt has been chosen yet, so the first one is PS1.
  if (!prompt_string_pointer) prompt_string_pointer = &ps1_prompt;
  std::string temp_prompt;
  if (*prompt_string_pointer) temp_prompt = decode_prompt_string(**prompt_string_pointer);
  current_prompt_string = *prompt_string_pointer ? **prompt_string_pointer : std::string();
  // Further lines count as continuation lines until the pointer is set back to PS1, for instance
  // by set_current_prompt_level(1).
  prompt_string_pointer = &ps2_prompt;
  if (!no_line_editing)
    current_zelkor_prompt = std::move(temp_prompt);
  else
    current_decoded_prompt = std::move(temp_prompt);
}

void print_prompt() {
  std::fputs(current_decoded_prompt.c_str(), stderr);
  std::fflush(stderr);
}

int get_current_prompt_level() { return prompt_string_pointer == &ps2_prompt ? 2 : 1; }

void set_current_prompt_level(int x) {
  prompt_string_pointer = x == 2 ? &ps2_prompt : &ps1_prompt;
  current_prompt_string = *prompt_string_pointer ? **prompt_string_pointer : std::string();
}

// With a history number of 42, PS1 shows 42. PS2 shows 41 when command_oriented_history is on and
// 42 when it is off, and a text that equals neither shows 41. At 1 there is no earlier number to
// step back to.
int prompt_history_number(const std::string &pmt) {
  int ret = history_number();
  if (ret == 1) return ret;
  if (ps1_prompt && pmt == *ps1_prompt) return ret;
  if (ps2_prompt && pmt == *ps2_prompt) return command_oriented_history ? ret - 1 : ret;
  return ret - 1;
}

static std::string time_text(const char *format) {
  // The time zone is refreshed first so that localtime uses the shell's TZ. If localtime fails or
  // the text does not fit in the buffer, n is 0 and the result is empty.
  sv_tz("TZ");
  std::time_t now = std::time(nullptr);
  struct tm *tm = std::localtime(&now);
  char buf[128];
  std::size_t n = tm ? std::strftime(buf, sizeof buf, format, tm) : 0;
  return std::string(buf, n);
}

static std::string current_directory_text() {
  const std::string *pwd = get_string_value("PWD");
  // An overlong PWD falls through to getcwd, and "." is the answer when that fails too.
  if (pwd && pwd->size() <= 1023) return *pwd;
  char buf[PATH_MAX];
  if (getcwd(buf, sizeof buf)) return buf;
  return ".";
}

std::string decode_prompt_string(const std::string &prompt) {
  std::string result;
  const bool expand_after = promptvars || posixly_correct;
  const std::size_t n = prompt.size();
  for (std::size_t i = 0; i < n; i++) {
    char c = prompt[i];
    if (posixly_correct && c == '!') {
      if (i + 1 < n && prompt[i + 1] == '!') {
        result += '!';
        i++;
      } else {
        result += std::to_string(prompt_history_number(prompt));
      }
      continue;
    }
    if (c != '\\') {
      // A quoting byte that belongs to the prompt itself gets a CTLESC before it, so that quote
      // removal keeps it as an ordinary character.
      if (c == CTLESC || c == CTLNUL) result += CTLESC;
      result += c;
      continue;
    }
    if (i + 1 >= n) {
      result += '\\';
      break;
    }
    c = prompt[++i];
    std::string temp;
    bool safe_for_dq = false;  // needs quoting for double quotes when expanded after
    switch (c) {
      case '0': case '1': case '2': case '3': case '4': case '5': case '6': case '7': {
        int value = 0, digits = 0;
        std::size_t j = i;
        while (j < n && digits < 3 && prompt[j] >= '0' && prompt[j] <= '7') {
          value = value * 8 + (prompt[j] - '0');
          j++;
          digits++;
        }
        // Three octal digits reach 511, so \400 (256) does not fit in a byte. The backslash is
        // kept, and after i-- the loop's increment lands on the first digit again, which leaves
        // the text \400.
        if (value > 255) {
          result += '\\';
          i--;  // the digits stay as text
          continue;
        }
        if (value == CTLESC || value == CTLNUL) result += CTLESC;
        result += static_cast<char>(value);
        i = j - 1;
        continue;
      }
      case 'a': temp = "\a"; break;
      case 'e': temp = "\033"; break;
      case 'r': temp = "\r"; break;
      case 'n': temp = no_line_editing ? "\n" : "\r\n"; break;
      case 'd': temp = time_text("%a %b %d"); break;
      case 't': temp = time_text("%H:%M:%S"); break;
      case 'T': temp = time_text("%I:%M:%S"); break;
      case '@': temp = time_text("%I:%M %p"); break;
      case 'A': temp = time_text("%H:%M"); break;
      case 'D': {
        // \D{%H} passes %H to strftime and \D{} uses %X. Without a closing brace the rest of the
        // prompt is the format, and i then moves to the last character so that the loop ends.
        if (i + 1 < n && prompt[i + 1] == '{') {
          std::size_t close = prompt.find('}', i + 2);
          std::string format = prompt.substr(i + 2, close == std::string::npos ? std::string::npos : close - (i + 2));
          if (format.empty()) format = "%X";
          // A time zone refresh happens in time_text.
          temp = time_text(format.c_str());
          i = close == std::string::npos ? n - 1 : close;
          safe_for_dq = true;
        } else {
          temp = "\\D";
        }
        break;
      }
      case 's':
        temp = sh_strvis(base_pathname(shell_name));
        safe_for_dq = true;
        break;
      case 'v': temp = dist_version; break;
      case 'V': temp = std::string(dist_version) + "." + std::to_string(patch_level); break;
      case 'w':
      case 'W': {
        std::string dir = current_directory_text();
        const std::string *home = get_string_value("HOME");
        // For \W, /usr/lib becomes lib, while / and // stay whole. A directory equal to HOME takes
        // the same path as \w.
        if (c == 'W' && !(home && dir == *home)) {
          if (dir != "/" && dir != "//") {
            std::size_t slash = dir.rfind('/');
            if (slash != std::string::npos) dir = dir.substr(slash + 1);
          }
        } else {
          dir = polite_directory_format(dir);
        }
        dir = trim_pathname(dir, 1023);
        temp = sh_strvis(dir);
        safe_for_dq = true;
        break;
      }
      case 'u':
        if (!current_user.known) get_current_user_info();
        temp = current_user.user_name;
        break;
      case 'h':
      case 'H': {
        temp = current_host_name;
        if (c == 'h') {
          std::size_t dot = temp.find('.');
          if (dot != std::string::npos) temp.resize(dot);
        }
        safe_for_dq = true;
        break;
      }
      case '#': {
        int num = current_command_number;
        // The number is used as it stands only for one of the three fetched prompts; any other
        // text gets the one before it.
        bool ps = (ps0_prompt && prompt == *ps0_prompt) || (ps1_prompt && prompt == *ps1_prompt) ||
                  (ps2_prompt && prompt == *ps2_prompt);
        temp = std::to_string(ps ? num : num - 1);
        break;
      }
      case '!': temp = std::to_string(prompt_history_number(prompt)); break;
      case '$':
        // The backslash keeps the dollar sign literal during the expansion below.
        temp = geteuid() == 0 ? "#" : (expand_after ? "\\$" : "$");
        break;
      case 'j': temp = std::to_string(count_all_jobs()); break;
      case 'l': {
        const char *t = ttyname(0);
        if (t) {
          const char *b = std::strrchr(t, '/');
          temp = b ? b + 1 : t;
        } else {
          temp = "tty";
        }
        break;
      }
      case '\\': temp = "\\"; break;
      case '[':
      case ']':
        // The opening mark has the same value as CTLESC, so the marks are quoted to survive quote
        // removal. Without the editor both escapes produce nothing.
        if (!no_line_editing) {
          temp.push_back(CTLESC);
          temp.push_back(c == '[' ? '\001' : '\002');
        }
        break;
      default:
        temp = std::string("\\") + c;
        break;
    }
    // Flagged text is quoted so that, for example, a directory called $x is shown by that name
    // instead of being expanded.
    if (safe_for_dq && expand_after)
      result += sh_backslash_quote_for_double_quotes(temp);
    else
      result += temp;
  }

  // Expansion runs with an empty delimiter stack and keeps $? and the
  // substitution pid as they were.
  if (expand_after) {
    int saved_status = last_command_exit_value;
    pid_t saved_pid = last_command_subst_pid;
    std::string saved_dstack;
    saved_dstack.swap(dstack);
    word_list *list = expand_prompt_string(result, 1, 0);
    dstack.swap(saved_dstack);
    last_command_exit_value = saved_status;
    last_command_subst_pid = saved_pid;
    std::string joined = string_list(list).value_or(std::string());
    dispose_words(list);
    return joined;
  }
  return dequote_string(result);
}
