#pragma once

#include <QDialog>
#include <QString>

#include <memory>

namespace rovanta {

struct AppContext;

// Where the program's modules are installed: a fixed place relative to the program itself (in the
// build tree, the same relative place), never one that settings or the environment could name.
QString ModuleDirectory();

// A window a module makes, or why it could not be made.
struct ModuleWindow
{
    std::unique_ptr<QDialog> window;
    QString error; // in words, when there is no window
};

// Loads the reports module from `directory` (once; it stays loaded) and makes its window. A module that
// is missing, cannot be loaded, or belongs to another version of the program gives no window and an
// error that says which.
ModuleWindow OpenReportsWindow(AppContext& context, QWidget* parent, const QString& directory = ModuleDirectory());

// The same check without a window: "" when the reports module in `directory` loads and matches this
// program, the error otherwise.
QString CheckReportsModule(const QString& directory = ModuleDirectory());

} // namespace rovanta
