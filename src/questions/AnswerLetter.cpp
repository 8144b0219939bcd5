#include "questions/AnswerLetter.h"

#include "ui/Fonts.h"

#include <QAbstractTextDocumentLayout>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPdfWriter>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>

#include <algorithm>

namespace rovanta {

namespace {

// The block under which the letter's head ends with a rule.
constexpr int RuleBelow = 1;

// Each paragraph in the direction of its own first strong letter: an Arabic answer quoting an English
// drug name stays right to left, and an English reference stays left to right.
void addParagraphs(QTextCursor& cursor, const QString& text, const QTextCharFormat& format)
{
    static const QRegularExpression lineBreak(QStringLiteral("\r\n|\n|\r"));
    const QStringList paragraphs = text.split(lineBreak);
    for (const QString& paragraph : paragraphs) {
        QTextBlockFormat block;
        block.setLayoutDirection(paragraph.isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight);
        block.setAlignment(Qt::AlignLeading);
        block.setBottomMargin(2);
        cursor.insertBlock(block, format);
        cursor.insertText(paragraph);
    }
}

void addHeading(QTextCursor& cursor, const QString& text)
{
    QTextBlockFormat block;
    block.setTopMargin(14);
    block.setBottomMargin(4);
    block.setLayoutDirection(Qt::LeftToRight);
    QTextCharFormat bold;
    bold.setFont(QFont(SansSerifFont, 12, QFont::Bold));
    cursor.insertBlock(block, bold);
    cursor.insertText(text);
}

} // namespace

std::unique_ptr<QTextDocument> AnswerLetterDocument(const AnswerLetter& letter)
{
    auto document = std::make_unique<QTextDocument>();
    document->setDocumentMargin(0);
    QTextCursor cursor(document.get());

    QTextBlockFormat centred;
    centred.setAlignment(Qt::AlignHCenter);
    QTextCharFormat title;
    title.setFont(QFont(ArabicFont, 16, QFont::Bold));
    cursor.setBlockFormat(centred);
    cursor.setBlockCharFormat(title);
    cursor.insertText(letter.centre);
    QTextCharFormat contact;
    contact.setFont(QFont(SansSerifFont, 9));
    for (const QString& line : letter.contacts) {
        cursor.insertBlock(centred, contact);
        cursor.insertText(line);
    }
    QTextBlockFormat dated;
    dated.setAlignment(Qt::AlignRight | Qt::AlignAbsolute);
    dated.setTopMargin(10);
    cursor.insertBlock(dated, contact);
    dated.setBottomMargin(10);
    cursor.setBlockFormat(dated);
    cursor.insertText(QStringLiteral("Date: ") + letter.date.toString(Qt::ISODate));
    cursor.block().setUserState(RuleBelow);

    QTextCharFormat body;
    body.setFont(QFont(ArabicFont, 12));
    addHeading(cursor, QStringLiteral("Question"));
    addParagraphs(cursor, letter.quest, body);
    addHeading(cursor, QStringLiteral("Answer"));
    addParagraphs(cursor, letter.respond, body);
    addHeading(cursor, QStringLiteral("References"));
    addParagraphs(cursor, letter.ref, body);
    return document;
}

bool PaintAnswerLetter(const AnswerLetter& letter, QPagedPaintDevice& device, int firstPage, int lastPage)
{
    const std::unique_ptr<QTextDocument> document = AnswerLetterDocument(letter);
    QPainter painter(&device);
    if (!painter.isActive())
        return false;
    // The document measures its fonts as the device does, so that what is laid out is what is drawn.
    document->documentLayout()->setPaintDevice(&device);
    const QRect page = painter.viewport();
    const QFont footFont(SansSerifFont, 9);
    // Room for the number and a line of blank above it.
    const int footHeight = QFontMetrics(footFont, &device).height() * 3;
    const QSizeF body(page.width(), page.height() - footHeight);
    document->setPageSize(body);
    const int pages = document->pageCount();
    QAbstractTextDocumentLayout* layout = document->documentLayout();
    const QPen rule(Qt::black, std::max(1, device.logicalDpiY() / 100));
    const int first = firstPage > 0 ? std::min(firstPage, pages) - 1 : 0;
    const int last = lastPage > 0 ? std::min(lastPage, pages) - 1 : pages - 1;
    for (int pageIndex = first; pageIndex <= last; ++pageIndex) {
        if (pageIndex > first && !device.newPage())
            return false;
        const qreal pageTop = pageIndex * body.height();
        // Line by line: the document puts each line wholly on one page, and only that page draws it (a
        // clipped drawing of the whole document would also leave the neighbouring pages' lines, hidden,
        // in the file, where a reader or a search finds them twice).
        for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
            const QRectF box = layout->blockBoundingRect(block);
            const QTextLayout* lines = block.layout();
            for (int i = 0; i < lines->lineCount(); ++i) {
                const QTextLine line = lines->lineAt(i);
                const qreal top = box.top() + line.y();
                if (top < pageTop || top >= pageTop + body.height())
                    continue;
                line.draw(&painter, QPointF(box.left(), box.top() - pageTop));
            }
            if (block.userState() == RuleBelow && box.bottom() >= pageTop && box.bottom() < pageTop + body.height()) {
                painter.setPen(rule);
                const qreal y = box.bottom() - pageTop + rule.widthF() * 4;
                painter.drawLine(QPointF(0, y), QPointF(body.width(), y));
            }
        }
        painter.setFont(footFont);
        painter.setPen(Qt::black);
        painter.drawText(QRect(0, int(body.height()), page.width(), footHeight), Qt::AlignCenter,
                         QStringLiteral("Page %1 of %2").arg(pageIndex + 1).arg(pages));
    }
    return true;
}

QString SaveAnswerLetter(const AnswerLetter& letter, const QString& path)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return file.errorString();
    {
        QPdfWriter pdf(&file);
        pdf.setPageSize(QPageSize(QPageSize::A4));
        pdf.setPageMargins(QMarginsF(20, 20, 20, 15), QPageLayout::Millimeter);
        pdf.setResolution(300);
        pdf.setTitle(QStringLiteral("Answer: ") + letter.quest.left(80).simplified());
        pdf.setCreator(letter.centre);
        if (!PaintAnswerLetter(letter, pdf))
            return QStringLiteral("the PDF could not be drawn");
    }
    if (!file.commit())
        return file.errorString();
    return {};
}

} // namespace rovanta
