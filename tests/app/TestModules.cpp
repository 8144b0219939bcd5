#include "app/Modules.h"

#include "session/AppContext.h"
#include "support/ScriptedPrompter.h"
#include "time/Clock.h"
#include "ui/Desktop.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

using namespace rovanta;
using rovanta::test::ScriptedPrompter;

// The reports window comes from a module the program loads when the window is first opened, and
// printing from another loaded when a letter is first printed. These tests load them as the program
// does: in this process (which exports the shared code as the program does), and through the built
// program copied into an installed layout, with the modules present, missing, broken, or not the
// program's.
class TestModules : public QObject
{
    Q_OBJECT

private slots:
    void theReportsWindowComesFromTheModule();
    void aMissingModuleIsAnErrorNotAWindow();
    void theProgramChecksItsModules_data();
    void theProgramChecksItsModules();

private:
    ScriptedPrompter m_prompter;
    RecordingDesktop m_desktop;
    FixedClock m_clock { QDate(2014, 11, 28) };
};

namespace {

// The module's path relative to the program, as the program computes it.
QString RelativeModuleDir()
{
    return QDir(QCoreApplication::applicationDirPath()).relativeFilePath(ModuleDirectory());
}

const QString ModuleFile = QStringLiteral("rovanta-reports.so");
const QString PrintModuleFileName = QStringLiteral("rovanta-print.so");

} // namespace

void TestModules::theReportsWindowComesFromTheModule()
{
    AppContext context(Settings {}, m_prompter, m_desktop, m_clock);
    ModuleWindow made = OpenReportsWindow(context, nullptr);
    QVERIFY2(made.window, qPrintable(made.error));
    QCOMPARE(made.window->objectName(), QStringLiteral("FormReports"));
    made.window->show();
    QVERIFY(QTest::qWaitForWindowExposed(made.window.get()));
    // A second opening uses the module already loaded.
    ModuleWindow again = OpenReportsWindow(context, nullptr);
    QVERIFY2(again.window, qPrintable(again.error));
}

void TestModules::aMissingModuleIsAnErrorNotAWindow()
{
    QTemporaryDir empty;
    AppContext context(Settings {}, m_prompter, m_desktop, m_clock);
    const ModuleWindow made = OpenReportsWindow(context, nullptr, empty.path());
    QVERIFY(!made.window);
    QCOMPARE(made.error, QDir(empty.path()).filePath(ModuleFile) + " is missing. Reinstall the rovanta package.");
    QCOMPARE(CheckPrintModule(empty.path()), QDir(empty.path()).filePath(PrintModuleFileName)
                                                  + " is missing. Reinstall the rovanta package.");
}

void TestModules::theProgramChecksItsModules_data()
{
    QTest::addColumn<QString>("module"); // what stands at the module's place: the module, nothing, ...
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("said");
    QTest::newRow("installed") << "module" << 0 << "reports: FormReports: ok\nprinting: ok";
    QTest::newRow("missing") << "" << 1 << "rovanta-reports.so is missing. Reinstall the rovanta package.";
    QTest::newRow("not a library") << "garbage" << 1 << "rovanta-reports.so could not be loaded: ";
    QTest::newRow("another library") << "other" << 1 << "rovanta-reports.so belongs to version (none) of the program";
}

void TestModules::theProgramChecksItsModules()
{
    QFETCH(QString, module);
    QFETCH(int, exitCode);
    QFETCH(QString, said);

    // The layout a package installs: the program in bin/, its modules where it looks for them.
    QTemporaryDir root;
    const QString bin = root.filePath(QStringLiteral("bin"));
    const QString modules = QDir::cleanPath(bin + QLatin1Char('/') + RelativeModuleDir());
    QVERIFY(QDir().mkpath(bin) && QDir().mkpath(modules));
    QVERIFY(!modules.startsWith(QCoreApplication::applicationDirPath()));
    const QString program = QDir(bin).filePath(QStringLiteral("rovanta"));
    QVERIFY(QFile::copy(QStringLiteral(ROVANTA_BINARY), program));
    const QString target = QDir(modules).filePath(ModuleFile);
    if (module == QLatin1String("module")) {
        QVERIFY(QFile::copy(QDir(ModuleDirectory()).filePath(ModuleFile), target));
        QVERIFY(QFile::copy(QDir(ModuleDirectory()).filePath(PrintModuleFileName),
                            QDir(modules).filePath(PrintModuleFileName)));
    } else if (module == QLatin1String("garbage")) {
        QFile file(target);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("\x7f" "ELF but not really");
    } else if (module == QLatin1String("other")) {
        // A real shared library that is not one of the program's modules.
        QVERIFY(QFile::copy(QStringLiteral(ROVANTA_OTHER_LIBRARY), target));
    }

    QProcess run;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("ROVANTA_CONFIG"), root.filePath(QStringLiteral("no-such.conf")));
    env.insert(QStringLiteral("XDG_STATE_HOME"), root.filePath(QStringLiteral("state")));
    run.setProcessEnvironment(env);
    run.start(program, { QStringLiteral("--check-modules") });
    QVERIFY(run.waitForFinished(30000));
    const QString out = QString::fromLocal8Bit(run.readAllStandardOutput() + run.readAllStandardError());
    // A crash is not an exit with a message.
    QCOMPARE(run.exitStatus(), QProcess::NormalExit);
    QVERIFY2(run.exitCode() == exitCode, qPrintable(out));
    QVERIFY2(out.contains(said), qPrintable(out));
}

QTEST_MAIN(TestModules)
#include "TestModules.moc"
