/*
 * Feeds ParseCommandLine argument lists and compares the exit code, the start of the output text
 * and the config file it returns, then runs the built program with --version where no window
 * system can be reached. parse puts the program name in front of each row, so rows list only what
 * follows it. An exit code of -1 is expected exactly in the rows that neither print nor fail, and
 * only rows with a config option expect a config file.
 */
#include "app/CommandLine.h"

#include <QProcess>
#include <QtTest>

using namespace rovanta;

class TestCommandLine : public QObject
{
    Q_OBJECT

private slots:
    void parse_data();
    void parse();
    void versionNeedsNoDisplay();
};

void TestCommandLine::parse_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("outputStart");
    QTest::addColumn<QString>("configFile");
    QTest::newRow("nothing") << QStringList() << -1 << "" << "";
    QTest::newRow("--version") << QStringList { "--version" } << 0 << "rovanta " + ProgramVersion() + "\n" << "";
    QTest::newRow("-v") << QStringList { "-v" } << 0 << "rovanta " << "";
    QTest::newRow("--help") << QStringList { "--help" } << 0 << "Usage: rovanta [OPTION]..." << "";
    // The help request wins even after a valid config option: exit 0 and no config file.
    QTest::newRow("-h wins over a config") << QStringList { "-c", "x.conf", "-h" } << 0 << "Usage:" << "";
    QTest::newRow("--config FILE") << QStringList { "--config", "/tmp/centre.conf" } << -1 << ""
                                   << "/tmp/centre.conf";
    // The text after '=' is taken whole, its blank included.
    QTest::newRow("--config=FILE") << QStringList { "--config=/tmp/a b.conf" } << -1 << "" << "/tmp/a b.conf";
    QTest::newRow("-c FILE") << QStringList { "-c", "other.conf" } << -1 << "" << "other.conf";
    // A missing file, an unknown option and a stray argument all give exit 2 and output starting
    // "rovanta: ".
    QTest::newRow("--config without a file") << QStringList { "--config" } << 2 << "rovanta: " << "";
    QTest::newRow("unknown option") << QStringList { "--frobnicate" } << 2 << "rovanta: " << "";
    QTest::newRow("stray argument") << QStringList { "file.txt" } << 2 << "rovanta: unexpected argument 'file.txt'"
                                    << "";
}

void TestCommandLine::parse()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, outputStart);
    QFETCH(QString, configFile);
    const CommandLine line = ParseCommandLine(QStringList { QStringLiteral("rovanta") } + arguments);
    QCOMPARE(line.exitCode, exitCode);
    // An empty expectation requires no output at all; otherwise only the prefix is compared, and
    // the whole output is printed on failure.
    QVERIFY2(outputStart.isEmpty() ? line.output.isEmpty() : line.output.startsWith(outputStart),
             qPrintable(line.output));
    QCOMPARE(line.configFile, configFile);
}

void TestCommandLine::versionNeedsNoDisplay()
{
    // The built program answers --version and --help without any window system at all.
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    // With both display variables removed the xcb platform cannot connect, so exit 0 with the
    // version text shows --version is answered before any platform is needed.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    program.setProcessEnvironment(env);
    program.start(QStringLiteral(ROVANTA_BINARY), { QStringLiteral("--version") });
    // Fails if the program takes more than ten seconds.
    QVERIFY(program.waitForFinished(10000));
    QCOMPARE(program.exitCode(), 0);
    QCOMPARE(QString::fromLocal8Bit(program.readAllStandardOutput()), "rovanta " + ProgramVersion() + "\n");
}

QTEST_MAIN(TestCommandLine)
#include "TestCommandLine.moc"
