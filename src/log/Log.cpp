#include "log/Log.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStandardPaths>

#include <mutex>

namespace rovanta::Log {

namespace {

struct State
{
    QString path;
    qint64 maxBytes = 1024 * 1024;
    int keep = 3;
    bool debug = false;
    QFile file;
    // A link used from a worker thread (an export, a test's second member) logs from there.
    std::recursive_mutex lock;
};

State& state()
{
    static State s;
    return s;
}

// The log holds nothing secret, but it is the user's own business what servers they reach: every file it
// writes is the owner's alone, made so from its creation (no moment at the umask's mode), and a file
// found with a wider mode is narrowed.
void openFile(State& s)
{
    constexpr QFileDevice::Permissions ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    if (!s.file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text, ownerOnly))
        return;
    if (s.file.permissions() != ownerOnly)
        s.file.setPermissions(ownerOnly);
}

void rotate(State& s)
{
    s.file.close();
    QFile::remove(s.path + QLatin1Char('.') + QString::number(s.keep));
    for (int n = s.keep - 1; n >= 1; --n)
        QFile::rename(s.path + QLatin1Char('.') + QString::number(n), s.path + QLatin1Char('.') + QString::number(n + 1));
    if (s.keep >= 1)
        QFile::rename(s.path, s.path + QStringLiteral(".1"));
    else
        QFile::remove(s.path);
    openFile(s);
}

} // namespace

void open(const QString& path, qint64 maxBytes, int keep)
{
    State& s = state();
    const std::lock_guard guard(s.lock);
    s.file.close();
    s.path = path;
    s.maxBytes = maxBytes;
    s.keep = keep;
    if (path.isEmpty())
        return;
    QDir().mkpath(QFileInfo(path).absolutePath());
    s.file.setFileName(path);
    openFile(s);
    // Older files left readable by an earlier version are narrowed too.
    for (int n = 1; n <= keep; ++n) {
        const QString older = path + QLatin1Char('.') + QString::number(n);
        if (QFile::exists(older))
            QFile::setPermissions(older, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
}

void close()
{
    open(QString());
}

QString path()
{
    return state().path;
}

void setDebug(bool on)
{
    state().debug = on;
}

bool debug()
{
    return state().debug;
}

void write(const QString& line)
{
    State& s = state();
    const std::lock_guard guard(s.lock);
    if (!s.file.isOpen())
        return;
    const QByteArray bytes = (QDateTime::currentDateTime().toString(Qt::ISODateWithMs) + QLatin1Char(' ') + line
                              + QLatin1Char('\n'))
                                 .toUtf8();
    if (s.file.size() > 0 && s.file.size() + bytes.size() > s.maxBytes)
        rotate(s);
    s.file.write(bytes);
    s.file.flush();
}

QString defaultPath()
{
#ifdef Q_OS_UNIX
    const QString stateHome = QProcessEnvironment::systemEnvironment().value(QStringLiteral("XDG_STATE_HOME"));
    const QString folder
        = stateHome.isEmpty() ? QDir::home().filePath(QStringLiteral(".local/state")) : stateHome;
    return QDir(folder).filePath(QStringLiteral("rovanta/rovanta.log"));
#else
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
        .filePath(QStringLiteral("rovanta/rovanta.log"));
#endif
}

QString withoutQuotedParts(const QString& text)
{
    // A quote opens or closes only where no letter or digit touches it from outside, so "Can't" stays
    // and a quoted value that holds an apostrophe itself goes whole.
    static const QRegularExpression quoted(
        QStringLiteral("(?<![\\p{L}\\p{N}])(['\"`]).*?\\1(?![\\p{L}\\p{N}])"),
        QRegularExpression::UseUnicodePropertiesOption);
    QString clean = text;
    clean.replace(quoted, QStringLiteral("'…'"));
    return clean;
}

} // namespace rovanta::Log
