#pragma once

#include "ui/Prompter.h"

namespace rovanta {

// The prompt seam on the real desktop: message and input boxes titled with the program's name, child
// windows run application-modal.
class WidgetPrompter : public Prompter
{
public:
    void message(QWidget* parent, const QString& text) override;
    QString askText(QWidget* parent, const QString& prompt) override;
    int openModal(QDialog* window) override;
    QString askSaveFile(QWidget* parent, const QString& caption, const QString& suggestedName,
                        const QString& filter) override;
    bool askPrinter(QWidget* parent, QPrinter* printer) override;
    void exitProgram(int code) override;
};

} // namespace rovanta
