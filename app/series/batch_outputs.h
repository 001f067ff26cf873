// Where the signed copies of a series go: beside each original as "…_potpisan.pdf", or under
// the original's name in one folder. An existing file is never written over: the name gets
// " (2)", " (3)"… before its extension, and two documents of the series never share a name.
#pragma once

#include <QString>
#include <QStringList>

// "ugovor.pdf" -> "ugovor_potpisan.pdf" in the same folder (as the single signing proposes).
QString signed_copy_beside(const QString& input);

// One output per input, in order: beside each input (folder empty) or in `folder`, with the
// first free name of "name.pdf", "name (2).pdf", "name (3).pdf"…
QStringList batch_output_paths(const QStringList& inputs, const QString& folder);
