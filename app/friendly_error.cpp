#include "friendly_error.h"

QString friendly_error(const QString& msg) { return msg; }
