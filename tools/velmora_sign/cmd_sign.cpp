#include "commands.h"

int cmd_sign(const Args&) { return usage(); }
