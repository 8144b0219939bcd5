#include "export/QuestionExport.h"

#include "server/QueryHelpers.h"
#include "server/ServerConnection.h"
#include "server/StreamedStatement.h"
#include "values/CsvCell.h"

#include <QSaveFile>
#include <QStringEncoder>

namespace rovanta {

namespace {

// How often the caller hears of progress, and how much is gathered before each write.
constexpr qint64 ProgressEvery = 500;
constexpr qsizetype WriteChunk = 1 << 20;

} // namespace

ExportOutcome ExportQuestions(const ServerSettings& settings, const QString& path, const ExportProgress& progress)
{
    ExportOutcome outcome;
    // A link of the export's own: the rows stream over it unbuffered, and nothing else may use a link
    // while it streams.
    ServerConnection link(settings);
    const QString failure = link.OpenServerConnection();
    if (!failure.isEmpty()) {
        outcome.error = QStringLiteral("Can not Connect To Server Message No.") + failure;
        return outcome;
    }
    qint64 total = 0;
    {
        auto count = RunStatement(link, QStringLiteral("select count(*) from DIC"));
        if (!count.ok()) {
            outcome.error = count.error().text;
            return outcome;
        }
        if (count.value().next())
            total = count.value().value(0).toLongLong();
    }

    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        outcome.error = file.errorString();
        return outcome;
    }

#ifdef Q_OS_WIN
    QStringEncoder encode(QStringConverter::System);
    QByteArray line;
#endif
    QByteArray buffer;
    buffer.reserve(WriteChunk + 64 * 1024);
    bool cancelled = false;
    bool written = true;
    // The rows stream in as the server sends them and go out in chunks: the export never holds the base.
    const StreamOutcome streamed = StreamStatementUntil(
        link, QStringLiteral("select * from DIC "), {}, nullptr, [&](const StreamedCell* cells, int columns) {
#ifdef Q_OS_WIN
            // The desktop's 8-bit code page there: each line is re-encoded from the server's UTF-8.
            line.resize(0);
            QByteArray& out = line;
#else
            // The system's encoding is UTF-8 here, as the rows come: they go straight into the buffer.
            QByteArray& out = buffer;
#endif
            for (int column = 0; column < columns; ++column) {
                if (column > 0)
                    out.append(',');
                AppendCsvValue(out, cells[column].null ? nullptr : cells[column].data, cells[column].size);
            }
            out.append("\r\n", 2);
#ifdef Q_OS_WIN
            buffer.append(encode(QString::fromUtf8(line)));
#endif
            ++outcome.rows;
            if (buffer.size() >= WriteChunk) {
                written = file.write(buffer) == buffer.size();
                // resize, not clear: clear would hand the memory back and every chunk would fetch it anew.
                buffer.resize(0);
                if (!written)
                    return false;
            }
            if (outcome.rows % ProgressEvery == 0 && progress && !progress(outcome.rows, total)) {
                cancelled = true;
                return false;
            }
            return true;
        });
    // A statement that failed, or a fetch that ended early with an error, lost the link or the server: the
    // file must not stand.
    const bool readFailed = !cancelled && written && streamed.error.has_value();
    const QString readError = readFailed
        ? QStringLiteral("%1 (%2)").arg(streamed.error->text, streamed.error->number)
        : QString();
    link.close();

    if (written && !cancelled && !readFailed && !buffer.isEmpty())
        written = file.write(buffer) == buffer.size();
    if (cancelled) {
        file.cancelWriting();
        outcome.result = ExportOutcome::Result::Cancelled;
        return outcome;
    }
    if (readFailed || !written) {
        outcome.error = readFailed ? readError : file.errorString();
        file.cancelWriting();
        return outcome;
    }
    if (progress)
        progress(outcome.rows, total);
    if (!file.commit()) {
        outcome.error = file.errorString();
        return outcome;
    }
    outcome.result = ExportOutcome::Result::Written;
    return outcome;
}

} // namespace rovanta
