#include "questions/QuestionStore.h"
#include "reports/CentreReport.h"
#include "server/QueryHelpers.h"
#include "server/ServerConnection.h"
#include "server/Statement.h"
#include "support/TestDatabase.h"

#include <QRandomGenerator>
#include <QSet>
#include <QThread>
#include <QtTest>

#include <algorithm>
#include <atomic>
#include <functional>
#include <optional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

using namespace rovanta;
using rovanta::test::TestDatabase;

namespace {

// The texts a search may look in, as the field searches name them, and those "In Any" looks in.
const QStringList FieldColumns = { QStringLiteral("quest"), QStringLiteral("respond"), QStringLiteral("ref"),
                                   QStringLiteral("classquest"), QStringLiteral("classrequester") };
const QStringList AnyColumns
    = { QStringLiteral("quest"), QStringLiteral("respond"), QStringLiteral("ref"), QStringLiteral("quester") };

// A folding of our own, made another way than the server's (Unicode decomposition, which also splits the
// hamza off its carrier), to tell a spelling variant from a row that should not have been found.
QString variantKey(QString text)
{
    // Heh with yeh above decomposes into another letter (ae) and a hamza: it is heh before that.
    text.replace(QChar(0x06C0), QChar(0x0647));
    QString folded;
    for (QChar c : text.normalized(QString::NormalizationForm_D)) {
        const char16_t u = c.unicode();
        if (c.category() == QChar::Mark_NonSpacing || u == 0x0640 || u == 0x200C)
            continue;
        if (u == 0x0671)
            c = QChar(0x0627);
        else if (u == 0x0649 || u == 0x06CC)
            c = QChar(0x064A);
        else if (u == 0x06A9)
            c = QChar(0x0643);
        else if (u == 0x0629)
            c = QChar(0x0647);
        else if (u >= 0x0660 && u <= 0x0669)
            c = QChar(u'0' + (u - 0x0660));
        else if (u >= 0x06F0 && u <= 0x06F9)
            c = QChar(u'0' + (u - 0x06F0));
        folded += c.toLower();
    }
    return folded;
}

// Words of both languages, many in more than one spelling, for the generated questions.
const QStringList Words = {
    QStringLiteral("أسبرين"), QStringLiteral("اسبرين"), QStringLiteral("إسهال"), QStringLiteral("آلام"),
    QStringLiteral("ٱلدواء"), QStringLiteral("مستشفى"), QStringLiteral("مستشفي"), QStringLiteral("صيدلية"),
    QStringLiteral("صيدليه"), QStringLiteral("جرعة"), QStringLiteral("مسؤول"), QStringLiteral("مسئول"),
    QStringLiteral("دَوَاءٌ"), QStringLiteral("الـــدواء"), QStringLiteral("٥٠٠"), QStringLiteral("۲۵"),
    QStringLiteral("ملغ"), QStringLiteral("الصداع"), QStringLiteral("حامل"), QStringLiteral("طفل"),
    QStringLiteral("الكُلى"), QStringLiteral("شكر"), QStringLiteral("سكر"), QStringLiteral("Aspirin"),
    QStringLiteral("PATIENT"), QStringLiteral("patient"), QStringLiteral("café"), QStringLiteral("naïve"),
    QStringLiteral("Pédiatrie"), QStringLiteral("Résumé"), QStringLiteral("dose"), QStringLiteral("500"),
    QStringLiteral("mg"), QStringLiteral("renal"), QStringLiteral("Paracétamol"), QStringLiteral("Ñandú"),
    QStringLiteral("ÜBER"), QStringLiteral("garçon"), QStringLiteral("?"), QStringLiteral(","),
    QStringLiteral("\r\n"), QStringLiteral("،"), QStringLiteral("؟"), QStringLiteral("(25)"),
    // As a Persian keyboard types them, and in Arabic letters.
    QStringLiteral("کودک"), QStringLiteral("كودك"), QStringLiteral("بیمار"), QStringLiteral("بيمار"),
    QStringLiteral("می\u200Cخواهم"), QStringLiteral("نسخۀ"), QStringLiteral("نسخه"),
};

QString sentence(QRandomGenerator& random, int words)
{
    QString text;
    for (int n = 0; n < words; ++n) {
        if (n > 0)
            text += QLatin1Char(' ');
        text += Words.at(random.bounded(Words.size()));
    }
    return text;
}

// A fragment a person might type, taken from a stored text: sometimes as it is, sometimes in another
// spelling of the same words.
QString respelled(QRandomGenerator& random, QString text)
{
    switch (random.bounded(6)) {
    case 0:
        return text;
    case 5:
        // As typed on a Persian keyboard: its own yeh and kaf, and the words' joins left out.
        return text.replace(QChar(0x064A), QChar(0x06CC)).replace(QChar(0x0643), QChar(0x06A9)).remove(QChar(0x200C));
    case 1:
        return text.toUpper();
    case 2:
        text.replace(QChar(0x0623), QChar(0x0627)).replace(QChar(0x0629), QChar(0x0647));
        return text.replace(QChar(0x0649), QChar(0x064A));
    case 3:
        for (int d = 0; d < 10; ++d)
            text.replace(QChar(u'0' + d), QChar(0x0660 + d));
        return text;
    default:
        text.remove(QChar(0x064E)).remove(QChar(0x0650)).remove(QChar(0x064C)).remove(QChar(0x0640));
        return text;
    }
}

} // namespace

class TestSearchFolding : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void variantsFindEachOther_data();
    void variantsFindEachOther();
    void wildcardsAndEscapesFindWhatTheyFoundBefore_data();
    void wildcardsAndEscapesFindWhatTheyFoundBefore();
    void copyFollowsEveryWrite();
    void searchesFindWhatIsNotFoldedYet();
    void folderLeavesAnOpenWriteAlone();
    void aStrangerCannotHoldTheFolder();
    void upgradeFoldsAnExistingBase();
    void tablesOwnColumnsUnchanged();
    void originalRowsAreASubset();
    void longTextsAreKeptAndFound_data();
    void longTextsAreKeptAndFound();
    void copyComesBackInStepAfterWritesBehindIt_data();
    void copyComesBackInStepAfterWritesBehindIt();
    void newFoldMakesEveryCopyStaleOnce();
    void mendingLeavesAnOpenWriteAlone();
    void concurrentWritersNeitherFailNorLeaveTheCopyBehind_data();
    void concurrentWritersNeitherFailNorLeaveTheCopyBehind();

private:
    bool insert(qint64 id, const QString& text, const QString& column = QStringLiteral("quest"));
    QList<qint64> listed(const SearchResult& result);
    QList<qint64> originalRows(const QStringList& columns, const QString& pattern);
    int copiesOutOfStep();

    std::unique_ptr<TestDatabase> m_db;
    std::unique_ptr<ServerConnection> m_server;
};

void TestSearchFolding::initTestCase()
{
    m_db = std::make_unique<TestDatabase>(QStringLiteral("SearchFolding"));
    QVERIFY2(m_db->ok(), qPrintable(m_db->error()));
    m_server = std::make_unique<ServerConnection>(m_db->settings());
    QCOMPARE(m_server->OpenServerConnection(), QString());
}

void TestSearchFolding::init()
{
    QVERIFY2(m_db->reset(), qPrintable(m_db->error()));
}

bool TestSearchFolding::insert(qint64 id, const QString& text, const QString& column)
{
    return m_db->exec(QStringLiteral("INSERT INTO DIC (questid, %1) VALUES (?, ?)").arg(column), { id, text });
}

QList<qint64> TestSearchFolding::listed(const SearchResult& result)
{
    if (!result.ok())
        return { -1 };
    QList<qint64> ids(result.rows.begin(), result.rows.end());
    std::sort(ids.begin(), ids.end());
    return ids;
}

// What the same pattern finds in the stored texts under their own collation.
QList<qint64> TestSearchFolding::originalRows(const QStringList& columns, const QString& pattern)
{
    QStringList tests;
    QVariantList values;
    for (const QString& column : columns) {
        tests << column + QStringLiteral(" LIKE ?");
        values << pattern;
    }
    auto result = m_db->query(QStringLiteral("SELECT questid FROM DIC WHERE ") + tests.join(QStringLiteral(" OR ")),
                              values);
    if (!result.ok())
        return { -1 };
    QList<qint64> ids;
    while (result.value().next())
        ids << result.value().value(0).toLongLong();
    std::sort(ids.begin(), ids.end());
    return ids;
}

