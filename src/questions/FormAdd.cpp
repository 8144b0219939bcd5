/*
 * Builds the answer editor: a grid holding the question, category, answer and reference boxes,
 * with Save and Cancel routed through the window's command guard. The viewer calls fill before
 * showing the window. save requires every field, cleans each text with SqlText, and writes the
 * texts over the selected question's row with today's date and the member's id. A failed write
 * leaves the window open. A write that ran, whether or not it changed a row, closes the window
 * after a message.
 */
#include "questions/FormAdd.h"

#include "questions/QuestionStore.h"
#include "values/Conventions.h"
#include "server/QueryHelpers.h"
#include "session/AppContext.h"
#include "ui/BusyCursor.h"
#include "ui/Fonts.h"
#include "ui/Prompter.h"
#include "ui/SpecialityList.h"
#include "ui/TextBox.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>

namespace rovanta {

namespace {

// Every caption gets the same bold sans-serif font; `name` only sets the object name.
QLabel* caption(QWidget* parent, const QString& name, const QString& text)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setFont(QFont(SansSerifFont, 10, QFont::Bold));
    return label;
}

} // namespace

FormAdd::FormAdd(AppContext& context, QWidget* parent)
    : QDialog(parent)
    , m_context(context)
{
    setObjectName(QStringLiteral("FormAdd"));
    setWindowTitle(QStringLiteral("Update the Question"));
    resize(720, 640);

    const QFont arabic(ArabicFont, 11);
    m_quest = MakeTextBox(this, QStringLiteral("tttQuest"), arabic);
    m_class = MakeClassBox(this);
    m_answer = MakeTextBox(this, QStringLiteral("tttAnsower"), arabic);
    m_ref = MakeTextBox(this, QStringLiteral("tttRef"), arabic);

    auto* saveButton = new QPushButton(QStringLiteral("Save"), this);
    saveButton->setObjectName(QStringLiteral("Command1"));
    // Neither button becomes the dialog's default when it has focus, so Enter does not press Save
    // or Cancel.
    saveButton->setAutoDefault(false);
    auto* cancelButton = new QPushButton(QStringLiteral("Cancel"), this);
    cancelButton->setObjectName(QStringLiteral("Command2"));
    cancelButton->setAutoDefault(false);
    connect(saveButton, &QPushButton::clicked, this, m_commands.slot(this, &FormAdd::save));
    // Cancel runs through the same guard as Save, so it is one of the commands that cannot run
    // while another is running.
    connect(cancelButton, &QPushButton::clicked, this, m_commands.slot([this]() { reject(); }));

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(saveButton);
    buttons->addWidget(cancelButton);

    auto* layout = new QGridLayout(this);
    layout->addWidget(caption(this, QStringLiteral("Label1"), QStringLiteral("Question")), 0, 0);
    layout->addWidget(m_quest, 1, 0, 1, 2);
    layout->addWidget(caption(this, QStringLiteral("Label2"), QStringLiteral("Question Catigory")), 2, 0);
    layout->addWidget(m_class, 2, 1);
    layout->addWidget(caption(this, QStringLiteral("Label4"), QStringLiteral("Answer")), 3, 0);
    layout->addWidget(m_answer, 4, 0, 1, 2);
    layout->addWidget(caption(this, QStringLiteral("Label5"), QStringLiteral("References")), 5, 0);
    layout->addWidget(m_ref, 6, 0, 1, 2);
    layout->addLayout(buttons, 7, 0, 1, 2);
    // Extra height goes 2:4:1 to the question, answer and reference boxes. Column 1 takes extra
    // width, so the category box widens and the captions stay narrow.
    layout->setRowStretch(1, 2);
    layout->setRowStretch(4, 4);
    layout->setRowStretch(6, 1);
    layout->setColumnStretch(1, 1);
}

void FormAdd::fill(const QString& quest, const QString& respond, const QString& ref, const QString& classquest)
{
    SetBoxText(m_answer, respond);
    SetBoxText(m_ref, ref);
    SetBoxText(m_quest, quest);
    // setEditText shows the category even when it is not one of the box's entries.
    m_class->setEditText(classquest);
}

bool FormAdd::All_Fellds_Is_OK() const
{
    // Each text is trimmed before the test: a field of only blanks counts as empty, and the first
    // empty field ends the check.
    return !TrimText(BoxText(m_quest)).isEmpty() && !TrimText(BoxText(m_answer)).isEmpty()
        && !TrimText(m_class->currentText()).isEmpty() && !TrimText(BoxText(m_ref)).isEmpty();
}

void FormAdd::save()
{
    if (!All_Fellds_Is_OK()) {
        m_context.prompter.message(this, QStringLiteral("All squares are required"));
        return;
    }
    // The fields follow the order of AnswerFields. The four texts are cleaned with SqlText, while
    // the giver id is the signed-in member's syid as it stands.
    const AnswerFields fields { SqlText(BoxText(m_quest)),       SqlText(BoxText(m_answer)),
                                TodayStamp(m_context.clock),     SqlText(m_class->currentText()),
                                m_context.user.syid,             SqlText(BoxText(m_ref)) };
    // The busy cursor lives only inside the lambda, so it is gone before any message box opens.
    const DbResult<int> saved = [&]() {
        BusyCursor busy;
        return SaveAnswer(m_context.server, m_context.selected.questid, fields);
    }();
    if (!saved.ok()) {
        // The editor stays open with everything typed, to be saved again.
        m_context.prompter.message(this, QStringLiteral("Failed!"));
        return;
    }
    // A count of 0 means the statement ran but changed no row. It still closes the editor, showing
    // "Can not Update" instead of the success message.
    m_context.prompter.message(this, saved.value() > 0 ? QStringLiteral("Updated sucessfully")
                                                       : QStringLiteral("Can not Update"));
    accept();
}

} // namespace rovanta
