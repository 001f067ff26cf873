// The command line and the console in UTF-8 on every platform: on Windows the arguments are
// taken from the wide command line (argv holds them in the ANSI code page, which has no room
// for every letter of a file name) and the console is switched to UTF-8 for our texts.
#pragma once

#include <string>
#include <vector>

// The program's arguments (argv[0] included) as UTF-8; also sets the console up for UTF-8.
std::vector<std::string> utf8_arguments(int argc, char** argv);