// Rows whose folded copy is missing, stale or left over, once the pending ones are folded (as the
// server's event does every second).
int TestSearchFolding::copiesOutOfStep()
{
    if (!m_db->exec(QStringLiteral("CALL rovanta_fold_pending()")))
        return -1;
    QStringList differs;
    for (const QString& column : { QStringLiteral("quest"), QStringLiteral("respond"), QStringLiteral("ref"),
                                   QStringLiteral("quester"), QStringLiteral("classquest"),
                                   QStringLiteral("classrequester") })
        differs << QStringLiteral("NOT (s.%1 <=> rovanta_fold(d.%1))").arg(column);
    return m_db
               ->scalar(QStringLiteral("SELECT (SELECT COUNT(*) FROM DIC d LEFT JOIN DIC_search s ON s.questid = d.questid "
                                       "WHERE s.questid IS NULL OR ")
                        + differs.join(QStringLiteral(" OR "))
                        + QStringLiteral(") + (SELECT COUNT(*) FROM DIC_search s LEFT JOIN DIC d ON d.questid = s.questid "
                                         "WHERE d.questid IS NULL)"))
               .toInt();
}

void TestSearchFolding::variantsFindEachOther_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("found");
    // Each spelling, inside a stored question, is found by the other typed.
    const auto both = [](const char* name, const QString& a, const QString& b) {
        const auto inside = [](const QString& words) { return QStringLiteral("سؤال عن ") + words + QStringLiteral(" اليوم"); };
        QTest::addRow("%s", name) << inside(a) << b << true;
        QTest::addRow("%s, the other way", name) << inside(b) << a << true;
    };
    both("alef with hamza above", QStringLiteral("أسبرين"), QStringLiteral("اسبرين"));
    both("alef with hamza below", QStringLiteral("إسهال"), QStringLiteral("اسهال"));
    both("alef with madda", QStringLiteral("آلام"), QStringLiteral("الام"));
    both("alef wasla", QStringLiteral("ٱلدواء"), QStringLiteral("الدواء"));
    both("alef maqsura", QStringLiteral("المستشفى"), QStringLiteral("المستشفي"));
    both("teh marbuta", QStringLiteral("صيدلية"), QStringLiteral("صيدليه"));
    both("waw with hamza", QStringLiteral("المسؤول"), QStringLiteral("المسوول"));
    both("yeh with hamza", QStringLiteral("مسئول"), QStringLiteral("مسيول"));
    both("hamza forms together", QStringLiteral("المسؤول عن الأدوية"), QStringLiteral("المسوول عن الادويه"));
    both("tashkeel", QStringLiteral("دَوَاءٌ مُسَكِّن"), QStringLiteral("دواء مسكن"));
    both("tatweel", QStringLiteral("الـــدواء"), QStringLiteral("الدواء"));
    both("Arabic-Indic digits", QStringLiteral("٥٠٠ ملغ"), QStringLiteral("500 ملغ"));
    both("Eastern Arabic-Indic digits", QStringLiteral("۲۵ ملغ"), QStringLiteral("25 ملغ"));
    // As a Persian keyboard types them: its own yeh and kaf, the zero-width non-joiner inside words, and
    // heh with yeh above (or heh and a hamza mark) for the ezafe.
    both("Persian yeh", QStringLiteral("بیمار"), QStringLiteral("بيمار"));
    both("Persian yeh for alef maqsura", QStringLiteral("مستشفی"), QStringLiteral("مستشفى"));
    both("Persian kaf", QStringLiteral("کبد"), QStringLiteral("كبد"));
    both("Persian yeh and kaf together", QStringLiteral("پزشکی کودکان"), QStringLiteral("پزشكي كودكان"));
    both("zero-width non-joiner", QStringLiteral("می\u200Cخواهم"), QStringLiteral("میخواهم"));
    both("heh with yeh above", QStringLiteral("نسخۀ دارو"), QStringLiteral("نسخه دارو"));
    both("heh and a hamza mark", QStringLiteral("نسخهٔ دارو"), QStringLiteral("نسخۀ دارو"));
    both("Persian digits and letters", QStringLiteral("۵۰۰ میلی\u200Cگرم"), QStringLiteral("500 ميليگرم"));
    both("letter case", QStringLiteral("ASPIRIN"), QStringLiteral("aspirin"));
    both("Latin accents", QStringLiteral("Paracétamol en pédiatrie"), QStringLiteral("paracetamol en Pediatrie"));
    QTest::addRow("sugar is not thanks") << QStringLiteral("شكر") << QStringLiteral("سكر") << false;
    QTest::addRow("teh marbuta is not alef maqsura") << QStringLiteral("حلوة") << QStringLiteral("حلوى") << false;
    QTest::addRow("heh is not teh") << QStringLiteral("كتابه") << QStringLiteral("كتابت") << false;
    QTest::addRow("alef is not waw") << QStringLiteral("الدواء") << QStringLiteral("الدوو") << false;
    QTest::addRow("another digit") << QStringLiteral("٥٠٠ ملغ") << QStringLiteral("600 ملغ") << false;
    QTest::addRow("another word") << QStringLiteral("aspirin") << QStringLiteral("ibuprofen") << false;
    QTest::addRow("gaf is not kaf") << QStringLiteral("گل") << QStringLiteral("كل") << false;
    QTest::addRow("yeh barree is not yeh") << QStringLiteral("بے") << QStringLiteral("بي") << false;
    QTest::addRow("the join is not a space") << QStringLiteral("می\u200Cخواهم") << QStringLiteral("می خواهم") << false;
}

void TestSearchFolding::variantsFindEachOther()
{
    QFETCH(QString, stored);
    QFETCH(QString, typed);
    QFETCH(bool, found);
    const QList<qint64> expected = found ? QList<qint64> { 7 } : QList<qint64> {};
    // In each searchable column, by its own label and (where it looks there) by "In Any".
    for (const QString& column : FieldColumns + QStringList { QStringLiteral("quester") }) {
        QVERIFY2(m_db->reset() && insert(7, stored, column), qPrintable(m_db->error()));
        if (column != QLatin1String("quester"))
            QCOMPARE(listed(SearchInColumn(*m_server, column, typed)), expected);
        if (AnyColumns.contains(column))
            QCOMPARE(listed(SearchInAnyField(*m_server, typed)), expected);
    }
}

void TestSearchFolding::wildcardsAndEscapesFindWhatTheyFoundBefore_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("typed");
    // "_" stands for one character, a short vowel included, which the folded copy no longer holds.
    QTest::addRow("_ for a short vowel") << QStringLiteral("بَاب") << QStringLiteral("ب_اب");
    QTest::addRow("_ for a letter") << QStringLiteral("Aspirin") << QStringLiteral("asp_rin");
    QTest::addRow("_ and a variant") << QStringLiteral("أسبرين") << QStringLiteral("اس_رين");
    QTest::addRow("escaped %%") << QStringLiteral("خصم 50% على الدواء") << QStringLiteral("50\\%");
    QTest::addRow("escaped _") << QStringLiteral("file_name") << QStringLiteral("e\\_n");
    QTest::addRow("%% inside") << QStringLiteral("أسبرين للصداع") << QStringLiteral("اسبرين%صداع");
    // Folding empties a text of marks alone: it finds what it found, not every question.
    QTest::addRow("a short vowel alone") << QStringLiteral("بَاب") << QStringLiteral("َ");
}

void TestSearchFolding::wildcardsAndEscapesFindWhatTheyFoundBefore()
{
    QFETCH(QString, stored);
    QFETCH(QString, typed);
    QVERIFY2(insert(3, stored) && insert(4, QStringLiteral("نص آخر لا علاقة له")), qPrintable(m_db->error()));
    QCOMPARE(listed(SearchInColumn(*m_server, QStringLiteral("quest"), typed)), (QList<qint64> { 3 }));
    QCOMPARE(listed(SearchInAnyField(*m_server, typed)), (QList<qint64> { 3 }));
}

