/*
 * Shows the selected question held in the app context in read-only boxes and labels under an
 * "Edit" menu, and carries that menu's commands. Each menu action is connected through the
 * window's CommandGuard, so commands run one at a time. The commands read m_context.selected
 * rather than the boxes. Only the delete message reads the question box, and the answer editor
 * takes the class from its label. Deleting and the sender details depend on the user's authority,
 * and deleting is also open to the question's own sender. The letter commands build an
 * AnswerLetter from the settings and the selection and hand it to the save or print helpers.
 */
#include "questions/FormShowQuest.h"

#include "questions/AnswerLetter.h"
#include "questions/FormAdd.h"
#include "questions/LetterPrinting.h"
#include "questions/QuestionStore.h"
#include "server/QueryHelpers.h"
#include "values/Conventions.h"
#include "session/AppContext.h"
#include "ui/BusyCursor.h"
#include "ui/Desktop.h"
#include "ui/Fonts.h"
#include "ui/Prompter.h"
#include "ui/TextBox.h"
#include "ui/TextHelpers.h"

#include <QClipboard>
#include <QGridLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QMenuBar>
#include <QPlainTextEdit>

namespace rovanta {

namespace {

// Ends each line of the clipboard text and of the sender details message.
const QString CRLF = QStringLiteral("\r\n");

// The bold 10-point sans-serif caption above each text box.
QLabel* heading(QWidget* parent, const QString& name, const QString& text)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setFont(QFont(SansSerifFont, 10, QFont::Bold));
    return label;
}

// Values from the server: shown as written, never as markup.
QLabel* valueLabel(QWidget* parent, const QString& name, const QString& text, const QString& family)
{
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    label->setTextFormat(Qt::PlainText);
    label->setFont(QFont(family, 10));
    label->setText(text);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

} // namespace

// Builds the letter from the centre's settings and the selected question, dated by the context's
// clock.
AnswerLetter FormShowQuest::letter() const
{
    const Settings& settings = m_context.settings;
    AnswerLetter letter;
    letter.centre = settings.centreName;
    letter.contacts = { settings.website,
                        QStringLiteral("Tel: ") + settings.telephone1 + QStringLiteral(" - ") + settings.telephone2,
                        settings.contactEmail };
    // QString equality treats null and empty alike, so a blank website or email drops out. The
    // telephone line always keeps its "Tel: " prefix, so it stays even when both numbers are
    // blank.
    letter.contacts.removeAll(QString());
    letter.date = m_context.clock.today();
    letter.quest = m_context.selected.quest;
    letter.respond = m_context.selected.respond;
    letter.ref = m_context.selected.ref;
    return letter;
}

void FormShowQuest::saveLetter()
{
    // The suggested file name carries the question's id as StampText writes it.
    const QString path = m_context.prompter.askSaveFile(
        this, QStringLiteral("Save the letter as PDF"),
        QStringLiteral("Question %1.pdf").arg(StampText(m_context.selected.questid)), QStringLiteral("PDF files (*.pdf)"));
    // An empty path means the save dialog was cancelled; nothing is written.
    if (path.isEmpty())
        return;
    QString failure;
    {
        // The busy cursor is scoped to the save alone, so it is gone before any failure message
        // shows.
        BusyCursor busy;
        failure = SaveAnswerLetter(letter(), path);
    }
    // SaveAnswerLetter reports success with an empty text; any other text follows the message's
    // prefix.
    if (!failure.isEmpty())
        m_context.prompter.message(this, QStringLiteral("The letter was not saved: ") + failure);
}

void FormShowQuest::printLetter()
{
    const PrintOutcome outcome = PrintAnswerLetter(m_context.prompter, this, letter(),
                                                   QStringLiteral("Question %1").arg(StampText(m_context.selected.questid)));
    // Printed and Cancelled end silently. Only Failed is reported: with the loader's error when
    // the module could not be had, otherwise with a plain message.
    if (outcome.result != PrintResult::Failed)
        return;
    if (outcome.error.isEmpty())
        m_context.prompter.message(this, QStringLiteral("The letter could not be printed."));
    else
        m_context.prompter.message(this, QStringLiteral("The letter could not be printed: ") + outcome.error);
}

QString FormShowQuest::ClipboardText(const QString& quest, const QString& respond, const QString& ref)
{
    // For quest "Q", respond "A" and ref "R" the lines read "Rovanta system", a blank line, "Q", a
    // blank line, "Answer:", "A", a blank line, "References:", "R", and each line ends in CR LF.
    return QStringLiteral("Rovanta system") + CRLF + CRLF + quest + CRLF + CRLF + QStringLiteral("Answer:") + CRLF
        + respond + CRLF + CRLF + QStringLiteral("References:") + CRLF + ref + CRLF;
}

FormShowQuest::FormShowQuest(AppContext& context, QWidget* parent)
    : QDialog(parent)
    , m_context(context)
{
    setObjectName(QStringLiteral("FormShowQuest"));
    setWindowTitle(QStringLiteral("Show Answer"));
    resize(760, 620);
    const SelectedQuestion& question = m_context.selected;

    auto* menuBar = new QMenuBar(this);
    auto* edit = menuBar->addMenu(QStringLiteral("Edit"));
    edit->setObjectName(QStringLiteral("mnucontrol"));
    // Each action's triggered signal goes through m_commands.slot, so the menu commands share the
    // window's one-at-a-time guard.
    const auto addItem = [&](const QString& name, const QString& caption, void (FormShowQuest::*run)()) {
        QAction* action = edit->addAction(caption);
        action->setObjectName(name);
        connect(action, &QAction::triggered, this, m_commands.slot(this, run));
    };
    addItem(QStringLiteral("mnu_C_C"), QStringLiteral("Copy all data to Clipboard"), &FormShowQuest::copyToClipboard);
    addItem(QStringLiteral("Mnu_erterter"), QStringLiteral("Delete this question"), &FormShowQuest::deleteQuestion);
    addItem(QStringLiteral("Mnu_rtret"), QStringLiteral("Add Answer(Admin Olnly)"), &FormShowQuest::openAnswerEditor);
    addItem(QStringLiteral("mnu_yeterte"), QStringLiteral("Sender Informayion(Admin Olnly)"),
            &FormShowQuest::showSenderInformation);
    edit->addSeparator();
    addItem(QStringLiteral("mnuLetterPdf"), QStringLiteral("Save as Letter (PDF)"), &FormShowQuest::saveLetter);
    addItem(QStringLiteral("mnuLetterPrint"), QStringLiteral("Print Letter"), &FormShowQuest::printLetter);

    const QFont arabic(ArabicFont, 11);
    m_quest = MakeTextBox(this, QStringLiteral("TtQuest"), arabic);
    SetBoxText(m_quest, question.quest);
    auto* answer = MakeTextBox(this, QStringLiteral("TtAnswer"), arabic);
    SetBoxText(answer, question.respond);
    auto* references = MakeTextBox(this, QStringLiteral("TtRef"), arabic);
    SetBoxText(references, question.ref);

    // The answer giver and the date go through ValueText and StampToDateText; the class,
    // speciality, sender and address show as stored.
    auto* answerGiver = valueLabel(this, QStringLiteral("LLLAnswerGiver"), ValueText(question.answergiver), ArabicFont);
    auto* date = valueLabel(this, QStringLiteral("LLLDate"), StampToDateText(question.date), ArabicFont);
    m_classQuest = valueLabel(this, QStringLiteral("LLLClassQuest"), question.classquest, SansSerifFont);
    auto* classQuester = valueLabel(this, QStringLiteral("LLLClassQuester"), question.classrequester, SansSerifFont);
    auto* quester = valueLabel(this, QStringLiteral("LLLQuester"), question.quester, ArabicFont);
    auto* adress = valueLabel(this, QStringLiteral("LLLAdress"), question.adress, ArabicFont);

    auto* facts = new QGridLayout;
    // The position of each fact in this list decides its grid cell below.
    const QList<QPair<QString, QLabel*>> rows = { { QStringLiteral("Answer giver"), answerGiver },
                                                  { QStringLiteral("Date"), date },
                                                  { QStringLiteral("Class"), m_classQuest },
                                                  { QStringLiteral("Speciality"), classQuester },
                                                  { QStringLiteral("Sender"), quester },
                                                  { QStringLiteral("Address"), adress } };
    for (int i = 0; i < rows.size(); ++i) {
        auto* caption = new QLabel(rows.at(i).first + QLatin1Char(':'), this);
        caption->setFont(QFont(SansSerifFont, 9));
        // Three caption and value pairs fit on each grid row: row i / 3, the caption in column (i
        // % 3) * 2 and the value one column to its right. For example, "Sender" at i = 4 goes to
        // row 1, caption column 2, value column 3.
        facts->addWidget(caption, i / 3, (i % 3) * 2);
        facts->addWidget(rows.at(i).second, i / 3, (i % 3) * 2 + 1);
        // Only the value columns 1, 3 and 5 stretch, so the captions keep their natural width.
        facts->setColumnStretch((i % 3) * 2 + 1, 1);
    }

    auto* layout = new QGridLayout(this);
    layout->setMenuBar(menuBar);
    layout->addWidget(heading(this, QStringLiteral("Label1"), QStringLiteral("Question")), 0, 0);
    layout->addWidget(m_quest, 1, 0);
    layout->addWidget(heading(this, QStringLiteral("Label4"), QStringLiteral("Answers")), 2, 0);
    layout->addWidget(answer, 3, 0);
    layout->addWidget(heading(this, QStringLiteral("Label5"), QStringLiteral("References")), 4, 0);
    layout->addWidget(references, 5, 0);
    layout->addLayout(facts, 6, 0);
    // Spare height goes to the question, answer and references boxes in the ratio 2 : 4 : 1.
    layout->setRowStretch(1, 2);
    layout->setRowStretch(3, 4);
    layout->setRowStretch(5, 1);
}

void FormShowQuest::copyToClipboard()
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    UseArabicKeyboard(m_context.desktop);
    const SelectedQuestion& question = m_context.selected;
    // The text comes from the selection in the context, not from the boxes.
    clipboard->setText(ClipboardText(question.quest, question.respond, question.ref));
    m_context.prompter.message(this, QStringLiteral("Done!,Copying all question data to clipboard,Paste it anywhrer"));
}

