/*
 * Checks the answer letter as a PDF: that its texts are present, that a long answer runs over
 * numbered pages, that each paragraph takes its own direction, and that the question viewer's menu
 * saves and prints it. Each test writes a PDF into the suite's temporary folder and reads it back
 * through the external tools pdftotext and pdftoppm. Text checks search the extracted text, and
 * layout checks scan a page rendered to an image for rows of dark pixels. initTestCase installs
 * font substitutes before any letter is drawn.
 */
#include "questions/AnswerLetter.h"
#include "questions/FormShowQuest.h"
#include "session/AppContext.h"
#include "support/ScriptedPrompter.h"
#include "ui/Desktop.h"
#include "ui/Fonts.h"

#include <QAction>
#include <QImage>
#include <QPrinter>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

using namespace rovanta;
using namespace rovanta::test;

namespace {

const QString ArabicQuestion = QStringLiteral("ما هي جرعة الباراسيتامول للرضع؟");
// The answer holds digits; letterHoldsItsTexts skips any word with a digit, because the reader may
// reverse the order of numbers in a line.
const QString ArabicAnswer = QStringLiteral("الجرعة المعتادة ١٠-١٥ مجم لكل كجم كل ٦ ساعات");

// What pdftotext reads off the file, every blank run made one blank. The reader gives Arabic letters in
// the shapes drawn (presentation forms), and marks the direction of each run: the letters are made the
// letters again and the marks dropped.
QString pdfText(const QString& path, const QStringList& options = {})
{
    // The marks removed are the Unicode left-to-right and right-to-left marks, the embeddings and
    // overrides (202A to 202E), and the isolates (2066 to 2069).
    static const QRegularExpression directionMarks(QStringLiteral("[\\x{200E}\\x{200F}\\x{202A}-\\x{202E}\\x{2066}-\\x{2069}]"));
    QProcess process;
    process.start(QStringLiteral("pdftotext"),
                  QStringList { QStringLiteral("-enc"), QStringLiteral("UTF-8") } + options + QStringList { path, QStringLiteral("-") });
    // On a timeout after 30 seconds or a non-zero exit, the tool's error text is returned in place
    // of the page text, so a failing contains() check prints why in its message.
    if (!process.waitForFinished(30000) || process.exitCode() != 0)
        return QStringLiteral("pdftotext failed: ") + QString::fromUtf8(process.readAllStandardError());
    // simplified() also trims the ends, so the text ends right after the last page's footer; the
    // `$` anchor in longAnswerRunsOverNumberedPages relies on that.
    return QString::fromUtf8(process.readAllStandardOutput())
        .normalized(QString::NormalizationForm_KC)
        .remove(directionMarks)
        .simplified();
}

// A page of the file as pdftoppm draws it.
QImage pdfPage(const QString& path, int page, const QString& folder)
{
    // With -singlefile the image is written as prefix.png without a page suffix, so every call
    // overwrites the same file. At 60 dpi an A4 page is about 496 pixels wide (595 points × 60 /
    // 72).
    const QString prefix = folder + QStringLiteral("/page");
    QProcess process;
    process.start(QStringLiteral("pdftoppm"), { QStringLiteral("-png"), QStringLiteral("-r"), QStringLiteral("60"),
                                                QStringLiteral("-f"), QString::number(page), QStringLiteral("-l"),
                                                QString::number(page), QStringLiteral("-singlefile"), path, prefix });
    // A failed render gives a null image, which callers test with isNull().
    if (!process.waitForFinished(30000) || process.exitCode() != 0)
        return {};
    return QImage(prefix + QStringLiteral(".png"));
}

// The rows of ink on a page, each as the leftmost and rightmost dark column in it.
struct InkRow
{
    int top;
    int left;
    int right;
};

// A row is a run of consecutive scanlines that each hold at least one pixel darker than mid-gray
// (qGray below 128); a blank scanline ends it. For example, a line of text inked on scanlines 100
// to 110 gives one InkRow with top 100 and the widest left and right over those eleven scanlines.
QList<InkRow> inkRows(const QImage& page)
{
    QList<InkRow> rows;
    bool inRow = false;
    for (int y = 0; y < page.height(); ++y) {
        int left = -1, right = -1;
        for (int x = 0; x < page.width(); ++x) {
            if (qGray(page.pixel(x, y)) < 128) {
                if (left < 0)
                    left = x;
                right = x;
            }
        }
        if (left < 0) {
            inRow = false;
            continue;
        }
        // The first inked scanline after a blank one opens a row; each later scanline only widens
        // that row's left and right bounds.
        if (!inRow)
            rows.append({ y, left, right });
        else {
            rows.last().left = std::min(rows.last().left, left);
            rows.last().right = std::max(rows.last().right, right);
        }
        inRow = true;
    }
    return rows;
}

AnswerLetter sampleLetter()
{
    AnswerLetter letter;
    letter.centre = QStringLiteral("Drug Information Centre");
    letter.contacts = { QStringLiteral("https://dic.example"), QStringLiteral("Tel: 0225000001 - 0225000002") };
    letter.date = QDate(2014, 11, 28);
    letter.quest = ArabicQuestion;
    // A CRLF splits the answer into an English paragraph and an Arabic one, so the letter holds
    // both directions.
    letter.respond = QStringLiteral("Give 10-15 mg/kg every 6 hours.\r\n") + ArabicAnswer;
    letter.ref = QStringLiteral("Martindale, 38th edition");
    return letter;
}

} // namespace

