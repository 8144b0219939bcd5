#include "ui/Desktop.h"

namespace rovanta {

void Desktop::useKeyboardLayout(const QString& layoutId)
{
    m_selectedLayout = layoutId;
    activateKeyboardLayout(layoutId);
}

void Desktop::openInShell(const QString& target)
{
    m_lastOpened = target;
    shellOpen(target);
}

std::optional<int> KeyboardGroupFor(const QString& layoutId, const QStringList& layouts)
{
    // The layouts whose first language is Arabic; US English for the other identifier.
    static const QStringList arabic { QStringLiteral("ara"), QStringLiteral("sy"), QStringLiteral("ma") };
    const QStringList wanted = layoutId == ArabicKeyboardLayout ? arabic : QStringList { QStringLiteral("us") };
    // The keyboard has four groups at most: a layout listed later cannot be made active.
    constexpr int groups = 4;
    for (int group = 0; group < layouts.size() && group < groups; ++group) {
        if (wanted.contains(layouts.at(group).trimmed()))
            return group;
    }
    return std::nullopt;
}

void UseArabicKeyboard(Desktop& desktop)
{
    desktop.useKeyboardLayout(ArabicKeyboardLayout);
}

void UseEnglishKeyboard(Desktop& desktop)
{
    desktop.useKeyboardLayout(EnglishKeyboardLayout);
}

void OpenInShell(Desktop& desktop, const QString& target)
{
    desktop.openInShell(target);
}

} // namespace rovanta
