/*
 * Each function looks up one entry point through LoadModuleFunction and passes its error on
 * unchanged. Only the reports window is also made.
 */
#include "app/Modules.h"

namespace rovanta {

ModuleWindow OpenReportsWindow(AppContext& context, QWidget* parent, const QString& directory)
{
    using Entry = QDialog* (*)(AppContext*, QWidget*);
    const ModuleFunction entry
        = LoadModuleFunction(QString::fromLatin1(ReportsModuleFile), "rovanta_open_reports", directory);
    if (!entry.function)
        return { nullptr, entry.error };
    // The dialog the entry returns is owned by the caller.
    return { std::unique_ptr<QDialog>(reinterpret_cast<Entry>(entry.function)(&context, parent)), {} };
}

QString CheckPrintModule(const QString& directory)
{
    return LoadModuleFunction(QString::fromLatin1(PrintModuleFile), PrintLetterEntry, directory).error;
}

} // namespace rovanta
