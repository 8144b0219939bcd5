#include "news/Form_Add_News.h"

#include "news/NewsList.h"
#include "news/NewsStore.h"
#include "values/Conventions.h"
#include "server/QueryHelpers.h"
#include "session/AppContext.h"
#include "ui/BusyCursor.h"
#include "ui/Fonts.h"
#include "ui/Prompter.h"
#include "ui/TextBox.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextDocument>
#include <QTextOption>

namespace rovanta {

namespace {

QString described(const DbError& error)
{
    return error.text.isEmpty() ? error.number : error.text;
}

} // namespace

Form_Add_News::Form_Add_News(AppContext& context, const NewsList& news, QWidget* parent)
    : QDialog(parent)
    , m_context(context)
{
    setObjectName(QStringLiteral("Form_Add_News"));
    setWindowTitle(QStringLiteral("اضافة وتعديل خبر"));
    resize(560, 460);

    m_titles = new QComboBox(this);
    m_titles->setObjectName(QStringLiteral("CCCLastNews"));
    m_titles->setEditable(true);
    m_titles->setInsertPolicy(QComboBox::NoInsert);
    m_titles->setFont(QFont(ArabicFont, 11));
    for (int k = 1; k <= news.count; ++k)
        m_titles->addItem(news.item(k).title);
    m_titles->setCurrentIndex(-1);
    m_titles->setEditText(QString());

    m_title = new QLineEdit(this);
    m_title->setObjectName(QStringLiteral("tttTitle"));
    // Right whatever the language of the text, as the detail below it.
    m_title->setAlignment(Qt::AlignRight | Qt::AlignAbsolute);
    m_title->setFont(QFont(ArabicFont, 11));

    m_detail = MakeTextBox(this, QStringLiteral("tttDetail"), QFont(ArabicFont, 11));
    QTextOption option = m_detail->document()->defaultTextOption();
    option.setAlignment(Qt::AlignRight);
    m_detail->document()->setDefaultTextOption(option);

    auto* saveButton = new QPushButton(QStringLiteral("حفظ"), this);
    saveButton->setObjectName(QStringLiteral("CmdSave"));
    saveButton->setAutoDefault(false);
    auto* deleteButton = new QPushButton(QStringLiteral("Delete"), this);
    deleteButton->setObjectName(QStringLiteral("Command1"));
    deleteButton->setAutoDefault(false);

    auto* layout = new QGridLayout(this);
    layout->addWidget(m_titles, 0, 0, 1, 2);
    layout->addWidget(m_title, 1, 0, 1, 2);
    layout->addWidget(m_detail, 2, 0, 1, 2);
    layout->addWidget(saveButton, 3, 0);
    layout->addWidget(deleteButton, 3, 1);
    layout->setRowStretch(2, 1);

    connect(m_titles, &QComboBox::activated, this, [this]() {
        // The list has taken the new choice already: one that cannot be shown while another command runs
        // is taken back, so that the list never names a title other than the one the boxes show (and
        // Delete would delete).
        if (!m_commands.run([this]() { showChosen(); })) {
            m_titles->setCurrentIndex(m_shownIndex);
            m_titles->setEditText(m_shownText);
        }
    });
    connect(saveButton, &QPushButton::clicked, this, m_commands.slot(this, &Form_Add_News::save));
    connect(deleteButton, &QPushButton::clicked, this, m_commands.slot(this, &Form_Add_News::deleteTitle));
}

void Form_Add_News::showChosen()
{
    m_shownIndex = m_titles->currentIndex();
    m_shownText = m_titles->currentText();
    m_title->setText(m_titles->currentText());
    // The detail comes from the server's first row with that title. A failed lookup says nothing and
    // leaves the box as it was.
    LetEventsRun();
    const DbResult<QString> detail = LookupValue(m_context.server, QStringLiteral("livenews"), QStringLiteral("title"),
                                                 m_title->text(), QStringLiteral("detail"));
    if (detail.ok())
        SetBoxText(m_detail, detail.value());
}

void Form_Add_News::save()
{
    const DbResult<int> added = [&]() {
        BusyCursor busy;
        return AddNews(m_context.server, TodayStamp(m_context.clock), SqlText(m_title->text()),
                       SqlText(BoxText(m_detail)));
    }();
    if (!added.ok()) {
        m_context.prompter.message(this, described(added.error()));
        return;
    }
    m_context.prompter.message(this, added.value() > 0 ? QStringLiteral("This question is added successfully")
                                                       : QStringLiteral("Can not Add this quetion"));
}

void Form_Add_News::deleteTitle()
{
    const QString title = m_titles->currentText();
    const DbResult<int> deleted = [&]() {
        BusyCursor busy;
        return DeleteNews(m_context.server, title);
    }();
    if (!deleted.ok()) {
        m_context.prompter.message(this, described(deleted.error()));
        return;
    }
    if (deleted.value() == 0) {
        m_context.prompter.message(this, QStringLiteral("Faild to delete"));
        return;
    }
    // The entry chosen, when it is the title just deleted; otherwise the first that the server would
    // have taken for it (letter case and trailing blanks aside).
    const auto sameTitle = [](QString a, QString b) {
        while (a.endsWith(QLatin1Char(' ')))
            a.chop(1);
        while (b.endsWith(QLatin1Char(' ')))
            b.chop(1);
        return a.compare(b, Qt::CaseInsensitive) == 0;
    };
    int entry = m_titles->currentIndex();
    if (entry < 0 || !sameTitle(m_titles->itemText(entry), title)) {
        entry = -1;
        for (int i = 0; i < m_titles->count() && entry < 0; ++i) {
            if (sameTitle(m_titles->itemText(i), title))
                entry = i;
        }
    }
    if (entry >= 0)
        m_titles->removeItem(entry);
}

} // namespace rovanta
