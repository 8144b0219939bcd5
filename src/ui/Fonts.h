#pragma once

#include <QString>

namespace rovanta {

// The two font families the windows are drawn in. Neither ships with Debian; InstallFontSubstitutes maps
// them onto fonts that do, so the names stay as the windows use them.
inline const QString ArabicFont = QStringLiteral("Arabic Transparent");
inline const QString SansSerifFont = QStringLiteral("MS Sans Serif");

// Registers the fall-back fonts for ArabicFont and SansSerifFont. Call once, after the application
// object exists and before the first window is built.
void InstallFontSubstitutes();

} // namespace rovanta
