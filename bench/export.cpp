// The export of the question table to a file, as the main menu runs it (bench/run-export runs it and sets
// the server in ROVANTA_DB_*).
//
//   bench_export PATH    writes every row to PATH; prints "ROWS n" and "CALLS n" (progress calls)
//
// Exit status 0 only when the file was written whole.

#include "export/QuestionExport.h"
#include "session/Settings.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: bench_export PATH\n");
        return 2;
    }
    const rovanta::Settings settings = rovanta::Settings::load();
    // The menu always listens for progress: a listener that never cancels costs what the menu's does,
    // short of the progress bar itself.
    qint64 calls = 0;
    const rovanta::ExportOutcome outcome
        = rovanta::ExportQuestions(settings.server, QString::fromLocal8Bit(argv[1]), [&calls](qint64, qint64) {
              ++calls;
              return true;
          });
    if (outcome.result != rovanta::ExportOutcome::Result::Written) {
        std::fprintf(stderr, "export failed: %s\n", qPrintable(outcome.error));
        return 1;
    }
    std::printf("ROWS %lld\nCALLS %lld\n", static_cast<long long>(outcome.rows), static_cast<long long>(calls));
    return 0;
}