class TestAnswerLetter : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void letterHoldsItsTexts();
    void longAnswerRunsOverNumberedPages();
    void eachParagraphRunsInItsOwnDirection();
    void viewerSavesAndPrintsTheLetter();
    void viewerSaysWhenTheLetterIsNotSaved();

private:
    QTemporaryDir m_folder;
};

void TestAnswerLetter::initTestCase()
{
    InstallFontSubstitutes();
    QVERIFY(m_folder.isValid());
}

void TestAnswerLetter::letterHoldsItsTexts()
{
    const QString path = m_folder.filePath(QStringLiteral("letter.pdf"));
    QCOMPARE(SaveAnswerLetter(sampleLetter(), path), QString());
    // Setting KEEP_LETTER to a path copies the PDF there, for inspection by eye.
    if (qEnvironmentVariableIsSet("KEEP_LETTER")) QFile::copy(path, qEnvironmentVariable("KEEP_LETTER"));
    const QString text = pdfText(path);
    for (const QString& expected :
         { QStringLiteral("Drug Information Centre"), QStringLiteral("https://dic.example"),
           QStringLiteral("Tel: 0225000001 - 0225000002"), QStringLiteral("Date: 2014-11-28"), QStringLiteral("Question"),
           QStringLiteral("Answer"), QStringLiteral("Give 10-15 mg/kg every 6 hours."), QStringLiteral("References"),
           QStringLiteral("Martindale, 38th edition"), QStringLiteral("Page 1 of 1") })
        QVERIFY2(text.contains(expected), qPrintable(expected + QStringLiteral(" not in: ") + text));
    // The Arabic words, whatever order the reader puts a line's words in (numbers it may turn around).
    for (const QString& word : (ArabicQuestion + QLatin1Char(' ') + ArabicAnswer).split(QLatin1Char(' ')))
        if (std::none_of(word.begin(), word.end(), [](QChar c) { return c.isDigit(); }))
            QVERIFY2(text.contains(word.trimmed()), qPrintable(word + QStringLiteral(" not in: ") + text));
}

