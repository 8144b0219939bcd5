#pragma once

#include <QString>

namespace rovanta {

// The program's log for a support desk: each connection attempt and each failed statement, with a
// time, in a file that rotates by size. It never holds a password, a hash, or anything a member typed:
// statements are logged by their text, which carries no values, and quoted parts of the server's
// messages (where a server repeats a value) are blanked out.
namespace Log {

// Starts writing to `path` (its folder is made when missing); "" stops logging. A file that reaches
// `maxBytes` moves to path.1 (path.1 to path.2, and so on up to `keep` old files).
void open(const QString& path, qint64 maxBytes = 1024 * 1024, int keep = 3);
void close();
QString path();

// More detail: every statement's text and time, not only the failed ones.
void setDebug(bool on);
bool debug();

// One line, with the time in front.
void write(const QString& line);

// Where the log goes by default: rovanta/rovanta.log in the platform's state folder
// ($XDG_STATE_HOME, or ~/.local/state, on Linux).
QString defaultPath();

// A server's message with every quoted part replaced by '…'.
QString withoutQuotedParts(const QString& text);

} // namespace Log

} // namespace rovanta
