// Secrets for velmora-sign: from an environment variable, else from a prompt without echo when
// standard input is a terminal. Never from the command line.
#pragma once

#include <optional>
#include <string>

// The value of `env_name` when it is set (also when empty), taken out of the environment: its
// bytes there are overwritten and the variable is removed. Absent when unset.
std::optional<std::string> take_env_secret(const char* env_name);

// On a terminal, what the user types after `prompt` (shown on stderr, echo off; Ctrl-C gives
// the terminal its echo back before the program ends); else "".
std::string prompt_secret(const std::string& prompt);

// take_env_secret(env_name), else prompt_secret(prompt).
std::string read_secret(const char* env_name, const std::string& prompt);

// Overwrites the text's bytes before it goes away.
void wipe_secret(std::string& secret);
