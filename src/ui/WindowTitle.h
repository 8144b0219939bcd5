#pragma once

#include <QString>

namespace rovanta {

// The title of a window that shows none. Qt hands the window system the application's name in place of
// an empty title (on X11, in _NET_WM_NAME), so such a window would read "Rovanta" in its title bar; a
// single blank is the nearest to no title that Qt passes on unchanged.
inline const QString NoWindowTitle = QStringLiteral(" ");

} // namespace rovanta
