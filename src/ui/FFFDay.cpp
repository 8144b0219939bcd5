/*
 * A date-picker dialog whose three lists (years 2013–2040, months 1–12, days 1–31) start with
 * nothing chosen. Send joins the texts, turns them into a number and writes it into the caller's
 * double, accepting only when it reaches SmallestStamp. Otherwise it shows a message and stays
 * open. Construction, every window activation and every reject path write 0 instead.
 */
#include "ui/FFFDay.h"

#include "values/Conventions.h"
#include "ui/Fonts.h"
#include "ui/Prompter.h"
#include "ui/WindowTitle.h"

#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>

namespace rovanta {

namespace {

// The earliest stamp a full choice can make; anything shorter (a list left unchosen) is below it.
constexpr double SmallestStamp = 20001010;

// Zero-padding makes 1 with two digits read "01", so with all three chosen the joined text is
// always eight digits.
QComboBox* makeList(QWidget* parent, const QString& name, int first, int last, int digits)
{
    auto* list = new QComboBox(parent);
    list->setObjectName(name);
    list->setEditable(false);
    list->setFont(QFont(SansSerifFont));
    for (int value = first; value <= last; ++value)
        list->addItem(QStringLiteral("%1").arg(value, digits, 10, QLatin1Char('0')));
    // Nothing chosen until the user picks.
    list->setCurrentIndex(-1);
    return list;
}

QLabel* makeLabel(QWidget* parent, const QString& name, const QString& text)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

} // namespace

FFFDay::FFFDay(Prompter& prompter, double& pickedDate, QWidget* parent)
    : QDialog(parent)
    , m_prompter(prompter)
    , m_pickedDate(pickedDate)
{
    // Clearing at construction means a stale value left in the caller's variable never survives
    // into this pick.
    m_pickedDate = 0;
    setObjectName(QStringLiteral("FFFDay"));
    setWindowTitle(NoWindowTitle);
    // Year, month, day from left to right, so the date reads in stamp order even in a right-to-left session.
    setLayoutDirection(Qt::LeftToRight);

    m_year = makeList(this, QStringLiteral("cccYear"), 2013, 2040, 4);
    m_month = makeList(this, QStringLiteral("cccMonth"), 1, 12, 2);
    m_day = makeList(this, QStringLiteral("CCCDay"), 1, 31, 2);

    auto* sendButton = new QPushButton(QStringLiteral("ارسل"), this);
    sendButton->setObjectName(QStringLiteral("Command1"));
    sendButton->setFont(QFont(ArabicFont));
    // With autoDefault off on both buttons, neither becomes the default, so pressing Enter does
    // not press Send or Cancel.
    sendButton->setAutoDefault(false);
    auto* cancelButton = new QPushButton(QStringLiteral("الغاء"), this);
    cancelButton->setObjectName(QStringLiteral("Command2"));
    cancelButton->setAutoDefault(false);

    auto* grid = new QGridLayout(this);
    grid->addWidget(makeLabel(this, QStringLiteral("Label1"), QStringLiteral("سنة")), 0, 0);
    grid->addWidget(makeLabel(this, QStringLiteral("Label2"), QStringLiteral("شهر")), 0, 1);
    grid->addWidget(makeLabel(this, QStringLiteral("Label3"), QStringLiteral("يوم")), 0, 2);
    grid->addWidget(m_year, 1, 0);
    grid->addWidget(m_month, 1, 1);
    grid->addWidget(m_day, 1, 2);
    // Send spans the year and month columns; Cancel sits alone under the day.
    grid->addWidget(sendButton, 2, 0, 1, 2);
    grid->addWidget(cancelButton, 2, 2);
    // The year list is the widest.
    grid->setColumnStretch(0, 3);
    grid->setColumnStretch(1, 2);
    grid->setColumnStretch(2, 2);
    grid->setColumnMinimumWidth(0, 90);
    grid->setColumnMinimumWidth(1, 60);
    grid->setColumnMinimumWidth(2, 60);

    connect(sendButton, &QPushButton::clicked, this, &FFFDay::send);
    connect(cancelButton, &QPushButton::clicked, this, &FFFDay::cancel);
}

bool FFFDay::event(QEvent* event)
{
    if (event->type() == QEvent::WindowActivate)
        m_pickedDate = 0;
    // Every event, activation included, still goes on to QDialog's own handling.
    return QDialog::event(event);
}

void FFFDay::send()
{
    // For example, 2014, 01 and 06 join to "20140106", giving 20140106; an unchosen list adds an
    // empty text.
    const double stamp = LeadingNumber(m_year->currentText() + m_month->currentText() + m_day->currentText());
    // A partial choice is shorter: with only the year chosen, 2014 falls below SmallestStamp and
    // the message is shown instead.
    if (stamp >= SmallestStamp) {
        m_pickedDate = stamp;
        accept();
        return;
    }
    m_prompter.message(this, QStringLiteral("Rong daye Format it must be like this 20140106"));
}

void FFFDay::cancel()
{
    reject();
}

void FFFDay::reject()
{
    m_pickedDate = 0;
    QDialog::reject();
}

} // namespace rovanta
