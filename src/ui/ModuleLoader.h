#pragma once

#include <QString>

namespace rovanta {

// The program's modules, loaded when first needed (see src/CMakeLists.txt): the reports window with its
// charts, and printing with the print dialog.
inline constexpr char ReportsModuleFile[] = "rovanta-reports.so";
inline constexpr char PrintModuleFile[] = "rovanta-print.so";
// The printing module's entries: a letter printed after the print dialog, and the dialog alone.
inline constexpr char PrintLetterEntry[] = "rovanta_print_letter";
inline constexpr char AskPrinterEntry[] = "rovanta_ask_printer";

// Where the program's modules are installed: a fixed place relative to the program itself (in the
// build tree, the same relative place), never one that settings or the environment could name.
QString ModuleDirectory();

// A function of a module, or why it could not be had.
struct ModuleFunction
{
    using Pointer = void (*)();
    Pointer function = nullptr; // cast to the entry's own type
    QString error; // in words, when there is no function
};

// Loads the module `file` from `directory` (once; it stays loaded, bound whole) and finds its function
// `name`. A module that is missing, cannot be loaded, lacks the function or belongs to another version
// of the program gives no function and an error that says which. A failure is tried again next time, so
// that a module installed while the program runs is found. Only the window's thread loads modules.
ModuleFunction LoadModuleFunction(const QString& file, const char* name, const QString& directory = ModuleDirectory());

} // namespace rovanta
