// Turns an error text ("Kind: message") into an explanation with advice for the user.
#pragma once

#include <QString>

// Phrase of our PKCS#11 layer's failure when the build carries no token support; the first
// explanation row recognises it.
inline constexpr char PKCS11_LAYER_MISSING[] = "velmora-pkcs11 not available";

// The explanation of the first matching row (title, advice, then the text itself as the
// technical detail), or the text unchanged when no row matches. Never fails.
QString friendly_error(const QString& msg);
