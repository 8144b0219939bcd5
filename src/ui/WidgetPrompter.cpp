#include "ui/WidgetPrompter.h"

#include <QApplication>
#include <QDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>

namespace rovanta {

namespace {
const QString BoxTitle = QStringLiteral("Rovanta");
}

void WidgetPrompter::message(QWidget* parent, const QString& text)
{
    QMessageBox box(QMessageBox::NoIcon, BoxTitle, text, QMessageBox::Ok, parent);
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

void WidgetPrompter::exitProgram(int code)
{
    QApplication::closeAllWindows();
    // Leaves every running event loop, modal ones included.
    QCoreApplication::exit(code);
}

} // namespace rovanta
