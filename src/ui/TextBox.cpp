#include "ui/TextBox.h"

#include <QPlainTextEdit>
#include <QTextDocument>
#include <QTextOption>

namespace rovanta {

QPlainTextEdit* MakeTextBox(QWidget* parent, const QString& name, const QFont& font)
{
    auto* box = new QPlainTextEdit(parent);
    box->setObjectName(name);
    box->setFont(font);
    box->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    box->setTabChangesFocus(true);
    // Each paragraph reads in its own direction: an Arabic one from the right edge, an English one from the left.
    QTextOption option = box->document()->defaultTextOption();
    option.setTextDirection(Qt::LayoutDirectionAuto);
    box->document()->setDefaultTextOption(option);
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
