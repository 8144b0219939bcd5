// The entry points of the reports module, which the program loads when the reports window is first
// opened, so that the chart library is not loaded, nor its symbols bound, at every start. The module
// uses the program's own copy of the shared code: the program exports it (see src/CMakeLists.txt).
#include "reports/FormReports.h"

extern "C" {

Q_DECL_EXPORT const char* rovanta_module_version()
{
    return ROVANTA_VERSION;
}

Q_DECL_EXPORT QDialog* rovanta_open_reports(rovanta::AppContext* context, QWidget* parent)
{
    return new rovanta::FormReports(*context, parent);
}

} // extern "C"
