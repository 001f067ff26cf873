// Turns an error text ("Kind: message") into an explanation with advice for the user.
#pragma once

#include <QString>

QString friendly_error(const QString& msg);