void TestSearchFolding::copyFollowsEveryWrite()
{
    QVERIFY_SQL(*m_db, QStringLiteral("INSERT INTO DIC (questid, quest, respond, ref, quester, classquest, classrequester) "
                                      "VALUES (1, 'أسبرين', NULL, 'Réf', 'منى', 'أطفال', 'صيدلية')"));
    QVERIFY_SQL(*m_db, QStringLiteral("INSERT INTO DIC (questid, quest) VALUES (2, 'second')"));
    QCOMPARE(copiesOutOfStep(), 0);
    const QStringList writes = {
        // The answer editor's rewrite, a change of no searchable text, a text made NULL.
        QStringLiteral("UPDATE DIC SET respond = 'الجرعة ٥٠٠ ملغ', ref = 'Stockley', answergiver = 9 WHERE questid = 1"),
        QStringLiteral("UPDATE DIC SET date = 20260101 WHERE questid = 1"),
        QStringLiteral("UPDATE DIC SET classquest = NULL WHERE questid = 1"),
        // A new key, and an older client's REPLACE over a stored row.
        QStringLiteral("UPDATE DIC SET questid = 5 WHERE questid = 1"),
        QStringLiteral("REPLACE INTO DIC (questid, quest) VALUES (5, 'إسهال')"),
        QStringLiteral("INSERT INTO DIC (questid, quest) VALUES (2, 'again') ON DUPLICATE KEY UPDATE quest = 'مستشفى'"),
        QStringLiteral("DELETE FROM DIC WHERE questid = 2"),
    };
    for (const QString& write : writes) {
        QVERIFY_SQL(*m_db, write);
        QVERIFY2(copiesOutOfStep() == 0, qPrintable(write));
    }
    QCOMPARE(listed(SearchInColumn(*m_server, QStringLiteral("quest"), QStringLiteral("اسهال"))), (QList<qint64> { 5 }));

    // A row whose copy went missing behind the triggers is folded again when a searchable text of it
    // changes, and by the upgrade in any case.
    QVERIFY_SQL(*m_db, QStringLiteral("DELETE FROM DIC_search WHERE questid = 5"));
    QVERIFY_SQL(*m_db, QStringLiteral("UPDATE DIC SET ref = 'Martindale' WHERE questid = 5"));
    QCOMPARE(copiesOutOfStep(), 0);
    QVERIFY_SQL(*m_db, QStringLiteral("DELETE FROM DIC_search WHERE questid = 5"));
    QVERIFY2(m_db->exec(TestDatabase::accountStatements()), qPrintable(m_db->error()));
    QCOMPARE(copiesOutOfStep(), 0);
}

void TestSearchFolding::searchesFindWhatIsNotFoldedYet()
{
    // The event folds the pending questions every second; until it has, the searches fold them themselves.
    QCOMPARE(m_db->scalar(QStringLiteral("SELECT STATUS FROM information_schema.EVENTS WHERE EVENT_SCHEMA = "
                                         "DATABASE() AND EVENT_NAME = 'rovanta_fold_pending'")).toString(),
             QStringLiteral("ENABLED"));
    QVERIFY_SQL(*m_db, QStringLiteral("ALTER EVENT rovanta_fold_pending DISABLE"));
    const auto enabledAgain = qScopeGuard([this] { m_db->exec(QStringLiteral("ALTER EVENT rovanta_fold_pending ENABLE")); });
    QVERIFY2(insert(1, QStringLiteral("أسبرين للأطفال")) && insert(2, QStringLiteral("Aspirin")), qPrintable(m_db->error()));
    QVERIFY_SQL(*m_db, QStringLiteral("CALL rovanta_fold_pending()"));
    // A new question, an answer rewritten, and a question whose text changed to match no more.
    QVERIFY2(insert(3, QStringLiteral("اسبرين مع الحليب")), qPrintable(m_db->error()));
    QVERIFY_SQL(*m_db, QStringLiteral("UPDATE DIC SET respond = 'الجرعة من الأسبرين' WHERE questid = 2"));
    QVERIFY_SQL(*m_db, QStringLiteral("UPDATE DIC SET quest = 'Paracetamol' WHERE questid = 1"));
    QCOMPARE(m_db->scalar(QStringLiteral("SELECT COUNT(*) FROM DIC_search_pending")).toInt(), 3);
    for (const QString& typed : { QStringLiteral("اسبرين"), QStringLiteral("إسبرين") }) {
        QCOMPARE(listed(SearchInAnyField(*m_server, typed)), (QList<qint64> { 2, 3 }));
        QCOMPARE(listed(SearchInColumn(*m_server, QStringLiteral("quest"), typed)), (QList<qint64> { 3 }));
        QCOMPARE(listed(SearchInColumn(*m_server, QStringLiteral("quest"), typed + QStringLiteral("_"))),
                 (QList<qint64> { 3 }));
    }
    QCOMPARE(copiesOutOfStep(), 0);
    QCOMPARE(m_db->scalar(QStringLiteral("SELECT COUNT(*) FROM DIC_search_pending")).toInt(), 0);
}

// A write not yet committed: the folder neither waits for it (a wait would end in an error after a second
// here) nor takes its notes, and folds it once it is committed.
void TestSearchFolding::folderLeavesAnOpenWriteAlone()
{
    QVERIFY_SQL(*m_db, QStringLiteral("ALTER EVENT rovanta_fold_pending DISABLE"));
    const auto enabledAgain = qScopeGuard([this] { m_db->exec(QStringLiteral("ALTER EVENT rovanta_fold_pending ENABLE")); });
    QVERIFY2(insert(1, QStringLiteral("Aspirin")) && insert(2, QStringLiteral("Ibuprofen")), qPrintable(m_db->error()));
    QVERIFY_SQL(*m_db, QStringLiteral("CALL rovanta_fold_pending()"));

    ServerConnection writer(m_db->settings());
    QCOMPARE(writer.OpenServerConnection(), QString());
    auto link = writer.linkForStatement();
    QVERIFY(link.ok());
    for (const QString& sql : { QStringLiteral("START TRANSACTION"),
                                QStringLiteral("UPDATE DIC SET quest = 'Paracetamol' WHERE questid = 1"),
                                QStringLiteral("DELETE FROM DIC WHERE questid = 2"),
                                QStringLiteral("INSERT INTO DIC (questid, quest) VALUES (3, 'Paracetamol syrup')") }) {
        const auto done = ReadOnLink(link.value(), sql, {});
        QVERIFY2(done.ok(), qPrintable(sql));
    }
    QVERIFY_SQL(*m_db, QStringLiteral("SET SESSION innodb_lock_wait_timeout = 1"));
    QVERIFY_SQL(*m_db, QStringLiteral("CALL rovanta_fold_pending()"));
    QVERIFY_SQL(*m_db, QStringLiteral("SET SESSION innodb_lock_wait_timeout = DEFAULT"));
    QCOMPARE(listed(SearchInAnyField(*m_server, QStringLiteral("aspirin"))), (QList<qint64> { 1 }));
    QCOMPARE(listed(SearchInAnyField(*m_server, QStringLiteral("paracetamol"))), QList<qint64>());

    QVERIFY(ReadOnLink(link.value(), QStringLiteral("COMMIT"), {}).ok());
    QCOMPARE(m_db->scalar(QStringLiteral("SELECT COUNT(DISTINCT questid) FROM DIC_search_pending")).toInt(), 3);
    QCOMPARE(listed(SearchInAnyField(*m_server, QStringLiteral("paracetamol"))), (QList<qint64> { 1, 3 }));
    QCOMPARE(listed(SearchInAnyField(*m_server, QStringLiteral("ibuprofen"))), QList<qint64>());
    QCOMPARE(copiesOutOfStep(), 0);
    QCOMPARE(m_db->scalar(QStringLiteral("SELECT COUNT(*) FROM DIC_search_pending")).toInt(), 0);
    QCOMPARE(listed(SearchInAnyField(*m_server, QStringLiteral("paracetamol"))), (QList<qint64> { 1, 3 }));
}

void TestSearchFolding::aStrangerCannotHoldTheFolder()
{
    QVERIFY_SQL(*m_db, QStringLiteral("ALTER EVENT rovanta_fold_pending DISABLE"));
    const auto enabledAgain = qScopeGuard([this] { m_db->exec(QStringLiteral("ALTER EVENT rovanta_fold_pending ENABLE")); });
    // Anyone with the guest's public password, holding every lock that is theirs to take: the named lock
    // the folder once took, and the folder's own row, which is not theirs to read.
    ServerConnection stranger(m_db->guestSettings());
    QCOMPARE(stranger.OpenServerConnection(), QString());
    const QString database = m_db->scalar(QStringLiteral("SELECT DATABASE()")).toString();
    auto named = RunStatement(stranger, QStringLiteral("SELECT GET_LOCK(?, 0)"),
                              { QStringLiteral("rovanta_fold_pending.") + database });
    QVERIFY(named.ok() && named.value().next() && named.value().value(0).toInt() == 1);
    QVERIFY(RunStatement(stranger, QStringLiteral("START TRANSACTION")).ok());
    QVERIFY(!RunStatement(stranger, QStringLiteral("SELECT id FROM DIC_search_folder FOR UPDATE")).ok());

    // The folder goes on as if nobody were there: it waits for no lock the stranger holds.
    QVERIFY2(insert(1, QStringLiteral("Aspirin")), qPrintable(m_db->error()));
    QVERIFY_SQL(*m_db, QStringLiteral("SET SESSION innodb_lock_wait_timeout = 1, SESSION lock_wait_timeout = 1"));
    QVERIFY_SQL(*m_db, QStringLiteral("CALL rovanta_fold_pending()"));
    QVERIFY_SQL(*m_db, QStringLiteral("CALL rovanta_fold_all_pending()"));
    QVERIFY_SQL(*m_db, QStringLiteral("SET SESSION innodb_lock_wait_timeout = DEFAULT, SESSION lock_wait_timeout = DEFAULT"));
    QCOMPARE(m_db->scalar(QStringLiteral("SELECT COUNT(*) FROM DIC_search_pending")).toInt(), 0);
    QCOMPARE(copiesOutOfStep(), 0);
    QCOMPARE(listed(SearchInAnyField(*m_server, QStringLiteral("aspirin"))), (QList<qint64> { 1 }));
}

