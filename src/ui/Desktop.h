#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace rovanta {

inline const QString ArabicKeyboardLayout = QStringLiteral("00000401");
inline const QString EnglishKeyboardLayout = QStringLiteral("00000409");

// The desktop services the program asks for: the keyboard's input language and opening a document or
// web address with its default handler. Requests are fire-and-forget: nothing is reported back.
class Desktop
{
public:
    virtual ~Desktop() = default;

    // Loads and activates a keyboard layout (an 8-digit hexadecimal identifier such as "00000401").
    void useKeyboardLayout(const QString& layoutId);
    // The layout a caller selected last; "" before any selection.
    QString selectedKeyboardLayout() const { return m_selectedLayout; }

    // Asks the shell to open `target` (a path or web address) with its default handler.
    void openInShell(const QString& target);
    // The target opened last; "" before any.
    QString lastOpened() const { return m_lastOpened; }

protected:
    virtual void activateKeyboardLayout(const QString& layoutId) = 0;
    virtual void shellOpen(const QString& target) = 0;

private:
    QString m_selectedLayout;
    QString m_lastOpened;
};

// Which group of the session's keyboard layouts (XKB layout names in group order, e.g. "us,fr,ara") a
// layout identifier names: "00000401" the first Arabic layout, "00000409" the US English one. nullopt
// when the user has no such layout among the first four, the most the keyboard can switch between.
std::optional<int> KeyboardGroupFor(const QString& layoutId, const QStringList& layouts);

// Records requests without touching the machine: for tests, and for runs without a real desktop.
class RecordingDesktop : public Desktop
{
protected:
    void activateKeyboardLayout(const QString&) override { }
    void shellOpen(const QString&) override { }
};

void UseArabicKeyboard(Desktop& desktop);
void UseEnglishKeyboard(Desktop& desktop);
void OpenInShell(Desktop& desktop, const QString& target);

} // namespace rovanta
