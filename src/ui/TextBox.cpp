#include "ui/TextBox.h"

#include <QPlainTextEdit>

namespace rovanta {

QPlainTextEdit* MakeTextBox(QWidget* parent, const QString& name, const QFont& font)
{
    auto* box = new QPlainTextEdit(parent);
    box->setObjectName(name);
    box->setFont(font);
    box->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    box->setTabChangesFocus(true);
    return box;
}

QString BoxText(const QPlainTextEdit* box)
{
    QString text = box->toPlainText();
    text.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
    return text;
}

void SetBoxText(QPlainTextEdit* box, const QString& text)
{
    QString shown = text;
    shown.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    box->setPlainText(shown);
}

} // namespace rovanta