void TestSearchFolding::upgradeFoldsAnExistingBase()
{
    // A base from before the folded copy: the table is not there, the questions are.
    QVERIFY_SQL(*m_db, QStringLiteral("DROP TRIGGER DIC_search_insert"));
    QVERIFY_SQL(*m_db, QStringLiteral("DROP TRIGGER DIC_search_update"));
    QVERIFY_SQL(*m_db, QStringLiteral("DROP TRIGGER DIC_search_delete"));
    QVERIFY_SQL(*m_db, QStringLiteral("DROP TABLE DIC_search"));
    for (int id = 1; id <= 50; ++id)
        QVERIFY2(insert(id, QStringLiteral("سؤال رقم %1 عن الأسبرين").arg(id)), qPrintable(m_db->error()));
    QVERIFY2(m_db->exec(TestDatabase::accountStatements()), qPrintable(m_db->error()));
    QCOMPARE(copiesOutOfStep(), 0);
    QCOMPARE(listed(SearchInAnyField(*m_server, QStringLiteral("رقم 17 عن الاسبرين"))), (QList<qint64> { 17 }));
    // Applied again, it keeps the copy as it is.
    QVERIFY2(m_db->exec(TestDatabase::accountStatements()), qPrintable(m_db->error()));
    QCOMPARE(m_db->scalar(QStringLiteral("SELECT COUNT(*) FROM DIC_search")).toInt(), 50);
}

void TestSearchFolding::tablesOwnColumnsUnchanged()
{
    // What `select *` gives, and so the export and the history, is what it was.
    QVERIFY2(insert(1, QStringLiteral("أسبرين")), qPrintable(m_db->error()));
    auto all = m_db->query(QStringLiteral("SELECT * FROM DIC"));
    QVERIFY(all.ok());
    const QStringList names = { QStringLiteral("questid"), QStringLiteral("quest"), QStringLiteral("respond"),
                                QStringLiteral("ref"), QStringLiteral("date"), QStringLiteral("quester"),
                                QStringLiteral("classrequester"), QStringLiteral("classquest"),
                                QStringLiteral("answergiver"), QStringLiteral("tel"), QStringLiteral("email"),
                                QStringLiteral("adress") };
    QCOMPARE(all.value().columnCount(), static_cast<int>(names.size()));
    for (int column = 0; column < names.size(); ++column)
        QCOMPARE(all.value().indexOf(names.at(column)), column);
}

void TestSearchFolding::originalRowsAreASubset()
{
    QRandomGenerator random(20261213);
    constexpr int Rows = 300;
    QHash<qint64, QHash<QString, QString>> stored;
    for (qint64 id = 1; id <= Rows; ++id) {
        QHash<QString, QString>& row = stored[id];
        row[QStringLiteral("quest")] = sentence(random, 4 + random.bounded(10));
        row[QStringLiteral("respond")] = sentence(random, 10 + random.bounded(30));
        row[QStringLiteral("ref")] = sentence(random, 2 + random.bounded(4));
        row[QStringLiteral("quester")] = sentence(random, 2);
        row[QStringLiteral("classquest")] = sentence(random, 1);
        row[QStringLiteral("classrequester")] = sentence(random, 1);
        QVERIFY2(m_db->exec(QStringLiteral("INSERT INTO DIC (questid, quest, respond, ref, quester, classquest, "
                                           "classrequester) VALUES (?, ?, ?, ?, ?, ?, ?)"),
                            { id, row[QStringLiteral("quest")], row[QStringLiteral("respond")], row[QStringLiteral("ref")],
                      row[QStringLiteral("quester")], row[QStringLiteral("classquest")],
                      row[QStringLiteral("classrequester")] }),
                 qPrintable(m_db->error()));
    }

    int searches = 0, variants = 0, originals = 0;
    for (int n = 0; n < 250; ++n) {
        const qint64 source = 1 + random.bounded(Rows);
        const bool any = random.bounded(2) == 0;
        const QStringList columns = any ? AnyColumns : QStringList { FieldColumns.at(random.bounded(FieldColumns.size())) };
        const QString& text = stored[source][columns.at(random.bounded(columns.size()))];
        const int length = std::min(static_cast<int>(text.size()), 3 + static_cast<int>(random.bounded(8)));
        const QString fragment = respelled(random, text.mid(random.bounded(static_cast<int>(text.size()) - length + 1), length));
        const QString pattern = QLatin1Char('%') + fragment + QLatin1Char('%');
        const QList<qint64> original = originalRows(columns, pattern);
        const QList<qint64> ours
            = listed(any ? SearchInAnyField(*m_server, fragment) : SearchInColumn(*m_server, columns.first(), fragment));
        const QString context = QStringLiteral("fragment \"%1\" in %2").arg(fragment, columns.join(QLatin1Char(',')));
        QVERIFY2(!ours.contains(-1) && !original.contains(-1), qPrintable(context));
        for (const qint64 id : original)
            QVERIFY2(ours.contains(id), qPrintable(context + QStringLiteral(": row %1 lost").arg(id)));
        originals += static_cast<int>(original.size());
        // The row it was taken from is found, however it was respelled.
        QVERIFY2(ours.contains(source), qPrintable(context + QStringLiteral(": its own row %1 lost").arg(source)));
        // Every other row found holds the fragment in another spelling.
        for (const qint64 id : ours) {
            if (original.contains(id))
                continue;
            ++variants;
            const bool variant = std::any_of(columns.begin(), columns.end(), [&](const QString& column) {
                return variantKey(stored[id][column]).contains(variantKey(fragment));
            });
            QVERIFY2(variant, qPrintable(context + QStringLiteral(": row %1 is no variant").arg(id)));
        }
        ++searches;
    }
    QCOMPARE(searches, 250);
    qInfo("%d searches: %d rows found as stored, all found again; %d more found as spelling variants", searches,
          originals, variants);
    // The respellings must have made the folding count: else this would test the original search alone.
    QVERIFY2(variants > 50, qPrintable(QStringLiteral("only %1 rows found as variants").arg(variants)));
}

void TestSearchFolding::longTextsAreKeptAndFound_data()
{
    // How the long answer reached the base: by an older client's INSERT, by the answer editor's UPDATE,
    // or before the folded copy existed (the copy is then made when the account statements are applied).
    QTest::addColumn<QString>("how");
    QTest::newRow("inserted") << QStringLiteral("insert");
    QTest::newRow("updated") << QStringLiteral("update");
    QTest::newRow("stored before the copy existed") << QStringLiteral("upgrade");
}

void TestSearchFolding::longTextsAreKeptAndFound()
{
    QFETCH(QString, how);
    // An answer of more characters than half the server's max_allowed_packet: MEDIUMTEXT holds it, and
    // the collation's weights of it (two bytes a character) do not fit in a packet.
    const qint64 packet = m_db->scalar(QStringLiteral("SELECT @@GLOBAL.max_allowed_packet")).toLongLong();
    const qint64 filler = packet / 2 + 16;
    if (filler + 100 > 16 * 1024 * 1024)
        QSKIP("max_allowed_packet is too large for a MEDIUMTEXT to outgrow its weights");
    const QString longAnswer = QStringLiteral("CONCAT('Café au lait ', REPEAT('x', %1))").arg(filler);
    if (how == QLatin1String("upgrade")) {
        QVERIFY_SQL(*m_db, QStringLiteral("DROP TRIGGER DIC_search_insert"));
        QVERIFY_SQL(*m_db, QStringLiteral("DROP TRIGGER DIC_search_update"));
        QVERIFY_SQL(*m_db, QStringLiteral("DROP TRIGGER DIC_search_delete"));
        QVERIFY_SQL(*m_db, QStringLiteral("DROP TABLE DIC_search"));
    }
    QVERIFY2(insert(2, QStringLiteral("Aspirin dose")), qPrintable(m_db->error()));
    if (how == QLatin1String("update")) {
        QVERIFY2(insert(1, QStringLiteral("long answer")), qPrintable(m_db->error()));
        QVERIFY2(m_db->exec(QStringLiteral("UPDATE DIC SET respond = %1 WHERE questid = 1").arg(longAnswer)),
                 qPrintable(m_db->error()));
    } else {
        QVERIFY2(m_db->exec(QStringLiteral("INSERT INTO DIC (questid, quest, respond) VALUES (1, 'long answer', %1)")
                                .arg(longAnswer)),
                 qPrintable(m_db->error()));
    }
    if (how == QLatin1String("upgrade"))
        QVERIFY2(m_db->exec(TestDatabase::accountStatements()), qPrintable(m_db->error()));
    QCOMPARE(m_db->scalar(QStringLiteral("SELECT CHAR_LENGTH(respond) FROM DIC WHERE questid = 1")).toLongLong(),
             filler + 13);
    // The other questions are found as before, and the long one by what the stored text's LIKE finds.
    QCOMPARE(listed(SearchInColumn(*m_server, QStringLiteral("quest"), QStringLiteral("aspirin"))),
             (QList<qint64> { 2 }));
    QCOMPARE(originalRows({ QStringLiteral("respond") }, QStringLiteral("%CAFE AU%")), (QList<qint64> { 1 }));
    QCOMPARE(listed(SearchInColumn(*m_server, QStringLiteral("respond"), QStringLiteral("CAFE AU"))),
             (QList<qint64> { 1 }));
    QCOMPARE(listed(SearchInAnyField(*m_server, QStringLiteral("CAFE AU"))), (QList<qint64> { 1 }));
}

