/*
 * Builds the program's push button from two child labels, a stretched picture with a caption label
 * over it, and handles their mouse events through an event filter on each child. Moving the
 * pointer recolours the caption and raises MouseMove. A release on the caption redraws it
 * unpressed, then raises Click, inside the window's command guard when one is set. Sizes are held
 * in twips and turned into pixels, and every resize lays out the children again through layoutFor.
 * The public setters raise propertyChanged; loading saved properties goes through the show
 * helpers, which do not.
 */
#include "ui/QuilButton.h"

#include "values/Conventions.h"
#include "ui/BusyCursor.h"
#include "ui/CommandGuard.h"
#include "ui/Fonts.h"

#include <QColor>
#include <QEvent>
#include <QFont>
#include <QLabel>
#include <QPalette>
#include <QPixmap>
#include <QPointer>

#include <mutex>

// The pictures are compiled into a static library; referencing their registration here keeps the linker
// from dropping them.
static void initRovantaResources()
{
    // call_once registers the resources only once, however many buttons are made. Q_INIT_RESOURCE
    // cannot be used inside a namespace, so this function sits before it.
    static std::once_flag once;
    std::call_once(once, [] { Q_INIT_RESOURCE(rovanta); });
}

namespace rovanta {

namespace {

// Yellow is the caption's resting colour, restored on release and over the picture; HoverGreen
// marks the pointer over the caption.
const QColor Yellow(255, 255, 0);
const QColor HoverGreen(0, 192, 0);
const QString CaptionKey = QStringLiteral("Caption");
const QString FontSizeKey = QStringLiteral("ButtonFontSize");

// The control's size when a window gives none.
constexpr int DesignWidth = 3345;
constexpr int DesignHeight = 1335;

} // namespace

// Pure arithmetic in twips. For a 3345 x 1335 control with a 900 x 300 caption, the caption goes
// to 1222.5, 517.5 and the picture spans 3345 x 1385, starting 15 twips above the top.
QuilButton::Layout QuilButton::layoutFor(float width, float height, float captionWidth, float captionHeight)
{
    Layout layout;
    layout.imageLeft = 0;
    layout.imageTop = -15;
    layout.imageWidth = width;
    // Taller than the control: the picture's lower edge is cut off.
    layout.imageHeight = height + 50;
    layout.captionLeft = width / 2 - captionWidth / 2;
    layout.captionTop = height / 2 - captionHeight / 2;
    return layout;
}

int QuilButton::twipsToPixels(float twips)
{
    // qRound rounds to the nearest pixel: 1222.5 twips is 81.5 pixels and becomes 82, and -15
    // twips becomes -1.
    return qRound(twips / TwipsPerPixel);
}

QSize QuilButton::twipsToPixels(int width, int height)
{
    return { twipsToPixels(static_cast<float>(width)), twipsToPixels(static_cast<float>(height)) };
}

QuilButton* QuilButton::place(QWidget* parent, const QString& name, const QString& caption, QSize twips, QPoint at)
{
    // The font size is set before the size, so the caption label already has its final font when
    // the resize lays it out. The propertyChanged sent here comes before anything can be connected
    // to the new button.
    auto* button = new QuilButton(caption, parent);
    button->setObjectName(name);
    button->setButtonFontSize(12);
    button->setTwipsSize(twips.width(), twips.height());
    button->move(at);
    return button;
}

QuilButton::QuilButton(QWidget* parent)
    : QuilButton(QStringLiteral("Caption"), parent)
{
}

QuilButton::QuilButton(const QString& caption, QWidget* parent)
    : QWidget(parent)
    , m_twipsSize(DesignWidth, DesignHeight)
{
    initRovantaResources();
    setFocusPolicy(Qt::NoFocus);

    // Created first, so drawn below the caption.
    m_image = new QLabel(this);
    m_image->setObjectName(QStringLiteral("Image1"));
    m_image->setScaledContents(true);
    m_image->setPixmap(QPixmap(QStringLiteral(":/button_face.jpg")));
    m_image->setFocusPolicy(Qt::NoFocus);
    m_image->setMouseTracking(true);
    m_image->installEventFilter(this);

    m_caption = new QLabel(this);
    m_caption->setObjectName(QStringLiteral("LLLCaption"));
    m_caption->setAlignment(Qt::AlignCenter);
    m_caption->setAutoFillBackground(false);
    m_caption->setFocusPolicy(Qt::NoFocus);
    m_caption->setMouseTracking(true);
    QFont font(ArabicFont);
    font.setBold(true);
    font.setPointSizeF(12);
    m_caption->setFont(font);
    setCaptionFramed(false);
    setCaptionColour(Yellow);
    showCaptionText(caption);
    m_caption->installEventFilter(this);

    // A widget not yet shown gets its resize event only when it is shown, so the children are also
    // laid out here directly.
    resize(twipsToPixels(m_twipsSize.width(), m_twipsSize.height()));
    applyLayout();
}

QString QuilButton::caption() const
{
    return m_caption->text();
}

void QuilButton::setCaption(const QString& caption)
{
    showCaptionText(caption);
    emit propertyChanged(CaptionKey);
}

float QuilButton::buttonFontSize() const
{
    return static_cast<float>(m_caption->font().pointSizeF());
}

void QuilButton::setButtonFontSize(float points)
{
    showCaptionFontSize(points);
    emit propertyChanged(FontSizeKey);
}

void QuilButton::setTwipsSize(int width, int height)
{
    m_twipsSize = QSize(width, height);
    updateGeometry();
    resize(twipsToPixels(width, height));
}

void QuilButton::readProperties(const QVariantMap& properties)
{
    // An absent key falls back to the current value. A font size that is not a number converts to
    // 0, which showCaptionFontSize ignores.
    showCaptionText(properties.value(CaptionKey, caption()).toString());
    showCaptionFontSize(properties.value(FontSizeKey, buttonFontSize()).toFloat());
}

QVariantMap QuilButton::writeProperties() const
{
    return { { CaptionKey, caption() }, { FontSizeKey, buttonFontSize() } };
}

QSize QuilButton::sizeHint() const
{
    return twipsToPixels(m_twipsSize.width(), m_twipsSize.height());
}

bool QuilButton::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_image)
        return pictureEvent(event);
    if (watched == m_caption)
        return captionEvent(event);
    return QWidget::eventFilter(watched, event);
}

