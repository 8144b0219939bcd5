#pragma once

#include <QString>

class QFont;
class QPlainTextEdit;
class QWidget;

namespace rovanta {

// A multi-line text box with a vertical scroll bar, named for the behaviour that uses it.
QPlainTextEdit* MakeTextBox(QWidget* parent, const QString& name, const QFont& font);

// A box's text with its line breaks as CR LF, the way stored texts carry them, and the reverse: stored
// text shown with each CR LF as one line break.
QString BoxText(const QPlainTextEdit* box);
void SetBoxText(QPlainTextEdit* box, const QString& text);

} // namespace rovanta