void TestSearchFolding::copyComesBackInStepAfterWritesBehindIt_data()
{
    // Writes that no row trigger sees: an administrator's TRUNCATE, a table restored from a dump
    // (mysqldump drops the table with its triggers, loads the rows and makes the triggers again after), the
    // copy itself changed by hand, and a copy made by the fold of an earlier version.
    QTest::addColumn<QStringList>("writes");
    QTest::newRow("a copy changed by hand")
        << QStringList { QStringLiteral("UPDATE DIC_search SET quest = 'warfarin dose' WHERE questid = 1") };
    QTest::newRow("a copy lost") << QStringList { QStringLiteral("DELETE FROM DIC_search WHERE questid = 2") };
    QTest::newRow("a copy without its question")
        << QStringList { QStringLiteral("INSERT INTO DIC_search (questid, quest) VALUES (9, 'ibuprofen dose')") };
    QTest::newRow("the copy truncated") << QStringList { QStringLiteral("TRUNCATE TABLE DIC_search") };
    // Before the Persian letters were folded, and before the copies had checksums.
    QTest::newRow("copies of an earlier fold")
        << QStringList { QStringLiteral("ALTER TABLE DIC_search DROP COLUMN checksum"),
                         QStringLiteral("UPDATE DIC_search s JOIN DIC d ON d.questid = s.questid "
                                        "SET s.quest = CAST(LOWER(d.quest) AS BINARY)") };
    QTest::newRow("truncated") << QStringList { QStringLiteral("TRUNCATE TABLE DIC") };
    QTest::newRow("truncated and refilled") << QStringList { QStringLiteral("TRUNCATE TABLE DIC"),
                                                             QStringLiteral("INSERT INTO DIC (questid, quest) VALUES "
                                                                            "(1, 'Warfarin dose')") };
    QTest::newRow("restored from an older dump")
        << QStringList { QStringLiteral("DROP TRIGGER DIC_search_insert"), QStringLiteral("DROP TRIGGER DIC_search_update"),
                         QStringLiteral("DROP TRIGGER DIC_search_delete"),
                         QStringLiteral("UPDATE DIC SET quest = 'Warfarin dose' WHERE questid = 1"),
                         QStringLiteral("DELETE FROM DIC WHERE questid = 2"),
                         QStringLiteral("INSERT INTO DIC (questid, quest) VALUES (3, 'Ibuprofen dose')") };
}

void TestSearchFolding::copyComesBackInStepAfterWritesBehindIt()
{
    QFETCH(QStringList, writes);
    QVERIFY2(insert(1, QStringLiteral("Aspirin dose")) && insert(2, QStringLiteral("Aspirin in children"))
                 && insert(4, QStringLiteral("دوز برای کودکان")),
             qPrintable(m_db->error()));
    QVERIFY_SQL(*m_db, QStringLiteral("CALL rovanta_fold_pending()"));
    for (const QString& write : writes)
        QVERIFY2(m_db->exec(write), qPrintable(write + QStringLiteral(": ") + m_db->error()));
    // Applying the account statements again (what db/upgrade does) puts the copy back in step with DIC.
    QVERIFY2(m_db->exec(TestDatabase::accountStatements()), qPrintable(m_db->error()));
    QCOMPARE(copiesOutOfStep(), 0);
    // A search lists only questions that are there, and finds them by their text as it is now, also in
    // the other letters of a spelling.
    const std::pair<QString, QString> searches[] = {
        { QStringLiteral("dose"), QStringLiteral("dose") },
        { QStringLiteral("aspirin"), QStringLiteral("aspirin") },
        { QStringLiteral("warfarin"), QStringLiteral("warfarin") },
        { QStringLiteral("ibuprofen"), QStringLiteral("ibuprofen") },
        { QStringLiteral("كودكان"), QStringLiteral("کودکان") },
    };
    for (const auto& [typed, stored] : searches) {
        QCOMPARE(listed(SearchInColumn(*m_server, QStringLiteral("quest"), typed)),
                 originalRows({ QStringLiteral("quest") }, QLatin1Char('%') + stored + QLatin1Char('%')));
        QCOMPARE(listed(SearchInAnyField(*m_server, typed)),
                 originalRows(AnyColumns, QLatin1Char('%') + stored + QLatin1Char('%')));
    }
}

// The checksums the folder writes are those the upgrade's mend computes: a base in step gets no note. A
// new fold makes every copy stale once: the mend notes each, and none again once they are folded.
void TestSearchFolding::newFoldMakesEveryCopyStaleOnce()
{
    QVERIFY_SQL(*m_db, QStringLiteral("ALTER EVENT rovanta_fold_pending DISABLE"));
    const auto restored = qScopeGuard([this] {
        m_db->exec(TestDatabase::accountStatements());
        m_db->exec(QStringLiteral("ALTER EVENT rovanta_fold_pending ENABLE"));
    });
    QRandomGenerator random(5);
    constexpr int Rows = 30;
    for (qint64 id = 1; id <= Rows; ++id)
        QVERIFY2(m_db->exec(QStringLiteral("INSERT INTO DIC (questid, quest, respond, ref, quester, classquest, "
                                           "classrequester) VALUES (?, ?, ?, ?, ?, ?, ?)"),
                            { id, sentence(random, 6), id % 3 ? QVariant(sentence(random, 20)) : QVariant(),
                              id % 4 ? QVariant(sentence(random, 2)) : QVariant(QString()), sentence(random, 2),
                              sentence(random, 1), id % 5 ? QVariant(sentence(random, 1)) : QVariant() }),
                 qPrintable(m_db->error()));
    const auto notes = [this] { return m_db->scalar(QStringLiteral("SELECT COUNT(DISTINCT questid) FROM DIC_search_pending")).toInt(); };
    QVERIFY_SQL(*m_db, QStringLiteral("CALL rovanta_fold_pending()"));
    QVERIFY_SQL(*m_db, QStringLiteral("CALL rovanta_mend_search()"));
    QCOMPARE(notes(), 0);

    QVERIFY_SQL(*m_db, QStringLiteral("CREATE OR REPLACE FUNCTION rovanta_fold_version() RETURNS VARBINARY(40) "
                                      "DETERMINISTIC NO SQL RETURN 'a fold to come'"));
    QVERIFY_SQL(*m_db, QStringLiteral("CALL rovanta_mend_search()"));
    QCOMPARE(notes(), Rows);
    QVERIFY_SQL(*m_db, QStringLiteral("CALL rovanta_fold_pending()"));
    QVERIFY_SQL(*m_db, QStringLiteral("CALL rovanta_mend_search()"));
    QCOMPARE(notes(), 0);
    QCOMPARE(copiesOutOfStep(), 0);
}

