#include "app/Modules.h"

#include "app/CommandLine.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QLibrary>

namespace rovanta {

namespace {

const char ReportsModuleName[] = "rovanta-reports.so";

using VersionEntry = const char* (*)();
using ReportsEntry = QDialog* (*)(AppContext*, QWidget*);

struct Loaded
{
    ReportsEntry open = nullptr;
    QString error;
};

// Resolves the module's entry once per directory; a failure is tried again next time, so that a module
// installed while the program runs is found. Only the window's thread loads modules.
Loaded LoadReports(const QString& directory)
{
    static QHash<QString, ReportsEntry> loaded;
    if (const auto found = loaded.constFind(directory); found != loaded.constEnd())
        return { *found, {} };
    const QString path = QDir(directory).filePath(QString::fromLatin1(ReportsModuleName));
    if (!QFileInfo::exists(path))
        return { nullptr, QStringLiteral("%1 is missing. Reinstall the rovanta package.").arg(QDir::toNativeSeparators(path)) };
    // Never unloaded: its windows' code must outlive every window it made.
    auto* library = new QLibrary(path);
    // Every symbol bound at load, so that a module that does not fit fails here and not in a window.
    library->setLoadHints(QLibrary::ResolveAllSymbolsHint);
    if (!library->load()) {
        const QString why = library->errorString();
        delete library;
        return { nullptr, QStringLiteral("%1 could not be loaded: %2").arg(QDir::toNativeSeparators(path), why) };
    }
    const auto version = reinterpret_cast<VersionEntry>(library->resolve("rovanta_module_version"));
    const auto open = reinterpret_cast<ReportsEntry>(library->resolve("rovanta_open_reports"));
    const QString theirs = version ? QString::fromLatin1(version()) : QString();
    if (!open || theirs != ProgramVersion()) {
        // Left loaded: unloading code whose static objects may have run is not safe either.
        return { nullptr, QStringLiteral("%1 belongs to version %2 of the program, not %3. Reinstall the rovanta package.")
                              .arg(QDir::toNativeSeparators(path), theirs.isEmpty() ? QStringLiteral("(none)") : theirs,
                                   ProgramVersion()) };
    }
    loaded.insert(directory, open);
    return { open, {} };
}

} // namespace

QString ModuleDirectory()
{
    return QDir::cleanPath(QCoreApplication::applicationDirPath() + QLatin1Char('/')
                           + QStringLiteral(ROVANTA_MODULE_DIR));
}

ModuleWindow OpenReportsWindow(AppContext& context, QWidget* parent, const QString& directory)
{
    const Loaded loaded = LoadReports(directory);
    if (!loaded.open)
        return { nullptr, loaded.error };
    return { std::unique_ptr<QDialog>(loaded.open(&context, parent)), {} };
}

QString CheckReportsModule(const QString& directory)
{
    return LoadReports(directory).error;
}

} // namespace rovanta
