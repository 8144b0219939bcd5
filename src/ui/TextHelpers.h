#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>

namespace rovanta {

// A date stamp (YYYYMMDD, as a number or text) as "YYYY-MM-DD". Not validated: pieces beyond the end of
// the text come out empty (0 gives "0--", 2014 gives "2014--").
QString StampToDateText(const QVariant& stamp);

// A new question id: the sum of four whole draws from [0, 10^10), so 0 up to below 4 * 10^10.
double RandomId();

// Writes `lines` to `path` (created or emptied; relative to the current directory), each followed by
// CR LF, in the system's 8-bit encoding with no header. Stops at the first line that is empty once
// blanks are trimmed. Returns false, with the reason in `error`, when the file cannot be written.
bool WriteLinesFile(const QStringList& lines, const QString& path, QString* error = nullptr);

// How many characters a text holds as a user counts them: a letter outside the basic plane is one.
qsizetype CharacterCount(const QString& text);

// The specialities offered in the answer editor and the ask form, in the order they are listed.
QStringList SpecialityNames();

} // namespace rovanta