void FormShowQuest::deleteQuestion()
{
    const SelectedQuestion& question = m_context.selected;
    // The user is blocked only when they are neither the question's sender by name nor at Team
    // authority or above.
    if (m_context.user.name != question.quester && m_context.user.auth < Authority::Team) {
        m_context.prompter.message(this,
                                   QStringLiteral("You are not allowed to edit any question comes from another sender"));
        return;
    }
    const QString word
        = m_context.prompter.askText(this, QStringLiteral("Write '7263' to delete this question and its answer"));
    // Any other answer leaves the question in place without a message.
    if (word != QLatin1String("7263"))
        return;
    // The lambda scopes the busy cursor to the server call, so the cursor is back before any
    // message.
    const DbResult<int> deleted = [&]() {
        BusyCursor busy;
        return DeleteQuestion(m_context.server, question.questid);
    }();
    // Every failed call is reported as a connection problem, whatever the server's error was.
    if (!deleted.ok()) {
        m_context.prompter.message(this, QStringLiteral("Bad Internet Connection Reconnect  now"));
        return;
    }
    // Deleted by somebody else meanwhile: nothing to say, and the viewer stays.
    if (deleted.value() <= 0)
        return;
    // The message quotes the question box's text, and accept() then closes the viewer as accepted.
    m_context.prompter.message(this, QStringLiteral("We Deleted (  ") + BoxText(m_quest) + QStringLiteral("  )"));
    accept();
}

void FormShowQuest::openAnswerEditor()
{
    // Below Team authority the editor never opens, even for the user's own question.
    if (m_context.user.auth < Authority::Team) {
        m_context.prompter.message(this,
                                   QStringLiteral("You are not allowed to edit any question comes from another centers"));
        return;
    }
    const SelectedQuestion& question = m_context.selected;
    // A selection whose id is 0 opens nothing, and no message is shown.
    if (question.questid == 0)
        return;
    FormAdd editor(m_context, this);
    // The editor is filled with the selection's texts and with the class as its label shows it.
    editor.fill(question.quest, question.respond, question.ref, m_classQuest->text());
    m_context.prompter.openModal(&editor);
}

void FormShowQuest::showSenderInformation()
{
    // Below Team authority the command does nothing, without a message.
    if (m_context.user.auth < Authority::Team)
        return;
    const SelectedQuestion& question = m_context.selected;
    m_context.prompter.message(this, QStringLiteral("Telephone  = ") + question.tel + CRLF + QStringLiteral("Email  = ")
                                         + question.email + CRLF);
}

} // namespace rovanta
