/*
 * Reads and changes the XKB keyboard state of one X display through an Xlib connection. The
 * constructor opens the connection and Connection's destructor closes it, which keeps Xlib types
 * out of the header. layouts() reads the layout list from a root window property, activeGroup()
 * reads the current group index, and lockGroup() sets it; each gives empty, nullopt or false when
 * no display is open. Without X11 the class reports nothing open.
 */
#include "ui/X11Keyboard.h"

#ifdef ROVANTA_HAVE_X11
#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#endif

namespace rovanta {

#ifdef ROVANTA_HAVE_X11

struct X11Keyboard::Connection
{
    Display* display = nullptr;
    ~Connection()
    {
        if (display)
            XCloseDisplay(display);
    }
};

X11Keyboard::X11Keyboard(const QString& display)
    : m_connection(std::make_unique<Connection>())
{
    int major = XkbMajorVersion;
    int minor = XkbMinorVersion;
    int reason = 0;
    // An empty name becomes a null pointer, which makes Xlib use $DISPLAY; `name` outlives the
    // call, since data() points into it.
    const QByteArray name = display.toLocal8Bit();
    // XkbOpenDisplay also checks that the server speaks XKB.
    m_connection->display
        = XkbOpenDisplay(name.isEmpty() ? nullptr : name.data(), nullptr, nullptr, &major, &minor, &reason);
}

X11Keyboard::~X11Keyboard() = default;

bool X11Keyboard::isOpen() const
{
    return m_connection->display != nullptr;
}

QStringList X11Keyboard::layouts() const
{
    Display* display = m_connection->display;
    if (!display)
        return {};
    // The rules, model, layouts, variants and options the session's keyboard was made from, as
    // setxkbmap and every desktop's keyboard settings leave them on the root window.
    const Atom names = XInternAtom(display, "_XKB_RULES_NAMES", True);
    if (names == None)
        return {};
    Atom type = None;
    int format = 0;
    unsigned long items = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, DefaultRootWindow(display), names, 0, 1024, False, XA_STRING, &type, &format,
                           &items, &after, &data)
            != Success
        || !data)
        return {};
    // The bytes are copied before XFree. The fields are NUL-separated, so
    // "evdev\0pc105\0us,ara\0..." gives fields[2] "us,ara" and then {"us", "ara"}.
    const QList<QByteArray> fields = QByteArray(reinterpret_cast<const char*>(data), qsizetype(items)).split('\0');
    XFree(data);
    if (type != XA_STRING || format != 8 || fields.size() < 3)
        return {};
    QStringList layouts = QString::fromLatin1(fields.at(2)).split(QLatin1Char(','));
    for (QString& layout : layouts)
        layout = layout.trimmed();
    return layouts;
}

std::optional<int> X11Keyboard::activeGroup() const
{
    if (!m_connection->display)
        return std::nullopt;
    XkbStateRec state {};
    if (XkbGetState(m_connection->display, XkbUseCoreKbd, &state) != Success)
        return std::nullopt;
    return int(state.group);
}

bool X11Keyboard::lockGroup(int group)
{
    if (!m_connection->display || group < 0 || group >= XkbNumKbdGroups)
        return false;
    const bool sent = XkbLockGroup(m_connection->display, XkbUseCoreKbd, unsigned(group)) == True;
    // Xlib buffers requests, and the flush sends the lock now. `sent` reports only what
    // XkbLockGroup returned, not that the server switched.
    XFlush(m_connection->display);
    return sent;
}

#else

// Without X11 there is no keyboard to switch.
struct X11Keyboard::Connection
{
};

X11Keyboard::X11Keyboard(const QString&)
    : m_connection(std::make_unique<Connection>())
{
}

X11Keyboard::~X11Keyboard() = default;

bool X11Keyboard::isOpen() const
{
    return false;
}

QStringList X11Keyboard::layouts() const
{
    return {};
}

std::optional<int> X11Keyboard::activeGroup() const
{
    return std::nullopt;
}

bool X11Keyboard::lockGroup(int)
{
    return false;
}

#endif

} // namespace rovanta
