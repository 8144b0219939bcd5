/*
 * Builds the account registration dialog and checks and sends what the newcomer types. The
 * constructor stacks seven labelled fields at fixed positions and routes OK and Cancel through the
 * window's command guard. A click on the read-only address field opens the address picker, whose
 * choice comes back through the shared context's pickedAddress. OK checks the fields in a fixed
 * order and then, under a busy cursor, asks the server whether the syndicate identifier exists and
 * registers the account if it does not. Focus or typing in the name or email field switches the
 * desktop keyboard to Arabic or English.
 */
#include "accounts/FormAddUser.h"

#include "accounts/AccountStore.h"
#include "accounts/AddressList.h"
#include "accounts/FFFAdress.h"
#include "values/Conventions.h"
#include "server/QueryHelpers.h"
#include "session/AppContext.h"
#include "ui/BusyCursor.h"
#include "ui/Desktop.h"
#include "ui/Fonts.h"
#include "ui/Prompter.h"
#include "ui/QuilButton.h"
#include "ui/TextHelpers.h"

#include <QComboBox>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>

namespace rovanta {

// Adds the entries in table order; each entry's text is what registerAccount later stores as the
// speciality.
void FillAccountSpecialities(QComboBox* list)
{
    static const char* const specialities[]
        = { "pharmacist.Clicnical",      "pharmacist.community pharmacy", "pharmacist.Hospitals",
            "pharmacist.Independent Prescribing", "pharmacist.Others", "phys.Dermatologist",
            "phys.Ophthalmologist",      "phys.Psychiatrist",              "phys.Veterinarian",
            "phys.Dentist",              "phys.General practitioner",      "phys.Surgeon",
            "phys.Gynecologist",         "phys.Pediatrician",              "phys.Cardiologist",
            "phys.Others",               "Nurse",                          "Patient" };
    for (const char* speciality : specialities)
        list->addItem(QString::fromLatin1(speciality));
}

FormAddUser::FormAddUser(AppContext& context, QWidget* parent)
    : QDialog(parent)
    , m_context(context)
{
    setObjectName(QStringLiteral("FormAddUser"));
    setWindowTitle(QStringLiteral("Creat New Account"));
    // Every control is placed by absolute geometry, so the window keeps one size.
    setFixedSize(520, 346);

    // Running vertical position: each field call moves it down 38 pixels, so after the seven
    // fields it is 16 + 7 × 38 = 282 and the buttons sit at 286.
    int top = 16;
    const auto field = [&](const QString& labelName, const QString& caption, QWidget* box, const QString& boxName) {
        auto* label = new QLabel(caption, this);
        label->setObjectName(labelName);
        label->setGeometry(20, top + 3, 130, 24);
        box->setObjectName(boxName);
        // The box is created without a parent; reparenting it here gives it to the dialog, which
        // deletes it along with itself.
        box->setParent(this);
        box->setGeometry(160, top, 340, 28);
        top += 38;
    };
    m_name = new QLineEdit;
    m_name->setFont(QFont(ArabicFont, 11));
    field(QStringLiteral("Label1"), QStringLiteral("Arabic Name"), m_name, QStringLiteral("tttName"));
    m_syid = new QLineEdit;
    m_syid->setMaxLength(8);
    field(QStringLiteral("Label2"), QStringLiteral("Syndicate ID"), m_syid, QStringLiteral("tttSyId"));
    m_password = new QLineEdit;
    m_password->setMaxLength(20);
    // A password is typed unseen, as on the sign-in window.
    m_password->setEchoMode(QLineEdit::Password);
    field(QStringLiteral("Label4"), QStringLiteral("PassWord"), m_password, QStringLiteral("tttPassWord"));
    m_tel = new QLineEdit;
    field(QStringLiteral("Label6"), QStringLiteral("Tel"), m_tel, QStringLiteral("tttTel"));
    m_adress = new QLineEdit;
    // Only pickAddress fills this field, so the user cannot type an address that MatchAddress has
    // not accepted.
    m_adress->setReadOnly(true);
    m_adress->setFont(QFont(ArabicFont, 11));
    m_adress->setCursor(Qt::PointingHandCursor);
    m_adress->setPlaceholderText(QStringLiteral("…"));
    field(QStringLiteral("Label7"), QStringLiteral("Adress"), m_adress, QStringLiteral("tttAdress"));
    m_speciality = new QComboBox;
    m_speciality->setEditable(false);
    FillAccountSpecialities(m_speciality);
    // No speciality is chosen at first, so registerAccount's index check refuses an untouched
    // list.
    m_speciality->setCurrentIndex(-1);
    field(QStringLiteral("Label8"), QStringLiteral("Speciality"), m_speciality, QStringLiteral("ComboSpeciality"));
    m_email = new QLineEdit;
    field(QStringLiteral("Label3"), QStringLiteral("Email"), m_email, QStringLiteral("tttEmail"));

    auto* ok = QuilButton::place(this, QStringLiteral("QuilButton1"), QStringLiteral("OK"), { 3195, 660 }, { 36, top + 4 });
    auto* cancel
        = QuilButton::place(this, QStringLiteral("QuilButton2"), QStringLiteral("Cancel"), { 3195, 660 }, { 270, top + 4 });
    // Both buttons share the window's guard, so OK cannot start while another command runs.
    for (QuilButton* button : { ok, cancel })
        button->setCommandGuard(&m_commands);
    connect(ok, &QuilButton::Click, this, &FormAddUser::registerAccount);
    connect(cancel, &QuilButton::Click, this, &QDialog::reject);

    m_name->installEventFilter(this);
    m_email->installEventFilter(this);
    m_adress->installEventFilter(this);
    // The keyboard is switched on every edit as well as on focus-in.
    connect(m_name, &QLineEdit::textChanged, this, [this]() { UseArabicKeyboard(m_context.desktop); });
    connect(m_email, &QLineEdit::textChanged, this, [this]() { UseEnglishKeyboard(m_context.desktop); });
}

bool FormAddUser::eventFilter(QObject* watched, QEvent* event)
{
    // Focus-in only switches the keyboard and falls through, so the box still receives its focus.
    if (event->type() == QEvent::FocusIn) {
        if (watched == m_name)
            UseArabicKeyboard(m_context.desktop);
        else if (watched == m_email)
            UseEnglishKeyboard(m_context.desktop);
    }
    // A release on the address box opens the picker through the guard and is consumed, so the
    // read-only box never handles it.
    if (watched == m_adress && event->type() == QEvent::MouseButtonRelease) {
        m_commands.run([this]() { pickAddress(); });
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

// The picker is modal, and its choice is read from the context once it closes; the field changes
// only for a choice that MatchAddress counts as 1, and otherwise a message is shown and the old
// text stays.
void FormAddUser::pickAddress()
{
    FFFAdress picker(m_context, this);
    m_context.prompter.openModal(&picker);
    const QString& picked = m_context.pickedAddress;
    if (MatchAddress(m_context.addressList, picked) != 1) {
        m_context.prompter.message(this, QStringLiteral("يجب ان يكون احنيارك هو المحافظة والمركز"));
        return;
    }
    if (!picked.isEmpty())
        m_adress->setText(picked);
}

// Each check below shows its message and stops at the first failure, so the user fixes one field
// at a time; the server is reached only when all of them pass.
void FormAddUser::registerAccount()
{
    Prompter& prompter = m_context.prompter;
    if (MatchAddress(m_context.addressList, m_adress->text()) != 1) {
        prompter.message(this, QStringLiteral("حدد عنوانك كالاتي  الغربية.بسيون"));
        return;
    }
    // Counted as every comparison sees the name, without the blanks at its ends: sixteen blanks are no name.
    if (CharacterCount(TrimText(m_name->text())) < 16) {
        prompter.message(this, QStringLiteral("يجب ان لا يقل طول الاسم عن ستة عشر  حرفا"));
        return;
    }
    // The identifier is read as a number; anything below 100 counts as too short.
    const double syid = SyidFromText(m_syid->text());
    if (syid < 100) {
        prompter.message(this, QStringLiteral("Short Syndicate ID"));
        return;
    }
    if (CharacterCount(m_password->text()) < 3) {
        prompter.message(this, QStringLiteral("Short password"));
        return;
    }
    // These three are required, but they are refused without a message.
    if (m_tel->text().isEmpty() || m_email->text().isEmpty() || m_speciality->currentIndex() < 0)
        return;

    const QString taken = QStringLiteral("this Syndicate id is presnt");
    RegisterResult result = RegisterResult::Failed;
    {
        // The busy cursor lives only for the server calls and is gone before any message below is
        // shown.
        BusyCursor busy;
        LetEventsRun();
        if (SyidExists(m_context.server, syid)) {
            result = RegisterResult::SyidTaken;
        } else {
            // The stored name is the box text as typed; the trimming above served only the length
            // check.
            NewAccount account { m_name->text(),  syid,
                                 m_adress->text(), m_password->text(),
                                 m_tel->text(),   m_speciality->currentText(),
                                 m_email->text(),  TodayStamp(m_context.clock) };
            result = RegisterAccount(m_context.server, account);
        }
    }
    // Only Added closes the dialog, with accept; every other result leaves the form filled so the
    // user can correct it and press OK again.
    switch (result) {
    case RegisterResult::Added:
        prompter.message(this, QStringLiteral("Your Account has created.Welcome"));
        accept();
        break;
    case RegisterResult::SyidTaken:
        // Also when another registration took the identifier since the check above.
        prompter.message(this, taken);
        break;
    case RegisterResult::NotAdded:
    case RegisterResult::Failed:
        prompter.message(this, QStringLiteral("this user can not be add ,Try again"));
        break;
    }
}

} // namespace rovanta
