#pragma once

#include "session/AppContext.h"
#include "support/ScriptedPrompter.h"
#include "support/TestDatabase.h"
#include "ui/Desktop.h"

#include <QVariant>

#include <memory>

namespace rovanta::test {

// One DIC row as the question suites arrange them.
struct QuestionRow
{
    qint64 questid;
    QString quest;
    QVariant respond;
    QVariant ref;
    qint64 date;
    QString quester;
    QString classrequester;
    QString classquest;
    qint64 answergiver;
    QString tel = QStringLiteral("0100000000");
    QString email = QStringLiteral("member@example.org");
    QString adress = QStringLiteral("القاهرة.مدينة نصر");
};

inline bool insertQuestion(TestDatabase& db, const QuestionRow& row)
{
    return db.exec(QStringLiteral("INSERT INTO DIC (questid, quest, respond, ref, date, quester, classrequester, "
                                  "classquest, answergiver, tel, email, adress) VALUES (?,?,?,?,?,?,?,?,?,?,?,?)"),
                   { QVariant(row.questid), QVariant(row.quest), row.respond, row.ref, QVariant(row.date),
                     QVariant(row.quester), QVariant(row.classrequester), QVariant(row.classquest),
                     QVariant(row.answergiver), QVariant(row.tel), QVariant(row.email), QVariant(row.adress) });
}

// Five questions: 4's text is contained in 1's, 2 is stored with blanks around it, 3 is Arabic, 5 holds
// an apostrophe; 2 and 3 are unanswered.
inline QList<QuestionRow> sampleQuestions()
{
    return {
        { 1, QStringLiteral("Dose of amoxicillin in children"), QStringLiteral("250 mg every 8 hours"),
          QStringLiteral("BNF for children"), 20141125, QStringLiteral("Ahmed Ali"), QStringLiteral("Pediatrics"),
          QStringLiteral("Antibiotics"), 1005 },
        { 2, QStringLiteral("  Warfarin and aspirin together  "), QStringLiteral("Avoid the combination"),
          QStringLiteral("Stockley"), 20141128, QStringLiteral("Mona Samir"), QStringLiteral("Clinical Pharmacy"),
          QStringLiteral("Interactions"), 0 },
        { 3, QStringLiteral("ما هي جرعة الباراسيتامول للرضع؟"), QStringLiteral("10-15 mg/kg كل 6 ساعات"),
          QStringLiteral("Martindale"), 20141101, QStringLiteral("Ahmed Ali"), QStringLiteral("Pediatrics"),
          QStringLiteral("Analgesics"), 0 },
        { 4, QStringLiteral("Dose of amoxicillin"), QStringLiteral("500 mg three times daily"), QString(), 20141031,
          QStringLiteral("Sara Adel"), QStringLiteral("Internal Medicine"), QStringLiteral("Antibiotics"), 1009 },
        { 5, QStringLiteral("It's safe in pregnancy?"), QStringLiteral("Category B"), QStringLiteral("Briggs"),
          20141120, QStringLiteral("sara adel"), QStringLiteral("Gynecology"), QStringLiteral("Pregnancy"), 1005 },
    };
}

inline bool insertSampleQuestions(TestDatabase& db)
{
    for (const QuestionRow& row : sampleQuestions()) {
        if (!insertQuestion(db, row))
            return false;
    }
    return true;
}

// The shared state of one window test: the suite's database, the scripted prompt seam and a fixed day.
struct WindowFixture
{
    explicit WindowFixture(const QString& suite)
        : db(suite)
    {
    }

    // A fresh context on the suite's database, signed in as `name` with `auth`, the link open: the
    // member's own server account, made for it with the contacts below.
    void signIn(const QString& name, qint16 auth, double syid = 1005)
    {
        TestDatabase::Member member;
        member.syid = static_cast<qint64>(syid);
        member.name = name;
        member.auth = auth;
        memberReady = db.addMember(member);
        Settings settings;
        settings.server = db.memberSettings(syid, member.password);
        settings.accountPrefix = db.accountPrefix();
        context = std::make_unique<AppContext>(settings, prompter, desktop, clock);
        context->server.OpenServerConnection();
        context->user.syid = syid;
        context->user.auth = auth;
        context->user.name = name;
        context->user.speciality = member.speciality;
        context->user.tel = member.tel;
        context->user.email = member.email;
        context->user.adress = member.adress;
    }

    // Whether the last signIn made its account.
    bool memberReady = false;

    TestDatabase db;
    ScriptedPrompter prompter;
    RecordingDesktop desktop;
    FixedClock clock { QDate(2014, 11, 28) };
    std::unique_ptr<AppContext> context;
};

} // namespace rovanta::test
