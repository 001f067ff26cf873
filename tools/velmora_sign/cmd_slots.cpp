#include "commands.h"

int cmd_slots(const Args&) { return usage(); }
int cmd_certs(const Args&) { return usage(); }
