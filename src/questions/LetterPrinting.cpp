/*
 * Loads the print module's entry on each call and turns its integer return into a PrintOutcome: 1
 * is Printed, 0 is Cancelled, and any other value is Failed with no error text. A module or entry
 * that cannot be loaded gives Failed with the loader's error.
 */
#include "questions/LetterPrinting.h"

#include "ui/ModuleLoader.h"

namespace rovanta {

PrintOutcome PrintAnswerLetter(Prompter& prompter, QWidget* parent, const AnswerLetter& letter,
                               const QString& documentName)
{
    using Entry = int (*)(Prompter*, QWidget*, const AnswerLetter*, const QString*);
    const ModuleFunction entry = LoadModuleFunction(QString::fromLatin1(PrintModuleFile), PrintLetterEntry);
    if (!entry.function)
        return { PrintResult::Failed, entry.error };
    switch (reinterpret_cast<Entry>(entry.function)(&prompter, parent, &letter, &documentName)) {
    case 1:
        return { PrintResult::Printed, {} };
    case 0:
        return { PrintResult::Cancelled, {} };
    default:
        return { PrintResult::Failed, {} };
    }
}

} // namespace rovanta
