// Subcommands of velmora-sign. Each maps its arguments onto the core's records and functions.
// Exit status: 0 success, 1 failure ("Kind: message" on stderr), 2 unusable arguments.
#pragma once

#include <string>
#include <vector>

using Args = std::vector<std::string>;  // the arguments after the subcommand's name

int cmd_slots(const Args& args);
int cmd_certs(const Args& args);
int cmd_sign(const Args& args);
int cmd_verify(const Args& args);
int cmd_extend(const Args& args);

// Prints the usage text to stderr and returns 2.
int usage();
