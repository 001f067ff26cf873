// The argument parser of every subcommand (CLI11), speaking Montenegrin in its help, and the
// rule for unusable arguments: the usage text on stderr and exit status 2.
#pragma once

#include <CLI/CLI.hpp>
#include <filesystem>
#include <optional>
#include <string>

#include "commands.h"

// A parser for one subcommand: "velmora-sign NAME", Montenegrin labels and "-h, --help". Options
// given twice are refused (parse_command).
class Command : public CLI::App {
 public:
  Command(const std::string& name, const std::string& description);
};

// Parses `args` (the arguments after the subcommand's name). Absent when they are usable;
// else the exit status to return: 0 after the help was printed on stdout, 2 after the usage
// text was printed on stderr (unknown or repeated option, missing value, extra argument).
std::optional<int> parse_command(CLI::App& app, const Args& args);

// A flag that may be given at most once: counted, and more than one makes the arguments
// unusable (see parse_command).
CLI::Option* add_single_flag(CLI::App& app, const std::string& name, int& count,
                             const std::string& description);

// The file system path of a UTF-8 argument (never read through the ANSI code page).
std::filesystem::path path_from_utf8(const std::string& text);

// Where each input's copy goes in a series: in `out_dir` (when given) or beside the input,
// under the input's name, with `suffix` before the extension when given.
std::string output_for(const std::string& input, const std::string& out_dir,
                       const std::string& suffix);
