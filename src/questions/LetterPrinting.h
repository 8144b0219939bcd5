#pragma once

#include <QString>

class QWidget;

namespace rovanta {

class Prompter;
struct AnswerLetter;

// Printing, with the print dialog, is a module the program loads when a letter is first printed, so that
// the print support library is not loaded at every start (questions/PrintModule.cpp).
enum class PrintResult { Printed, Cancelled, Failed };

struct PrintOutcome
{
    PrintResult result = PrintResult::Failed;
    QString error; // when the module could not be had; "" when the printer could not be painted on
};

// Asks for a printer through `prompter` (on A4, the letter's margins, `documentName` for the queue) and
// prints the letter on it, the dialog's page range only.
PrintOutcome PrintAnswerLetter(Prompter& prompter, QWidget* parent, const AnswerLetter& letter,
                               const QString& documentName);

} // namespace rovanta
