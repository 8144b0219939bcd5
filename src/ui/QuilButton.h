#pragma once

#include <QSize>
#include <QString>
#include <QVariantMap>
#include <QWidget>

class QColor;
class QLabel;

namespace rovanta {

class CommandGuard;

// The program's own push button: a button-face picture (`Image1`) with a centred caption
// (`LLLCaption`) over it. Only the caption is a click target: pressing it frames the caption, releasing
// the mouse (anywhere) raises Click. The caption turns green while the pointer moves over it and yellow
// again over the picture. No keyboard input: no key raises Click.
//
// Geometry is worked out in twips, 15 to a pixel, in single precision, as the windows give their sizes.
class QuilButton : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(QString Caption READ caption WRITE setCaption)
    Q_PROPERTY(float ButtonFontSize READ buttonFontSize WRITE setButtonFontSize)

public:
    static constexpr float TwipsPerPixel = 15.0f;

    // Where the two children go for a control of W x H twips whose caption label measures w x h twips.
    struct Layout
    {
        float imageLeft = 0;
        float imageTop = 0;
        float imageWidth = 0;
        float imageHeight = 0;
        float captionLeft = 0;
        float captionTop = 0;
    };
    static Layout layoutFor(float width, float height, float captionWidth, float captionHeight);

    static int twipsToPixels(float twips);
    static QSize twipsToPixels(int width, int height);

    // A button as the windows lay them out: named, captioned (before it is sized, so the caption is
    // centred), sized in twips and placed at a pixel position in `parent`.
    static QuilButton* place(QWidget* parent, const QString& name, const QString& caption, QSize twips, QPoint at);

    explicit QuilButton(QWidget* parent = nullptr);
    explicit QuilButton(const QString& caption, QWidget* parent = nullptr);

    QString caption() const;
    // Changes the caption at once; the caption keeps its place until the next resize.
    void setCaption(const QString& caption);

    // The caption's font size in points.
    float buttonFontSize() const;
    void setButtonFontSize(float points);

    // Sizes the control in twips (4785 x 810 is 319 x 54 pixels); this is also its size hint.
    void setTwipsSize(int width, int height);

    // The saved properties, "Caption" and "ButtonFontSize"; an absent key keeps the current value.
    void readProperties(const QVariantMap& properties);
    QVariantMap writeProperties() const;

    QSize sizeHint() const override;

    // The window's one-command-at-a-time guard. A press counts as the window's command from its release
    // on, through the events let run before Click, so that no other control starts one meanwhile. The
    // slots connected to Click then run inside the guard already.
    void setCommandGuard(CommandGuard* guard) { m_commands = guard; }

signals:
    void Click();
    void MouseMove();
    // A property was set at run time and so differs from what was loaded: "Caption" or "ButtonFontSize".
    void propertyChanged(const QString& name);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    bool pictureEvent(QEvent* event);
    bool captionEvent(QEvent* event);
    void applyLayout();
    void showCaptionText(const QString& text);
    void showCaptionFontSize(float points);
    QColor captionColour() const;
    void setCaptionColour(const QColor& colour);
    void setCaptionFramed(bool framed);

    QLabel* m_image = nullptr;
    QLabel* m_caption = nullptr;
    QSize m_twipsSize;
    bool m_clickRunning = false;
    CommandGuard* m_commands = nullptr;
};

} // namespace rovanta
