/*
 * Dialog for choosing an address from the context's address list. Each change to the filter line
 * refills the list through FilterAddressList. One of three buttons then stores the selected entry
 * into m_context.pickedAddress, either whole, as its centre, or as its governorate, and accepts
 * the dialog. The X label rejects the dialog without touching pickedAddress. Opening the dialog
 * also switches to the Arabic keyboard.
 */
#include "accounts/FFFAdress.h"

#include "accounts/AddressList.h"
#include "session/AppContext.h"
#include "ui/ClickLabel.h"
#include "ui/Desktop.h"
#include "ui/Fonts.h"
#include "ui/Prompter.h"
#include "ui/WindowTitle.h"

#include <QBoxLayout>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

namespace rovanta {

FFFAdress::FFFAdress(AppContext& context, QWidget* parent)
    : QDialog(parent)
    , m_context(context)
{
    setObjectName(QStringLiteral("FFFAdress"));
    setWindowTitle(NoWindowTitle);
    setLayoutDirection(Qt::RightToLeft);
    resize(420, 520);
    const QFont arabic(ArabicFont, 11);

    auto* prompt = new QLabel(QStringLiteral("ابحث"), this);
    prompt->setObjectName(QStringLiteral("Label1"));
    prompt->setFont(arabic);
    m_filter = new QLineEdit(this);
    m_filter->setObjectName(QStringLiteral("Text1"));
    m_filter->setFont(arabic);
    auto* close = new ClickLabel(QStringLiteral("X"), this);
    close->setObjectName(QStringLiteral("Label2"));
    close->setFont(QFont(SansSerifFont, 12, QFont::Bold));
    close->setCursor(Qt::PointingHandCursor);

    m_list = new QListWidget(this);
    m_list->setObjectName(QStringLiteral("List1"));
    m_list->setFont(arabic);
    // With sorting on, the list shows entries ordered by their text rather than in the table order
    // FilterAddressList returns.
    m_list->setSortingEnabled(true);

    auto* layout = new QGridLayout(this);
    layout->addWidget(prompt, 0, 0);
    layout->addWidget(m_filter, 0, 1);
    layout->addWidget(close, 0, 2);
    layout->addWidget(m_list, 1, 0, 1, 3);
    // Captions in button order: index 0 takes the whole entry, index 1 the centre and index 2 the
    // governorate. take() relies on this order.
    const char* captions[] = { "المحافظة والمركز", "المركز", "المحافظة" };
    auto* buttons = new QHBoxLayout;
    for (int index = 0; index < 3; ++index) {
        auto* button = new QPushButton(QString::fromUtf8(captions[index]), this);
        button->setObjectName(QStringLiteral("CmdAdress"));
        button->setProperty("index", index);
        button->setAutoDefault(false);
        button->setFont(arabic);
        connect(button, &QPushButton::clicked, this, [this, index]() { take(index); });
        buttons->addWidget(button);
    }
    layout->addLayout(buttons, 2, 0, 1, 3);

    connect(m_filter, &QLineEdit::textChanged, this, &FFFAdress::filter);
    connect(close, &ClickLabel::clicked, this, &QDialog::reject);

    // Fills the list before any typing; with an empty filter it holds every entry.
    filter();
    UseArabicKeyboard(m_context.desktop);
}

void FFFAdress::filter()
{
    // Clearing drops the current selection, so an entry chosen before the filter changed has to be
    // chosen again.
    m_list->clear();
    m_list->addItems(FilterAddressList(m_context.addressList, m_filter->text()));
}

void FFFAdress::take(int index)
{
    QListWidgetItem* chosen = m_list->currentItem();
    // An item can be current without being selected, so both conditions are checked before
    // anything is taken.
    if (!chosen || !chosen->isSelected()) {
        m_context.prompter.message(this, QStringLiteral("Choose an address from the list first"));
        return;
    }
    const QString entry = chosen->text();
    const AddressParts parts = SplitAddress(entry);
    // For an entry "A.B", index 0 stores "A.B", index 1 stores "B" and index 2 stores "A".
    m_context.pickedAddress = index == 0 ? entry : index == 1 ? parts.centre : parts.governorate;
    accept();
}

} // namespace rovanta
