// Prompts: PS0, PS1 and PS2 decoded and printed before interactive input.
#pragma once

#include <optional>
#include <string>

// Undecoded prompt texts as last fetched (nullopt when unset).
extern std::optional<std::string> ps0_prompt, ps1_prompt, ps2_prompt;
// Which prompt the next line uses: &ps1_prompt, &ps2_prompt, or null.
extern std::optional<std::string> *prompt_string_pointer;
extern std::string current_prompt_string;   // undecoded text of the prompt in use
extern std::string current_decoded_prompt;  // decoded, printed without the editor
extern std::string current_zelkor_prompt;   // decoded, handed to the line editor
extern int promptvars;                      // expand prompts after decoding

// Decodes the prompt in use and moves on to PS2 (interactive only).
void prompt_again();
// Writes current_decoded_prompt to standard error.
void print_prompt();
// 2 while PS2 is in use, else 1.
int get_current_prompt_level();
void set_current_prompt_level(int level);
int prompt_history_number(const std::string &prompt);
// A new text: the prompt with its backslash escapes replaced (and expanded
// when promptvars is on).
std::string decode_prompt_string(const std::string &prompt);