// The upgrade's mend on a live base: a writer holds rows in a transaction it keeps open. Neither waits for
// the other (each would give up after a second here), and the copy and the report facts come out in step,
// the writer's rows with them once it commits.
void TestSearchFolding::mendingLeavesAnOpenWriteAlone()
{
    QVERIFY_SQL(*m_db, QStringLiteral("ALTER EVENT rovanta_fold_pending DISABLE"));
    const auto enabledAgain = qScopeGuard([this] { m_db->exec(QStringLiteral("ALTER EVENT rovanta_fold_pending ENABLE")); });
    for (qint64 id = 1; id <= 40; ++id)
        QVERIFY2(m_db->exec(QStringLiteral("INSERT INTO DIC (questid, quest, date, answergiver) VALUES (?, ?, 20261201, 0)"),
                            { id, QStringLiteral("Aspirin question %1").arg(id) }),
                 qPrintable(m_db->error()));
    QVERIFY_SQL(*m_db, QStringLiteral("CALL rovanta_fold_pending()"));
    // Out of step behind the triggers: a copy changed by hand, a question's facts lost, and the facts of
    // the question the writer is about to hold (left to the writer's own triggers).
    QVERIFY_SQL(*m_db, QStringLiteral("UPDATE DIC_search SET quest = 'nothing' WHERE questid = 5"));
    QVERIFY_SQL(*m_db, QStringLiteral("DELETE FROM DIC_facts WHERE questid = 6"));
    QVERIFY_SQL(*m_db, QStringLiteral("UPDATE DIC_facts SET classquest = 'stale' WHERE questid = 1"));

    ServerConnection writer(m_db->settings());
    QCOMPARE(writer.OpenServerConnection(), QString());
    auto link = writer.linkForStatement();
    QVERIFY(link.ok());
    const auto write = [&](const QString& sql) {
        const auto done = ReadOnLink(link.value(), sql, {});
        return done.ok() ? QString() : sql + QStringLiteral(": ") + done.error().text;
    };
    QCOMPARE(write(QStringLiteral("SET SESSION innodb_lock_wait_timeout = 1")), QString());
    QCOMPARE(write(QStringLiteral("START TRANSACTION")), QString());
    QCOMPARE(write(QStringLiteral("UPDATE DIC SET quest = 'Paracetamol', date = 20261203, answergiver = 1005 "
                                  "WHERE questid = 1")),
             QString());

    // What db/upgrade runs after the definitions of the accounts file (the whole file would wait for the
    // writer's transaction to replace the triggers on DIC).
    const QStringList statements = TestDatabase::accountStatements();
    qsizetype definitions = 0;
    for (qsizetype i = 0; i < statements.size(); ++i)
        if (statements.at(i).startsWith(QLatin1String("CREATE"), Qt::CaseInsensitive))
            definitions = i + 1;
    const QVariant waits = m_db->scalar(QStringLiteral("SELECT @@SESSION.innodb_lock_wait_timeout"));
    QVERIFY_SQL(*m_db, QStringLiteral("SET SESSION innodb_lock_wait_timeout = 1"));
    for (const QString& sql : statements.mid(definitions))
        QVERIFY2(m_db->exec(sql), qPrintable(m_db->error()));
    QVERIFY2(m_db->exec(QStringLiteral("SET SESSION innodb_lock_wait_timeout = ?"), { waits }), qPrintable(m_db->error()));

    // The writer goes on, on the rows the mend wrote, and commits.
    QCOMPARE(write(QStringLiteral("UPDATE DIC SET quest = 'Ibuprofen question' WHERE questid = 5")), QString());
    QCOMPARE(write(QStringLiteral("UPDATE DIC SET date = 20261204, answergiver = 1006 WHERE questid = 6")), QString());
    QCOMPARE(write(QStringLiteral("COMMIT")), QString());

    QCOMPARE(copiesOutOfStep(), 0);
    QCOMPARE(listed(SearchInAnyField(*m_server, QStringLiteral("paracetamol"))), (QList<qint64> { 1 }));
    QCOMPARE(listed(SearchInAnyField(*m_server, QStringLiteral("ibuprofen"))), (QList<qint64> { 5 }));
    QCOMPARE(listed(SearchInAnyField(*m_server, QStringLiteral("nothing"))), QList<qint64>());
    auto facts = m_db->query(QStringLiteral("SELECT questid, asked, answered, answergiver, classquest FROM DIC_facts "
                                            "WHERE questid IN (1, 6) ORDER BY questid"));
    QVERIFY(facts.ok());
    QList<QStringList> rows;
    while (facts.value().next())
        rows << QStringList { facts.value().value(0).toString(), facts.value().value(1).toDate().toString(Qt::ISODate),
                              facts.value().value(2).toDate().toString(Qt::ISODate), facts.value().value(3).toString(),
                              facts.value().value(4).toString() };
    QCOMPARE(rows, (QList<QStringList> { { "1", "2026-12-01", "2026-12-03", "1005", "" },
                                        { "6", "2026-12-01", "2026-12-04", "1006", "" } }));
    QCOMPARE(m_db->scalar(QStringLiteral("SELECT COUNT(*) FROM DIC_facts")).toInt(), 40);
}

void TestSearchFolding::concurrentWritersNeitherFailNorLeaveTheCopyBehind_data()
{
    QTest::addColumn<int>("keysPerWriter");
    QTest::addColumn<int>("foldPauseMs");
    QTest::addColumn<int>("runMs");
    // Many questions, so that a search finds many that nobody is writing meanwhile.
    QTest::newRow("many questions") << 80 << 40 << 20000;
    // A few questions written again and again while another link folds without a pause: a folder that
    // took a note without the write it stands for left a copy out of step here in about one run in three
    // (the checker below), where "many questions" showed it in about one run in twenty.
    QTest::newRow("a few questions, folded without a pause") << 4 << 2 << 15000;
}

