#include "ui/Fonts.h"

#include <QFont>
#include <QStringList>

namespace rovanta {

void InstallFontSubstitutes()
{
    // DejaVu Sans covers Latin and Arabic in one face; KacstOne is a second Arabic face should it be
    // missing (Debian packages fonts-dejavu-core and fonts-kacst-one). Emoji need no entry here: for a
    // character these faces lack, Qt asks fontconfig for one that has it, which finds Noto Color Emoji
    // (fonts-noto-color-emoji).
    QFont::insertSubstitutions(ArabicFont, QStringList { QStringLiteral("DejaVu Sans"), QStringLiteral("KacstOne") });
    QFont::insertSubstitutions(SansSerifFont,
                               QStringList { QStringLiteral("DejaVu Sans"), QStringLiteral("Liberation Sans") });
}

} // namespace rovanta
