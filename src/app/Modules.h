#pragma once

#include "ui/ModuleLoader.h"

#include <QDialog>
#include <QString>

#include <memory>

namespace rovanta {

struct AppContext;

// A window a module makes, or why it could not be made.
struct ModuleWindow
{
    std::unique_ptr<QDialog> window;
    QString error; // in words, when there is no window
};

// Loads the reports module from `directory` (once; it stays loaded) and makes its window. A module that
// is missing, cannot be loaded, or belongs to another version of the program gives no window and an
// error that says which (LoadModuleFunction).
ModuleWindow OpenReportsWindow(AppContext& context, QWidget* parent, const QString& directory = ModuleDirectory());

// The printing module's check without printing: "" when it loads and matches this program, the error
// otherwise.
QString CheckPrintModule(const QString& directory = ModuleDirectory());

} // namespace rovanta
