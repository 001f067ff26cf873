#include "commands.h"

int cmd_verify(const Args&) { return usage(); }
