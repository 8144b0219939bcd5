#pragma once

#include <QString>
#include <QStringList>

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

// A program to start and its arguments; no program means nothing to start.
struct DesktopCommand
{
    QString program;
    QStringList arguments;
};

// The real desktop: the platform's layout switch (best effort where the platform has no per-thread
// switch) and its default handler for documents and web addresses.
class SystemDesktop : public Desktop
{
public:
    // What the layout switch starts for a layout under a Qt platform ("xcb", "wayland", ...) where the
    // switch is a program; the Windows switch is a call, not a program.
    static DesktopCommand keyboardLayoutCommand(const QString& layoutId, const QString& platformName);

protected:
    void activateKeyboardLayout(const QString& layoutId) override;
    void shellOpen(const QString& target) override;

    // Seams for tests: the running platform's name, and starting a program (found on PATH; nothing
    // when it is not installed) without waiting for it.
    virtual QString platformName() const;
    virtual void startDetached(const DesktopCommand& command);
};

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
