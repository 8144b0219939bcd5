#pragma once

#include "ui/Desktop.h"

#include <QString>
#include <QStringList>

#include <memory>

namespace rovanta {

class X11Keyboard;

// The real desktop: the platform's layout switch and its default handler for documents and web
// addresses. On X11 the switch makes another of the layouts the user already has active (never
// changing the list itself); where the platform has no switch (Wayland, offscreen) it does nothing.
class SystemDesktop : public Desktop
{
public:
    // `x11Display` names the X display whose keyboard is switched whatever the platform; empty: the
    // display the program shows on, under X11 only.
    explicit SystemDesktop(const QString& x11Display = QString());
    ~SystemDesktop() override;

protected:
    void activateKeyboardLayout(const QString& layoutId) override;
    void shellOpen(const QString& target) override;

    // Seam for tests: the running platform's name ("xcb", "wayland", ...).
    virtual QString platformName() const;

private:
    QString m_x11Display;
    std::unique_ptr<X11Keyboard> m_keyboard;
    // Layouts already reported missing: the log says so once, not at every keystroke.
    QStringList m_reportedMissing;
};

} // namespace rovanta