bool QuilButton::pictureEvent(QEvent* event)
{
    switch (event->type()) {
    case QEvent::MouseMove:
        // The picture also swallows mouse moves, after resetting the caption to yellow, so moving
        // off the caption onto the picture ends the hover look.
        setCaptionColour(Yellow);
        emit MouseMove();
        return true;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseButtonRelease:
        // The picture is no click target.
        return true;
    default:
        return false;
    }
}

bool QuilButton::captionEvent(QEvent* event)
{
    switch (event->type()) {
    case QEvent::MouseMove:
        if (captionColour() != HoverGreen)
            setCaptionColour(HoverGreen);
        emit MouseMove();
        return true;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
        // Qt delivers a double click as press, release, double-click, release, so one double click
        // frames the caption twice and can raise Click twice.
        setCaptionFramed(true);
        return true;
    case QEvent::MouseButtonRelease:
        // Any button, wherever the pointer is now: the press on the caption grabbed the mouse, so the
        // release always comes here. The released look is drawn before Click, so a handler that opens a
        // modal window leaves the button looking normal meanwhile.
        setCaptionFramed(false);
        setCaptionColour(Yellow);
        // A second click that arrives while the command still runs (events are let through while it
        // waits) must not start the command again inside itself.
        if (m_clickRunning || (m_commands && m_commands->running()))
            return true;
        {
            // The Click handler may delete the button; the QPointer tells whether members may
            // still be touched afterwards. m_clickRunning is set before events are let run, so a
            // nested release returns at the check above.
            QPointer<QuilButton> self(this);
            const auto click = [&]() {
                m_clickRunning = true;
                LetEventsRun();
                if (self)
                    emit Click();
                if (self)
                    m_clickRunning = false;
            };
            // Run through the guard, the whole click counts as the window's command, so other
            // controls see running() as true meanwhile.
            if (m_commands)
                m_commands->run(click);
            else
                click();
        }
        return true;
    default:
        return false;
    }
}

void QuilButton::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    applyLayout();
}

void QuilButton::applyLayout()
{
    const Layout layout
        = layoutFor(static_cast<float>(width()) * TwipsPerPixel, static_cast<float>(height()) * TwipsPerPixel,
                    static_cast<float>(m_caption->width()) * TwipsPerPixel,
                    static_cast<float>(m_caption->height()) * TwipsPerPixel);
    m_image->setGeometry(twipsToPixels(layout.imageLeft), twipsToPixels(layout.imageTop),
                         twipsToPixels(layout.imageWidth), twipsToPixels(layout.imageHeight));
    m_caption->move(twipsToPixels(layout.captionLeft), twipsToPixels(layout.captionTop));
}

void QuilButton::showCaptionText(const QString& text)
{
    m_caption->setText(text);
    m_caption->adjustSize();
}

void QuilButton::showCaptionFontSize(float points)
{
    // This test turns away zero, negative sizes and NaN alike, and leaves the font as it was.
    if (!(points > 0))
        return;
    QFont font = m_caption->font();
    font.setPointSizeF(points);
    m_caption->setFont(font);
    m_caption->adjustSize();
}

QColor QuilButton::captionColour() const
{
    return m_caption->palette().color(QPalette::WindowText);
}

void QuilButton::setCaptionColour(const QColor& colour)
{
    QPalette palette = m_caption->palette();
    palette.setColor(QPalette::WindowText, colour);
    m_caption->setPalette(palette);
}

void QuilButton::setCaptionFramed(bool framed)
{
    // The frame takes the place of a blank margin, so the text does not shift when it appears.
    m_caption->setFrameShape(framed ? QFrame::Box : QFrame::NoFrame);
    m_caption->setLineWidth(1);
    // lineWidth is always 1 here, so an unframed caption has a 1-pixel margin and a framed one a
    // 1-pixel box in its place.
    const int margin = framed ? 0 : m_caption->lineWidth();
    m_caption->setContentsMargins(margin, margin, margin, margin);
}

} // namespace rovanta
