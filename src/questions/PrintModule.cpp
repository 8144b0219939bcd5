// The entry points of the printing module, which the program loads when a letter is first printed, so
// that the print support library is neither loaded nor bound at every start. Like the reports module,
// it uses the program's own copy of the shared code (src/app/module-symbols.list).
#include "questions/AnswerLetter.h"
#include "ui/BusyCursor.h"
#include "ui/Prompter.h"

#include <QPrintDialog>
#include <QPrinter>

extern "C" {

Q_DECL_EXPORT const char* rovanta_module_version()
{
    return ROVANTA_VERSION;
}

// 1 printed, 0 cancelled at the dialog, -1 the printer could not be painted on.
Q_DECL_EXPORT int rovanta_print_letter(rovanta::Prompter* prompter, QWidget* parent,
                                       const rovanta::AnswerLetter* letter, const QString* documentName)
{
    QPrinter printer(QPrinter::HighResolution);
    printer.setPageSize(QPageSize(QPageSize::A4));
    printer.setPageMargins(QMarginsF(20, 20, 20, 15), QPageLayout::Millimeter);
    printer.setDocName(*documentName);
    if (!prompter->askPrinter(parent, &printer))
        return 0;
    rovanta::BusyCursor busy;
    // The range the dialog was given, if any (0 and 0 for every page).
    return rovanta::PaintAnswerLetter(*letter, printer, printer.fromPage(), printer.toPage()) ? 1 : -1;
}

// The system's print dialog, for the window prompter.
Q_DECL_EXPORT bool rovanta_ask_printer(QWidget* parent, QPrinter* printer)
{
    QPrintDialog dialog(printer, parent);
    return dialog.exec() == QDialog::Accepted;
}

} // extern "C"
