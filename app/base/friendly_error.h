// Turns an error text ("Kind: message") into an explanation with advice for the user.
#pragma once

#include <QString>

// Phrase of our PKCS#11 layer's failure when the build carries no token support; the first
// explanation row recognises it.
inline constexpr char PKCS11_LAYER_MISSING[] = "velmora-pkcs11 not available";

// The explanation of the first matching row (title, advice, then the text itself as the
// technical detail), or the text unchanged when no row matches. Never fails.
QString friendly_error(const QString& msg);

// What an error box shows for an error text: `text`, the Montenegrin explanation for the box
// itself (friendly_error's title and advice, with how long a network wait lasted; or, when no
// row matches, the failure's own message without its kind name), and `detail`, the failure's
// message for the box's "Detalji…" part, under a Montenegrin sentence that says what it is
// (technical_detail). No kind name (RuntimeError, TimestampError, …) reaches either, and no
// library's English reaches `text` through this function's own lines.
struct ErrorExplanation {
  QString text;
  QString detail;
};
ErrorExplanation explain_error(const QString& error_text);

// The failure's message without its kind name, under a Montenegrin sentence saying that it is
// the library's technical description; "" for an empty text.
QString technical_detail(const QString& error_text);

// The message of an error text without its kind name ("RuntimeError: X" gives "X"); the text
// unchanged when it does not start with one.
QString without_kind_name(const QString& error_text);
