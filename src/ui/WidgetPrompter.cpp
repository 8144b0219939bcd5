#include "ui/WidgetPrompter.h"

#include "ui/ModuleLoader.h"

#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>

namespace rovanta {

namespace {
const QString BoxTitle = QStringLiteral("Rovanta");
}

void WidgetPrompter::message(QWidget* parent, const QString& text)
{
    // Messages carry names and titles from the server: never let them be read as markup. CR LF pairs
    // are the messages' own line breaks; the box wants plain LF.
    QString shown = text;
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    QMessageBox box(QMessageBox::NoIcon, BoxTitle, shown, QMessageBox::Ok, parent);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

QString WidgetPrompter::askText(QWidget* parent, const QString& prompt)
{
    bool ok = false;
    const QString answer = QInputDialog::getText(parent, BoxTitle, prompt, QLineEdit::Normal, QString(), &ok);
    return ok ? answer : QString();
}

int WidgetPrompter::openModal(QDialog* window)
{
    window->setWindowModality(Qt::ApplicationModal);
    return window->exec();
}

QString WidgetPrompter::askSaveFile(QWidget* parent, const QString& caption, const QString& suggestedName,
                                    const QString& filter)
{
    return QFileDialog::getSaveFileName(parent, caption, suggestedName, filter);
}

bool WidgetPrompter::askPrinter(QWidget* parent, QPrinter* printer)
{
    // The dialog is the printing module's, loaded with the print support library when first needed.
    const ModuleFunction entry = LoadModuleFunction(QString::fromLatin1(PrintModuleFile), AskPrinterEntry);
    if (!entry.function) {
        message(parent, QStringLiteral("Printing is not available: ") + entry.error);
        return false;
    }
    return reinterpret_cast<bool (*)(QWidget*, QPrinter*)>(entry.function)(parent, printer);
}

void WidgetPrompter::exitProgram(int code)
{
    QApplication::closeAllWindows();
    // Leaves every running event loop, modal ones included.
    QCoreApplication::exit(code);
}

} // namespace rovanta
