/*
 * Lets a member write a new question and send it to the centre. send first checks the category and
 * the question's length, and turns each CR LF pair into two blanks in the box. It then looks for
 * the question on the server, as typed and, if cleaning changes it, also in its cleaned form. A
 * new question is inserted with placeholder answer and reference texts and the member's details,
 * under an id drawn from m_newId. Each failure shows a message and leaves the window open with the
 * text kept.
 */
#include "questions/FormAddQuesFromEnUser.h"

#include "values/Conventions.h"
#include "server/QueryHelpers.h"
#include "session/AppContext.h"
#include "ui/BusyCursor.h"
#include "ui/Fonts.h"
#include "ui/Prompter.h"
#include "ui/QuilButton.h"
#include "ui/SpecialityList.h"
#include "ui/TextBox.h"
#include "ui/TextHelpers.h"

#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>

namespace rovanta {

namespace {

// The one message for a failed duplicate check, a failed insert and an insert that counted no row.
const QString CannotAdd = QStringLiteral("Can not Add this quetion");

} // namespace

FormAddQuesFromEnUser::FormAddQuesFromEnUser(AppContext& context, QWidget* parent, IdSource newId)
    : QDialog(parent)
    , m_context(context)
    , m_newId(newId ? std::move(newId) : IdSource(&RandomId))
{
    setObjectName(QStringLiteral("FormAddQuesFromEnUser"));
    setWindowTitle(QStringLiteral("Send Question To TARVEL"));
    // The window has a fixed size because every child is placed at fixed coordinates.
    setFixedSize(640, 470);

    auto* prompt = new QLabel(QStringLiteral("Add your questin in english language"), this);
    prompt->setObjectName(QStringLiteral("Label1"));
    prompt->setFont(QFont(SansSerifFont, 10, QFont::Bold));
    prompt->setGeometry(20, 12, 600, 24);

    m_quest = MakeTextBox(this, QStringLiteral("tttQuest"), QFont(ArabicFont, 11));
    m_quest->setGeometry(20, 40, 600, 250);

    auto* classLabel = new QLabel(QStringLiteral("Question Class"), this);
    classLabel->setObjectName(QStringLiteral("Label2"));
    classLabel->setFont(QFont(SansSerifFont, 10, QFont::Bold));
    classLabel->setGeometry(20, 306, 140, 26);

    m_class = MakeClassBox(this);
    m_class->setGeometry(170, 304, 450, 28);

    auto* sendButton = QuilButton::place(this, QStringLiteral("QuilButton1"), QStringLiteral("Send To Rovanta"),
                                         { 5595, 705 }, { 134, 346 });
    auto* cancelButton = QuilButton::place(this, QStringLiteral("QuilButton2"), QStringLiteral("Cancel"), { 5175, 690 },
                                           { 148, 402 });
    // Both buttons get the window's guard, so a click runs only when no other command is running.
    for (QuilButton* button : { sendButton, cancelButton })
        button->setCommandGuard(&m_commands);
    connect(sendButton, &QuilButton::Click, this, &FormAddQuesFromEnUser::send);
    connect(cancelButton, &QuilButton::Click, this, &QDialog::reject);
}

void FormAddQuesFromEnUser::send()
{
    // The category must be non-blank once trimmed; the question's length is checked next, and
    // either failure gives the same message.
    bool valid = !TrimText(m_class->currentText()).isEmpty();
    // Line breaks go as two blanks, and the box shows it so whatever comes next.
    QString question = BoxText(m_quest);
    // Only the CR LF pair is replaced; a lone LF or CR stays in the text.
    question.replace(QLatin1String("\r\n"), QLatin1String("  "));
    // The box is given the changed text, so it shows exactly what is checked and sent.
    SetBoxText(m_quest, question);
    // Fewer than six characters after trimming refuses the question: "  abc  " trims to 3
    // characters and fails.
    if (CharacterCount(TrimText(question)) < 6)
        valid = false;
    if (!valid) {
        m_context.prompter.message(this, QStringLiteral("All Felds required!"));
        return;
    }

    const DbResult<bool> exists = [&]() -> DbResult<bool> {
        BusyCursor busy;
        auto asTyped = QuestionExists(m_context.server, question);
        // The question is stored cleaned (trimmed, apostrophes as blanks): an earlier copy of it is stored so.
        const QString stored = SqlText(question);
        // The typed form's answer stands when the lookup failed, when it found a match, or when
        // cleaning changes nothing, so a second lookup runs only for a text that SqlText alters.
        if (!asTyped.ok() || asTyped.value() || stored == question)
            return asTyped;
        return QuestionExists(m_context.server, stored);
    }();
    if (!exists.ok()) {
        m_context.prompter.message(this, CannotAdd);
        return;
    }
    if (exists.value()) {
        m_context.prompter.message(this, QStringLiteral("this question  enterd previusly"));
        return;
    }

    const CurrentUser& user = m_context.user;
    // The question, speciality and category are cleaned with SqlText, while name, phone, email and
    // address go in unchanged.
    const NewQuestion row { SqlText(question),
                            QStringLiteral("this question wait for answer"),
                            TodayStamp(m_context.clock),
                            user.name,
                            SqlText(user.speciality),
                            SqlText(m_class->currentText()),
                            QStringLiteral("the references will be add when the answer added"),
                            user.tel,
                            user.email,
                            user.adress };
    const DbResult<int> inserted = [&]() {
        BusyCursor busy;
        // m_newId is passed to InsertQuestion, which draws the new row's id from it.
        return InsertQuestion(m_context.server, row, m_newId);
    }();
    // A statement that ran but inserted no row is treated like a failure, and the window stays
    // open.
    if (!inserted.ok() || inserted.value() < 1) {
        m_context.prompter.message(this, CannotAdd);
        return;
    }
    m_context.prompter.message(this, QStringLiteral("This question has sent successfully"));
    accept();
}

} // namespace rovanta