// Eight writers, each on a link of its own and on questions of its own (so that they never wait for one
// another over DIC's own rows), insert, rewrite, re-key, REPLACE and delete questions, alone and in
// transactions of a few writes, while the event folds every second and another link folds as often as
// it can. No write fails (every error is counted by its number), the copy is in step once the notes left
// are folded, a search meanwhile finds every question the stored texts' own LIKE finds among those
// nobody was writing while it ran, and no snapshot meanwhile shows a question without a note whose copy
// is out of step (what every search relies on).
void TestSearchFolding::concurrentWritersNeitherFailNorLeaveTheCopyBehind()
{
    QFETCH(int, keysPerWriter);
    QFETCH(int, foldPauseMs);
    QFETCH(int, runMs);
    constexpr int Writers = 8;
    const int Slots = keysPerWriter; // keys per writer: writer w owns w + Writers * k, k in 1..Slots
    const qint64 MaxKey = Writers * (Slots + 1);
    QCOMPARE(m_db->scalar(QStringLiteral("SELECT @@GLOBAL.event_scheduler")).toString(), QStringLiteral("ON"));
    QCOMPARE(m_db->scalar(QStringLiteral("SELECT STATUS FROM information_schema.EVENTS WHERE EVENT_SCHEMA = "
                                         "DATABASE() AND EVENT_NAME = 'rovanta_fold_pending'")).toString(),
             QStringLiteral("ENABLED"));

    // Half the keys hold a question to begin with.
    QRandomGenerator seeding(20260117);
    for (qint64 id = Writers; id < MaxKey; id += 2)
        QVERIFY2(m_db->exec(QStringLiteral("INSERT INTO DIC (questid, quest, respond, ref, quester, classquest, "
                                           "classrequester) VALUES (?, ?, ?, ?, ?, ?, ?)"),
                            { id, sentence(seeding, 4), sentence(seeding, 12), sentence(seeding, 2),
                              sentence(seeding, 2), sentence(seeding, 1), sentence(seeding, 1) }),
                 qPrintable(m_db->error()));
    QCOMPARE(copiesOutOfStep(), 0);

    // The writes of each key under way, and those ended.
    std::vector<std::atomic<int>> underWay(MaxKey + 1), ended(MaxKey + 1);
    std::atomic<bool> stop = false;
    std::mutex lock;
    std::map<QString, int> writerErrors, foldErrors, searchErrors, reportErrors, checkErrors;
    int reportsRun = 0;
    QStringList samples;
    qint64 slowestWriteMs = 0, slowestFoldMs = 0;
    int searchesChecked = 0, keysChecked = 0;
    QStringList missed;
    const auto note = [&](std::map<QString, int>& errors, const DbError& error, const QString& sql) {
        std::lock_guard guard(lock);
        ++errors[error.number];
        if (samples.size() < 20)
            samples << error.number + QStringLiteral(" ") + error.text + QStringLiteral(" [") + sql + QStringLiteral("]");
    };
    const ServerSettings settings = m_db->settings();

    const auto writer = [&](int w) {
        ServerConnection server(settings);
        if (!server.OpenServerConnection().isEmpty()) {
            note(writerErrors, { QStringLiteral("connect"), server.lastFailure().text }, QString());
            return;
        }
        QRandomGenerator random(1000 + w);
        const auto run = [&](const QString& sql, const QVariantList& values = {}) -> bool {
            auto link = server.linkForStatement();
            if (!link.ok()) {
                note(writerErrors, link.error(), sql);
                return false;
            }
            QElapsedTimer timer;
            timer.start();
            const auto result = ReadOnLink(link.value(), sql, values);
            {
                std::lock_guard guard(lock);
                slowestWriteMs = std::max(slowestWriteMs, timer.elapsed());
            }
            if (!result.ok())
                note(writerErrors, result.error(), sql);
            return result.ok();
        };
        QSet<qint64> present;
        const auto reload = [&] {
            present.clear();
            auto link = server.linkForStatement();
            if (!link.ok())
                return;
            auto rows = ReadOnLink(link.value(), QStringLiteral("SELECT questid FROM DIC WHERE questid % ? = ?"),
                                   { Writers, w });
            if (rows.ok())
                while (rows.value().next())
                    present.insert(rows.value().value(0).toLongLong());
        };
        reload();
        const auto key = [&] { return static_cast<qint64>(w + Writers * (1 + random.bounded(Slots))); };
        const auto presentKey = [&]() -> qint64 {
            if (present.isEmpty())
                return -1;
            auto at = present.cbegin();
            std::advance(at, random.bounded(static_cast<int>(present.size())));
            return *at;
        };
        const auto absentKey = [&]() -> qint64 {
            for (int tries = 0; tries < 20; ++tries)
                if (const qint64 id = key(); !present.contains(id))
                    return id;
            return -1;
        };
        // One write, its keys chosen as the writer's questions stand when it is sent.
        const auto oneWrite = [&](QList<qint64>& touched) -> std::function<bool()> {
            switch (random.bounded(9)) {
            case 0: { // a new question
                const qint64 id = absentKey();
                if (id < 0)
                    return {};
                touched << id;
                const QVariantList values = { id, sentence(random, 4), sentence(random, 10), sentence(random, 2),
                                              sentence(random, 2), sentence(random, 1), sentence(random, 1) };
                return [&, id, values] {
                    const bool ok = run(QStringLiteral("INSERT INTO DIC (questid, quest, respond, ref, quester, "
                                                       "classquest, classrequester) VALUES (?, ?, ?, ?, ?, ?, ?)"),
                                        values);
                    if (ok)
                        present.insert(id);
                    return ok;
                };
            }
            case 1: { // the answer editor's rewrite
                const qint64 id = presentKey();
                if (id < 0)
                    return {};
                touched << id;
                const QVariantList values = { sentence(random, 15), sentence(random, 2), random.bounded(20), id };
                return [&, values] {
                    return run(QStringLiteral("UPDATE DIC SET respond = ?, ref = ?, answergiver = ? WHERE questid = ?"),
                               values);
                };
            }
            case 2: { // the question and its class
                const qint64 id = presentKey();
                if (id < 0)
                    return {};
                touched << id;
                const QVariantList values = { sentence(random, 5), random.bounded(4) == 0 ? QVariant() : sentence(random, 1), id };
                return [&, values] {
                    return run(QStringLiteral("UPDATE DIC SET quest = ?, classquest = ? WHERE questid = ?"), values);
                };
            }
            case 3: { // a new key
                const qint64 from = presentKey(), to = absentKey();
                if (from < 0 || to < 0)
                    return {};
                touched << from << to;
                return [&, from, to] {
                    const bool ok = run(QStringLiteral("UPDATE DIC SET questid = ? WHERE questid = ?"), { to, from });
                    if (ok) {
                        present.remove(from);
                        present.insert(to);
                    }
                    return ok;
                };
            }
            case 4: { // an older client's REPLACE, over a stored question or not
                const qint64 id = random.bounded(2) ? presentKey() : absentKey();
                if (id < 0)
                    return {};
                touched << id;
                const QVariantList values = { id, sentence(random, 4), sentence(random, 8) };
                return [&, id, values] {
                    const bool ok = run(QStringLiteral("REPLACE INTO DIC (questid, quest, respond) VALUES (?, ?, ?)"), values);
                    if (ok)
                        present.insert(id);
                    return ok;
                };
            }
            case 5: { // a question deleted
                const qint64 id = presentKey();
                if (id < 0)
                    return {};
                touched << id;
                return [&, id] {
                    const bool ok = run(QStringLiteral("DELETE FROM DIC WHERE questid = ?"), { id });
                    if (ok)
                        present.remove(id);
                    return ok;
                };
            }
            case 6: { // a class renamed on several questions at once
                QList<qint64> ids;
                for (int n = 0; n < 3; ++n)
                    if (const qint64 id = presentKey(); id >= 0 && !ids.contains(id))
                        ids << id;
                if (ids.isEmpty())
                    return {};
                touched << ids;
                QString in;
                QVariantList values = { sentence(random, 1) };
                for (qint64 id : ids) {
                    in += in.isEmpty() ? QStringLiteral("?") : QStringLiteral(", ?");
                    values << id;
                }
                return [&, in, values] {
                    return run(QStringLiteral("UPDATE DIC SET classquest = ? WHERE questid IN (%1)").arg(in), values);
                };
            }
            case 7: { // a question sent again
                const qint64 id = key();
                touched << id;
                const QVariantList values = { id, sentence(random, 4), sentence(random, 4) };
                return [&, id, values] {
                    const bool ok = run(QStringLiteral("INSERT INTO DIC (questid, quest) VALUES (?, ?) "
                                                       "ON DUPLICATE KEY UPDATE quest = ?"),
                                        values);
                    if (ok)
                        present.insert(id);
                    return ok;
                };
            }
            default: { // several questions deleted, the highest keys first
                QList<qint64> ids;
                for (int n = 0; n < 2; ++n)
                    if (const qint64 id = presentKey(); id >= 0 && !ids.contains(id))
                        ids << id;
                if (ids.isEmpty())
                    return {};
                touched << ids;
                return [&, ids] {
                    const bool ok = run(QStringLiteral("DELETE FROM DIC WHERE questid IN (?, ?) ORDER BY questid DESC"),
                                        { ids.first(), ids.last() });
                    if (ok)
                        for (qint64 id : ids)
                            present.remove(id);
                    return ok;
                };
            }
            }
        };
        while (!stop) {
            // Most writes stand alone; some are a transaction of two or three.
            const int inOne = random.bounded(4) == 0 ? 2 + random.bounded(2) : 1;
            QList<qint64> touched;
            bool ok = inOne == 1 || run(QStringLiteral("START TRANSACTION"));
            for (int n = 0; ok && n < inOne; ++n) {
                const qsizetype before = touched.size();
                const auto step = oneWrite(touched);
                for (qsizetype i = before; i < touched.size(); ++i)
                    ++underWay[touched.at(i)];
                if (step)
                    ok = step();
            }
            if (inOne > 1)
                ok = run(ok ? QStringLiteral("COMMIT") : QStringLiteral("ROLLBACK")) && ok;
            if (!ok)
                reload();
            for (qint64 id : touched) {
                ++ended[id];
                --underWay[id];
            }
        }
    };

    // As the event on another node, or db/upgrade, might.
    const auto folder = [&] {
        ServerConnection server(settings);
        if (!server.OpenServerConnection().isEmpty()) {
            note(foldErrors, { QStringLiteral("connect"), server.lastFailure().text }, QString());
            return;
        }
        QRandomGenerator random(77);
        while (!stop) {
            auto link = server.linkForStatement();
            if (!link.ok()) {
                note(foldErrors, link.error(), QString());
                return;
            }
            QElapsedTimer timer;
            timer.start();
            const auto result = ReadOnLink(link.value(), QStringLiteral("CALL rovanta_fold_pending()"), {});
            {
                std::lock_guard guard(lock);
                slowestFoldMs = std::max(slowestFoldMs, timer.elapsed());
            }
            if (!result.ok())
                note(foldErrors, result.error(), QStringLiteral("CALL rovanta_fold_pending()"));
            QThread::msleep(random.bounded(foldPauseMs));
        }
    };

    // A search, between two reads of the stored texts' own LIKE; only the keys nobody wrote meanwhile count.
    const auto searcher = [&] {
        ServerConnection server(settings);
        if (!server.OpenServerConnection().isEmpty()) {
            note(searchErrors, { QStringLiteral("connect"), server.lastFailure().text }, QString());
            return;
        }
        QRandomGenerator random(99);
        const auto keys = [&](const QString& sql, const QVariantList& values) -> std::optional<QSet<qint64>> {
            auto link = server.linkForStatement();
            if (!link.ok()) {
                note(searchErrors, link.error(), sql);
                return std::nullopt;
            }
            auto rows = ReadOnLink(link.value(), sql, values);
            if (!rows.ok()) {
                note(searchErrors, rows.error(), sql);
                return std::nullopt;
            }
            QSet<qint64> found;
            while (rows.value().next())
                found.insert(rows.value().value(0).toLongLong());
            return found;
        };
        while (!stop) {
            const bool any = random.bounded(2) == 0;
            const QString column = any ? QString() : FieldColumns.at(random.bounded(FieldColumns.size()));
            const QStringList columns = any ? AnyColumns : QStringList { column };
            QString word = respelled(random, Words.at(random.bounded(Words.size())));
            if (random.bounded(5) == 0 && word.size() > 2)
                word[1] = QLatin1Char('_');
            const QString pattern = QStringLiteral("%") + word + QStringLiteral("%");
            QStringList tests;
            QVariantList values;
            for (const QString& c : columns) {
                tests << c + QStringLiteral(" LIKE ?");
                values << pattern;
            }
            const QString original = QStringLiteral("SELECT questid FROM DIC WHERE ") + tests.join(QStringLiteral(" OR "));
            std::vector<int> before(MaxKey + 1);
            for (qint64 id = 0; id <= MaxKey; ++id)
                before[id] = underWay[id] > 0 ? -1 : ended[id].load();
            const auto first = keys(original, values);
            const auto found = any ? keys(QStringLiteral("CALL rovanta_questions_any(?)"), { pattern })
                                   : keys(QStringLiteral("CALL rovanta_questions_like(?, ?)"), { column, pattern });
            const auto second = keys(original, values);
            if (!first || !found || !second)
                continue;
            std::lock_guard guard(lock);
            ++searchesChecked;
            for (qint64 id = 0; id <= MaxKey; ++id) {
                if (before[id] < 0 || underWay[id] > 0 || before[id] != ended[id])
                    continue;
                if (first->contains(id) != second->contains(id)) {
                    missed << QStringLiteral("LIKE unsteady for %1 (%2)").arg(id).arg(pattern);
                    continue;
                }
                if (!first->contains(id))
                    continue;
                ++keysChecked;
                if (!found->contains(id) && missed.size() < 20)
                    missed << QStringLiteral("%1 in %2 LIKE '%3' not found")
                                  .arg(id)
                                  .arg(any ? QStringLiteral("any") : column, pattern);
            }
        }
    };

    // The writes carry no date stamp; a default gives the reports below days to count.
    QVERIFY_SQL(*m_db, QStringLiteral("ALTER TABLE DIC ALTER COLUMN date SET DEFAULT 20261201"));
    // The team's reports meanwhile, over every question: they read without locking, so no writer waits
    // for them (a wait would end in a writer's error above, or a deadlock).
    const auto reporter = [&] {
        ServerConnection server(settings);
        if (!server.OpenServerConnection().isEmpty()) {
            note(reportErrors, { QStringLiteral("connect"), server.lastFailure().text }, QString());
            return;
        }
        for (int round = 0; !stop; ++round) {
            const auto report = LoadCentreReport(server, QDate(2000, 1, 1), QDate(2100, 12, 31),
                                                 round % 2 ? ReportPeriod::Week : ReportPeriod::Month,
                                                 QDate(2026, 12, 13));
            if (!report.ok())
                note(reportErrors, report.error(), QStringLiteral("the reports"));
            else {
                std::lock_guard guard(lock);
                ++reportsRun;
            }
        }
    };

    // What every search relies on, checked in one snapshot after another: a question without a note has
    // its copy, in step, and a copy without a question has a note. (A single statement reads one snapshot.)
    QStringList stale;
    int snapshotsChecked = 0;
    const auto checker = [&] {
        ServerConnection server(settings);
        if (!server.OpenServerConnection().isEmpty()) {
            note(checkErrors, { QStringLiteral("connect"), server.lastFailure().text }, QString());
            return;
        }
        QStringList outOfStep;
        for (const QString& column : { QStringLiteral("quest"), QStringLiteral("respond"), QStringLiteral("ref"),
                                       QStringLiteral("quester"), QStringLiteral("classquest"),
                                       QStringLiteral("classrequester") })
            outOfStep << QStringLiteral("IF(s.%1 <=> rovanta_fold(d.%1), NULL, '%1')").arg(column);
        const QString sql
            = QStringLiteral("SELECT d.questid, IF(s.questid IS NULL, 'no copy', CONCAT_WS(' ', %1)) AS wrong "
                             "FROM DIC d LEFT JOIN DIC_search s ON s.questid = d.questid "
                             "WHERE NOT EXISTS (SELECT 1 FROM DIC_search_pending p WHERE p.questid = d.questid) "
                             "HAVING wrong <> '' "
                             "UNION ALL SELECT s.questid, 'a copy alone' FROM DIC_search s "
                             "LEFT JOIN DIC d ON d.questid = s.questid WHERE d.questid IS NULL "
                             "AND NOT EXISTS (SELECT 1 FROM DIC_search_pending p WHERE p.questid = s.questid)")
                  .arg(outOfStep.join(QStringLiteral(", ")));
        while (!stop) {
            auto link = server.linkForStatement();
            if (!link.ok()) {
                note(checkErrors, link.error(), sql);
                return;
            }
            auto rows = ReadOnLink(link.value(), sql, {});
            if (!rows.ok()) {
                note(checkErrors, rows.error(), sql);
                continue;
            }
            std::lock_guard guard(lock);
            ++snapshotsChecked;
            while (rows.value().next())
                if (stale.size() < 20)
                    stale << QStringLiteral("%1 without a note: %2")
                                 .arg(rows.value().value(0).toLongLong())
                                 .arg(rows.value().value(1).toString());
        }
    };

    std::vector<std::thread> threads;
    for (int w = 0; w < Writers; ++w)
        threads.emplace_back(writer, w);
    threads.emplace_back(folder);
    threads.emplace_back(searcher);
    threads.emplace_back(reporter);
    threads.emplace_back(checker);
    QThread::msleep(runMs);
    stop = true;
    for (auto& thread : threads)
        thread.join();

    QString errors;
    for (const auto& [name, errorsOf] : { std::pair { "writers", &writerErrors }, std::pair { "folder", &foldErrors },
                                          std::pair { "searcher", &searchErrors },
                                          std::pair { "reports", &reportErrors }, std::pair { "checker", &checkErrors } })
        for (const auto& [number, count] : *errorsOf)
            errors += QStringLiteral("%1: %2 x %3; ").arg(QLatin1String(name), number).arg(count);
    qInfo().noquote() << QStringLiteral("slowest write %1 ms, slowest fold %2 ms, %3 searches, %4 keys checked; %5")
                             .arg(slowestWriteMs)
                             .arg(slowestFoldMs)
                             .arg(searchesChecked)
                             .arg(keysChecked)
                             .arg(errors.isEmpty() ? QStringLiteral("no errors") : errors);
    for (const QString& sample : samples)
        qInfo().noquote() << sample;
    // The last deadlock, if any, as the server saw it.
    if (auto status = m_db->query(QStringLiteral("SHOW ENGINE INNODB STATUS"));
        !writerErrors.empty() && status.ok() && status.value().next()) {
        const QString text = status.value().value(2).toString();
        const int from = text.indexOf(QStringLiteral("LATEST DETECTED DEADLOCK"));
        if (from >= 0)
            qInfo().noquote() << text.mid(from, text.indexOf(QStringLiteral("TRANSACTIONS\n"), from) - from);
    }
    const int outOfStep = copiesOutOfStep();
    const int stillPending = m_db->scalar(QStringLiteral("SELECT COUNT(*) FROM DIC_search_pending")).toInt();
    qInfo().noquote() << QStringLiteral("%1 copies out of step, %2 notes left, %3 searches missed a question")
                             .arg(outOfStep)
                             .arg(stillPending)
                             .arg(missed.size());
    qInfo().noquote() << QStringLiteral("%1 snapshots checked, %2 out of step").arg(snapshotsChecked).arg(stale.size());
    QVERIFY2(writerErrors.empty(), qPrintable(errors));
    QVERIFY2(missed.isEmpty(), qPrintable(missed.join(QStringLiteral("\n"))));
    QVERIFY2(stale.isEmpty(), qPrintable(stale.join(QStringLiteral("\n"))));
    QVERIFY2(checkErrors.empty() && snapshotsChecked > 0, qPrintable(errors));
    QVERIFY(searchesChecked > 0 && keysChecked > 0);
    QCOMPARE(outOfStep, 0);
    QCOMPARE(stillPending, 0);
    // The reports' facts, kept by triggers of their own in the same writes, follow them too (a question
    // answered while it had no date stamp has no answer day; an open one has none).
    const int factsOutOfStep
        = m_db
              ->scalar(QStringLiteral(
                  "SELECT (SELECT COUNT(*) FROM DIC d LEFT JOIN DIC_facts f ON f.questid = d.questid "
                  "WHERE f.questid IS NULL OR NOT (f.answergiver <=> d.answergiver AND f.classquest <=> d.classquest "
                  "AND f.classrequester <=> d.classrequester AND (d.answergiver <> 0 OR f.answered IS NULL))) "
                  "+ (SELECT COUNT(*) FROM DIC_facts f LEFT JOIN DIC d ON d.questid = f.questid WHERE d.questid IS NULL)"))
              .toInt();
    QCOMPARE(factsOutOfStep, 0);
    QVERIFY_SQL(*m_db, QStringLiteral("ALTER TABLE DIC ALTER COLUMN date DROP DEFAULT"));
    QVERIFY2(reportErrors.empty(), qPrintable(errors));
    QVERIFY(reportsRun > 0);
}

QTEST_GUILESS_MAIN(TestSearchFolding)
#include "TestSearchFolding.moc"
