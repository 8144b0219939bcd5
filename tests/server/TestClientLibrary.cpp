#include "server/ClientLibrary.h"

#include <mysql.h>

#include <QtTest>

using namespace rovanta;

// The database client library is loaded when the first link is made. This suite is built with the
// loading code alone and a library name that no machine has: the program must then make no link and
// say why, rather than crash at its first call.
class TestClientLibrary : public QObject
{
    Q_OBJECT

private slots:
    void aMissingLibraryMakesNoLinkAndSaysWhy();
};

void TestClientLibrary::aMissingLibraryMakesNoLinkAndSaysWhy()
{
    QVERIFY(mysql_init(nullptr) == nullptr);
    const QString why = ClientLibraryFailure();
    QVERIFY2(why.contains(QStringLiteral(ROVANTA_CLIENT_LIBRARY)), qPrintable(why));
    // Asked again, the same answer, and still no link.
    QCOMPARE(ClientLibraryFailure(), why);
    QVERIFY(mysql_init(nullptr) == nullptr);
}

QTEST_GUILESS_MAIN(TestClientLibrary)
#include "TestClientLibrary.moc"