void TestAnswerLetter::longAnswerRunsOverNumberedPages()
{
    AnswerLetter letter = sampleLetter();
    letter.respond.clear();
    // A line break is added whenever the length so far, taken modulo 600, is below 50, which gives
    // a paragraph break about every 600 characters. At length 0 the first copy is followed by
    // CRLF.
    while (letter.respond.size() < 5000)
        letter.respond += ArabicAnswer + (letter.respond.size() % 600 < 50 ? QStringLiteral("\r\n") : QStringLiteral(" "));
    // A marker for the last words, so the test can show that the page breaks lost nothing.
    letter.respond += QStringLiteral(" END-OF-ANSWER");
    const QString path = m_folder.filePath(QStringLiteral("long.pdf"));
    QCOMPARE(SaveAnswerLetter(letter, path), QString());
    const QString text = pdfText(path);
    static const QRegularExpression lastPage(QStringLiteral("Page (\\d+) of (\\d+)$"));
    const QRegularExpressionMatch last = lastPage.match(text);
    QVERIFY2(last.hasMatch(), qPrintable(text.right(200)));
    const int pages = last.captured(2).toInt();
    // The last footer's page number must equal its total.
    QCOMPARE(last.captured(1).toInt(), pages);
    QVERIFY(pages >= 2);
    // Each page's foot (the band 766 to 806 points down an A4 page, above its 15 mm margin) holds its number, and nothing else.
    for (int page = 1; page <= pages; ++page) {
        // pdftotext's -x, -y, -W and -H are pixels at its default 72 dpi, where a pixel is a
        // point, so 595 spans the whole A4 width.
        const QString foot = pdfText(path, { QStringLiteral("-f"), QString::number(page), QStringLiteral("-l"),
                                             QString::number(page), QStringLiteral("-x"), QStringLiteral("0"),
                                             QStringLiteral("-y"), QStringLiteral("766"), QStringLiteral("-W"),
                                             QStringLiteral("595"), QStringLiteral("-H"), QStringLiteral("40") });
        QCOMPARE(foot, QStringLiteral("Page %1 of %2").arg(page).arg(pages));
    }
    // Nothing is cut off at a page's foot: the last words and the references come through.
    QVERIFY(text.contains(QStringLiteral("END-OF-ANSWER")));
    QVERIFY(text.contains(QStringLiteral("Martindale, 38th edition")));
    // The last page must also render, which shows that the file is whole to its end.
    QVERIFY(!pdfPage(path, pages, m_folder.path()).isNull());
}

void TestAnswerLetter::eachParagraphRunsInItsOwnDirection()
{
    // Short paragraphs, so that each line's place on the page tells its direction: Arabic lines end at
    // the right margin and start far from the left one; English ones start at the left margin.
    const auto rowsOf = [&](const QString& paragraph, const QString& name) {
        // The contacts are cleared so the header holds fewer lines; the same short paragraph fills
        // the question, the answer and the references.
        AnswerLetter letter = sampleLetter();
        letter.contacts.clear();
        letter.quest = paragraph;
        letter.respond = paragraph;
        letter.ref = paragraph;
        const QString path = m_folder.filePath(name + QStringLiteral(".pdf"));
        // A save error returns a null page, which makes the check below fail.
        if (!SaveAnswerLetter(letter, path).isEmpty())
            return std::pair { QImage(), QList<InkRow>() };
        const QImage page = pdfPage(path, 1, m_folder.path());
        return std::pair { page, inkRows(page) };
    };
    const auto [arabicPage, arabic] = rowsOf(QStringLiteral("جرعة الأطفال"), QStringLiteral("arabic"));
    const auto [englishPage, english] = rowsOf(QStringLiteral("Dose for children"), QStringLiteral("english"));
    QVERIFY(!arabicPage.isNull() && !englishPage.isNull());
    const int width = arabicPage.width();
    // Counts the rows whose leftmost ink lies past mid-page; at 496 pixels the line falls at 248.
    const auto startingRight = [width](const QList<InkRow>& rows) {
        return std::count_if(rows.begin(), rows.end(), [width](const InkRow& row) { return row.left > width / 2; });
    };
    // The centre's name, the date, the rule and the three headings, then one line a paragraph.
    QVERIFY2(arabic.size() >= 8, qPrintable(QString::number(arabic.size())));
    QCOMPARE(startingRight(arabic), 4); // the date line, and the three Arabic paragraphs
    QCOMPARE(startingRight(english), 1); // the date line alone
}

