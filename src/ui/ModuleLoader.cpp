#include "ui/ModuleLoader.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QLibrary>

namespace rovanta {

QString ModuleDirectory()
{
    return QDir::cleanPath(QCoreApplication::applicationDirPath() + QLatin1Char('/')
                           + QStringLiteral(ROVANTA_MODULE_DIR));
}

ModuleFunction LoadModuleFunction(const QString& file, const char* name, const QString& directory)
{
    static QHash<QString, ModuleFunction::Pointer> found;
    const QString path = QDir(directory).filePath(file);
    const QString key = path + QLatin1Char('\n') + QLatin1String(name);
    if (const auto known = found.constFind(key); known != found.constEnd())
        return { *known, {} };
    const QString shown = QDir::toNativeSeparators(path);
    if (!QFileInfo::exists(path))
        return { nullptr, QStringLiteral("%1 is missing. Reinstall the rovanta package.").arg(shown) };
    // Never unloaded: the code of what it made must outlive everything it made.
    auto* library = new QLibrary(path);
    // Every symbol bound at load, so that a module that does not fit fails here and not in a window.
    library->setLoadHints(QLibrary::ResolveAllSymbolsHint);
    if (!library->load()) {
        const QString why = library->errorString();
        delete library;
        return { nullptr, QStringLiteral("%1 could not be loaded: %2").arg(shown, why) };
    }
    using VersionEntry = const char* (*)();
    const auto version = reinterpret_cast<VersionEntry>(library->resolve("rovanta_module_version"));
    const QString theirs = version ? QString::fromLatin1(version()) : QString();
    const auto function = library->resolve(name);
    // A module that does not fit is left loaded: unloading code whose static objects may have run is not
    // safe either.
    if (!function || theirs != QStringLiteral(ROVANTA_VERSION))
        return { nullptr, QStringLiteral("%1 belongs to version %2 of the program, not %3. Reinstall the rovanta package.")
                              .arg(shown, theirs.isEmpty() ? QStringLiteral("(none)") : theirs,
                                   QStringLiteral(ROVANTA_VERSION)) };
    found.insert(key, function);
    return { function, {} };
}

} // namespace rovanta
