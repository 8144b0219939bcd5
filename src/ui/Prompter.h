#pragma once

#include <QString>

class QDialog;
class QPrinter;
class QWidget;

namespace rovanta {

// The one seam through which windows show message boxes, ask for text, open modal child windows and
// end the program. Production shows real boxes; tests script the answers and record every message.
class Prompter
{
public:
    virtual ~Prompter() = default;

    // A message box with one text and an OK button.
    virtual void message(QWidget* parent, const QString& text) = 0;

    // An input box with `prompt`, an empty answer field, OK and Cancel; Cancel gives "".
    virtual QString askText(QWidget* parent, const QString& prompt) = 0;

    // Runs `window` modally over its parent until it closes and returns its result code.
    // The caller keeps ownership of the window.
    virtual int openModal(QDialog* window) = 0;

    // A save-file box with `caption`, starting at `suggestedName`, offering the files `filter` names
    // ("PDF files (*.pdf)"); "" when cancelled.
    virtual QString askSaveFile(QWidget* parent, const QString& caption, const QString& suggestedName,
                                const QString& filter)
    {
        (void)parent;
        (void)caption;
        (void)suggestedName;
        (void)filter;
        return {};
    }

    // The system's print dialog for `printer`; true when the user chose to print (the printer then set
    // as chosen).
    virtual bool askPrinter(QWidget* parent, QPrinter* printer)
    {
        (void)parent;
        (void)printer;
        return false;
    }

    // Ends the program at once, every window closed. In production it does not come back to the
    // caller in any way that matters: callers return straight after it.
    virtual void exitProgram(int code) = 0;
};

} // namespace rovanta