void TestAnswerLetter::viewerSavesAndPrintsTheLetter()
{
    ScriptedPrompter prompter;
    RecordingDesktop desktop;
    // A fixed clock pins the date that the letter prints.
    FixedClock clock(QDate(2014, 11, 28));
    Settings settings;
    settings.centreName = QStringLiteral("مركز معلومات الدواء");
    AppContext context(settings, prompter, desktop, clock);
    context.user.auth = 2;
    // The question id names the file offered in the save prompt, which the prompter records as
    // title|suggested name.
    context.selected.questid = 4711;
    context.selected.quest = ArabicQuestion;
    context.selected.respond = QStringLiteral("Avoid the combination");
    context.selected.ref = QStringLiteral("Stockley");
    FormShowQuest viewer(context);

    const QString saved = m_folder.filePath(QStringLiteral("saved.pdf"));
    // Each answer is queued before its action fires, because the action asks at once and the
    // prompter replies from its queue.
    prompter.queueSaveFile(saved);
    viewer.findChild<QAction*>(QStringLiteral("mnuLetterPdf"))->trigger();
    QCOMPARE(prompter.prompts(), QStringList { QStringLiteral("Save the letter as PDF|Question 4711.pdf") });
    QString text = pdfText(saved);
    QVERIFY2(text.contains(QStringLiteral("Avoid the combination")) && text.contains(QStringLiteral("Stockley"))
                 && text.contains(QStringLiteral("Date: 2014-11-28")) && text.contains(QStringLiteral("معلومات")),
             qPrintable(text));

    // Printing goes through the system's print dialog; here the "printer" is a PDF file.
    const QString printed = m_folder.filePath(QStringLiteral("printed.pdf"));
    // Returning true stands for the print dialog being accepted with this printer set up.
    prompter.queuePrinter([&](QPrinter* printer) {
        printer->setOutputFormat(QPrinter::PdfFormat);
        printer->setOutputFileName(printed);
        return true;
    });
    viewer.findChild<QAction*>(QStringLiteral("mnuLetterPrint"))->trigger();
    text = pdfText(printed);
    QVERIFY2(text.contains(QStringLiteral("Avoid the combination")) && text.contains(QStringLiteral("Page 1 of 1")),
             qPrintable(text));

    // Cancelled: nothing written, nothing said.
    prompter.queueSaveFile(QString());
    viewer.findChild<QAction*>(QStringLiteral("mnuLetterPdf"))->trigger();
    prompter.queuePrinter([](QPrinter*) { return false; });
    viewer.findChild<QAction*>(QStringLiteral("mnuLetterPrint"))->trigger();
    QCOMPARE(prompter.messages(), QStringList());
    QCOMPARE(prompter.problems(), QString());
}

// The path's folder does not exist, so the save fails. Exactly one message must follow, and it
// must appear after the busy cursor is gone.
void TestAnswerLetter::viewerSaysWhenTheLetterIsNotSaved()
{
    ScriptedPrompter prompter;
    RecordingDesktop desktop;
    FixedClock clock(QDate(2014, 11, 28));
    AppContext context(Settings(), prompter, desktop, clock);
    context.selected.questid = 1;
    context.selected.quest = QStringLiteral("Q");
    FormShowQuest viewer(context);
    prompter.queueSaveFile(m_folder.filePath(QStringLiteral("no such folder/letter.pdf")));
    viewer.findChild<QAction*>(QStringLiteral("mnuLetterPdf"))->trigger();
    QCOMPARE(prompter.messages().size(), 1);
    QVERIFY2(prompter.lastMessage().startsWith(QStringLiteral("The letter was not saved: ")), qPrintable(prompter.lastMessage()));
    QCOMPARE(prompter.messagesUnderBusyCursor(), QStringList());
}

QTEST_MAIN(TestAnswerLetter)
#include "TestAnswerLetter.moc"
