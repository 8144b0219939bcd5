/*
 * A fixed-size dialog that shows the NewsList item at the list's reader position. The two arrow
 * labels move that position and redraw. OpenNewsReader sets the position from a ticker tag before
 * opening the dialog modally.
 */
#include "news/FormLiveNews.h"

#include "news/NewsList.h"
#include "values/Conventions.h"
#include "ui/ClickLabel.h"
#include "ui/Fonts.h"
#include "ui/Prompter.h"
#include "ui/TextHelpers.h"

#include <QLabel>
#include <QTextBlockFormat>
#include <QTextCursor>
#include <QTextEdit>

namespace rovanta {

FormLiveNews::FormLiveNews(NewsList& news, QWidget* parent)
    : QDialog(parent)
    , m_news(news)
{
    setObjectName(QStringLiteral("FormLiveNews"));
    setWindowTitle(QStringLiteral("شاشة الاخبار"));
    setFixedSize(560, 380);

    // The font for the detail only; the title and arrows get larger bold fonts of their own.
    const QFont arabic(ArabicFont, 14);

    m_title = new QLabel(this);
    m_title->setObjectName(QStringLiteral("lllTitle"));
    m_title->setTextFormat(Qt::PlainText);
    m_title->setAlignment(Qt::AlignCenter);
    m_title->setWordWrap(true);
    m_title->setFont(QFont(ArabicFont, 16, QFont::Bold));
    m_title->setGeometry(50, 12, 460, 56);

    m_date = new QLabel(this);
    m_date->setObjectName(QStringLiteral("LLLDate"));
    m_date->setTextFormat(Qt::PlainText);
    m_date->setAlignment(Qt::AlignCenter);
    m_date->setGeometry(50, 70, 460, 22);

    m_detail = new QTextEdit(this);
    m_detail->setObjectName(QStringLiteral("tttDetail"));
    m_detail->setAcceptRichText(false);
    m_detail->setFont(arabic);
    m_detail->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_detail->setGeometry(50, 100, 460, 262);

    // The arrows step the reader's position and show the item it lands on.
    const auto addArrow = [this](const QString& name, const QString& text, int x, void (NewsList::*step)()) {
        auto* arrow = new ClickLabel(text, this);
        arrow->setObjectName(name);
        arrow->setFont(QFont(ArabicFont, 28, QFont::Bold));
        arrow->setAlignment(Qt::AlignCenter);
        arrow->setGeometry(x, 160, 40, 60);
        // The step is captured by value, so each arrow keeps its own member pointer after addArrow
        // returns. The position moves before showItem reads it.
        connect(arrow, &ClickLabel::clicked, this, [this, step]() {
            (m_news.*step)();
            showItem();
        });
    };
    addArrow(QStringLiteral("Label3"), QStringLiteral("<"), 4, &NewsList::readerPrevious);
    addArrow(QStringLiteral("Label2"), QStringLiteral(">"), 516, &NewsList::readerNext);
    // Fills the boxes at whatever position the caller set before the dialog is shown.
    showItem();
}

void FormLiveNews::showItem()
{
    const NewsItem& item = m_news.item(m_news.readerPosition);
    m_title->setText(item.title);
    m_detail->setPlainText(item.detail);
    // Centring is merged into every block after the text is set, since setPlainText replaces the
    // blocks.
    QTextCursor all(m_detail->document());
    all.select(QTextCursor::Document);
    QTextBlockFormat centred;
    centred.setAlignment(Qt::AlignHCenter);
    all.mergeBlockFormat(centred);
    m_date->setText(StampToDateText(item.date));
}

void OpenNewsReader(NewsList& news, Prompter& prompter, const QVariant& tag, QWidget* parent)
{
    // A tag of "7" gives position 7; a tag with no number that fits in 16 bits gives 0.
    const qint16 position = ToInt16(LeadingNumber(tag.toString())).value_or(0);
    // Stored even when it is 0, so the list's position is reset though nothing opens.
    news.readerPosition = position;
    if (position == 0)
        return;
    // The reader lives on the stack and is destroyed when this function returns.
    FormLiveNews reader(news, parent);
    prompter.openModal(&reader);
}

} // namespace rovanta
