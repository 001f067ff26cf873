// Secrets for velmora-sign: from an environment variable, else from a prompt without echo when
// standard input is a terminal. Never from the command line.
#pragma once

#include <string>

// The value of `env_name` when it is set (also when empty); else, on a terminal, what the user
// types after `prompt` (shown on stderr, echo off); else "".
std::string read_secret(const char* env_name, const std::string& prompt);

// Overwrites the text's bytes before it goes away.
void wipe_secret(std::string& secret);
