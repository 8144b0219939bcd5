/*
 * Starts an X server of its own, runs the probe program on it and reads the probe's window title
 * properties with xprop, the way a window manager would see them. Control passes through three
 * processes in turn: Xvfb prints its display number, the probe prints its window id, and xprop is
 * then run on that id; any stage that fails fills `error` and returns early. A single sixty-second
 * deadline covers both waits for a first line. Scope guards stop the probe and then the server
 * whenever the function returns, in the reverse order of their creation.
 */
#include "support/X11Titles.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QScopeGuard>

namespace rovanta::test {

namespace {

// The first line `process` prints, waiting until `deadline` at most; empty when it prints none.
QByteArray firstLine(QProcess& process, const QDeadlineTimer& deadline)
{
    // Reads in 100 ms steps, so the deadline and the process's exit are checked often. If the
    // process ends or time runs out before a newline, indexOf gives -1 and left(-1) keeps the
    // whole of what was read. Anything after the first newline is dropped.
    QByteArray out;
    while (!out.contains('\n') && !deadline.hasExpired() && process.state() != QProcess::NotRunning) {
        process.waitForReadyRead(100);
        out += process.readAllStandardOutput();
    }
    return out.left(out.indexOf('\n')).trimmed();
}

// Asks the process to end, and kills it only if it has not finished within ten seconds, so neither
// Xvfb nor the probe outlives the call.
void stop(QProcess& process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(10000)) {
        process.kill();
        process.waitForFinished();
    }
}

// One property from xprop's lines: `NAME(TYPE) = "text"`, or `NAME:  not found.`
std::optional<QString> property(const QString& xprop, const QString& name)
{
    // Matching `name` followed by '(' keeps WM_NAME from matching the `_NET_WM_NAME(UTF8_STRING)`
    // line. A `NAME:  not found.` line has no '(' and is skipped, so nullopt means the property is
    // missing. A matching line without " = " yields an empty string. Example: `WM_NAME(STRING) =
    // "Rovanta"` gives Rovanta; escapes inside the quotes stay as xprop printed them.
    for (const QString& line : xprop.split(QLatin1Char('\n'))) {
        if (!line.startsWith(name + QLatin1Char('(')))
            continue;
        const qsizetype equals = line.indexOf(QStringLiteral(" = "));
        if (equals < 0)
            return QString();
        QString value = line.mid(equals + 3);
        if (value.size() >= 2 && value.startsWith(QLatin1Char('"')) && value.endsWith(QLatin1Char('"')))
            value = value.mid(1, value.size() - 2);
        return value;
    }
    return std::nullopt;
}

} // namespace

X11Titles readX11Titles(const QString& probe, const QString& window)
{
    X11Titles titles;
    const QDeadlineTimer deadline(60000);

    // Listening on its socket only; -displayfd has it take a free display number and print it once it
    // accepts clients.
    QProcess server;
    // Keeps stderr apart from stdout, so the display number is read cleanly and stderr is left
    // whole for the error message.
    server.setProcessChannelMode(QProcess::SeparateChannels);
    server.start(QStringLiteral("Xvfb"),
                 { QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
                   QStringLiteral("tcp"), QStringLiteral("-screen"), QStringLiteral("0"),
                   QStringLiteral("800x600x24") });
    if (!server.waitForStarted(10000)) {
        titles.error = QStringLiteral("cannot start Xvfb: ") + server.errorString();
        return titles;
    }
    // The guard is set only after a successful start, so a server that never ran is not stopped.
    const auto stopServer = qScopeGuard([&server] { stop(server); });
    const QByteArray number = firstLine(server, deadline);
    if (number.isEmpty()) {
        titles.error
            = QStringLiteral("Xvfb named no display: ") + QString::fromLocal8Bit(server.readAllStandardError());
        return titles;
    }
    // Xvfb prints only the number, e.g. "1", which becomes ":1" for DISPLAY and for xprop's
    // -display.
    const QString display = QLatin1Char(':') + QString::fromLatin1(number);

    QProcess shown;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), display);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    shown.setProcessEnvironment(env);
    // There is no separate start check: a probe that fails to start is NotRunning, firstLine
    // returns empty, and the error below reports it.
    shown.start(probe, { window });
    const auto stopProbe = qScopeGuard([&shown] { stop(shown); });
    const QByteArray id = firstLine(shown, deadline);
    if (id.isEmpty()) {
        titles.error = QStringLiteral("%1 showed no window on %2: %3")
                           .arg(probe, display, QString::fromLocal8Bit(shown.readAllStandardError()));
        return titles;
    }

    QProcess xprop;
    xprop.start(QStringLiteral("xprop"),
                { QStringLiteral("-display"), display, QStringLiteral("-id"), QString::fromLatin1(id),
                  QStringLiteral("_NET_WM_NAME"), QStringLiteral("WM_NAME") });
    // A timeout, a crash or a non-zero exit all count as failure, and xprop's stderr is added to
    // the message.
    if (!xprop.waitForFinished(30000) || xprop.exitStatus() != QProcess::NormalExit || xprop.exitCode() != 0) {
        titles.error = QStringLiteral("xprop failed: ") + xprop.errorString()
            + QString::fromLocal8Bit(xprop.readAllStandardError());
        return titles;
    }
    titles.xprop = QString::fromUtf8(xprop.readAllStandardOutput());
    titles.netWmName = property(titles.xprop, QStringLiteral("_NET_WM_NAME"));
    titles.wmName = property(titles.xprop, QStringLiteral("WM_NAME"));
    return titles;
}

} // namespace rovanta::test
