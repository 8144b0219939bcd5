/*
 * Builds the start-up window and runs its button commands. The constructor loads the address list,
 * builds the menu, lays a drawn 640 by 480 picture, places four buttons and a news label, and
 * starts a five-second timer. The buttons and the label's click go through m_commands; the timer
 * does not. LOG IN opens the server link, loads the news into m_news and reads the control record,
 * stopping the program on a version mismatch before the sign-in dialog opens. The ticker steps
 * through m_news, and the label's tag holds the shown item's position for the news reader.
 */
#include "shell/FormMain.h"

#include "accounts/AddressList.h"
#include "news/FormLiveNews.h"
#include "news/NewsList.h"
#include "server/ControlRecord.h"
#include "session/AppContext.h"
#include "shell/FormSignin.h"
#include "ui/BusyCursor.h"
#include "ui/ClickLabel.h"
#include "ui/Fonts.h"
#include "ui/Prompter.h"
#include "ui/QuilButton.h"

#include <QLabel>
#include <QMenuBar>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>

#include <tuple>

namespace rovanta {

namespace {

// Shared by openSearch and openAsk when the member's level is too low.
const QString NoAuthority = QStringLiteral("You Can not Log into this window it need auth code above 1");

// The window's fixed background picture, drawn rather than decoded: a decoded picture of this size
// costs a noticeable share of the program's start.
class Background : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF area = rect();

        QLinearGradient sky(area.topLeft(), area.bottomLeft());
        sky.setColorAt(0, QColor(0xe9, 0xf6, 0xf8));
        sky.setColorAt(1, QColor(0xa3, 0xd0, 0xda));
        painter.fillRect(area, sky);

        QRadialGradient glow(area.width() * 0.75, area.height() * 0.15, area.width() * 0.35);
        glow.setColorAt(0, QColor(255, 255, 255, 170));
        glow.setColorAt(1, QColor(255, 255, 255, 0));
        painter.fillRect(area, glow);

        // Faint crosses, every other row shifted by half a step.
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(255, 255, 255, 150));
        // Crosses sit on a 64-pixel grid: row 0 at y 24 has crosses at x 56, 120, and so on, and
        // row 1 at y 88 has them at x 24, 88, and so on.
        for (int row = 0; row * 64 + 24 < area.height(); ++row) {
            for (qreal x = (row % 2 ? 24 : 56); x < area.width(); x += 64) {
                const qreal y = row * 64 + 24;
                painter.drawRect(QRectF(x - 5, y - 1.5, 10, 3));
                painter.drawRect(QRectF(x - 1.5, y - 5, 3, 10));
            }
        }

        // Two capsules drifting across the upper half.
        painter.setBrush(QColor(0x7f, 0xb5, 0xc2, 70));
        // Each capsule is drawn centred at the origin after moving and turning the painter; save
        // and restore let the next one start untransformed.
        for (const auto& [x, y, angle] : { std::tuple { 185.0, 42.0, 25.0 }, std::tuple { 510.0, 175.0, -30.0 } }) {
            painter.save();
            painter.translate(x, y);
            painter.rotate(angle);
            painter.drawRoundedRect(QRectF(-60, -18, 120, 36), 18, 18);
            painter.restore();
        }

        // The curve's points are fixed up to x 600 and end at the right edge; closing along the
        // bottom fills the strip below it.
        QPainterPath wave;
        wave.moveTo(0, area.height() - 80);
        wave.cubicTo(160, area.height() - 110, 300, area.height() - 50, 460, area.height() - 80);
        wave.cubicTo(540, area.height() - 95, 600, area.height() - 115, area.width(), area.height() - 100);
        wave.lineTo(area.width(), area.height());
        wave.lineTo(0, area.height());
        wave.closeSubpath();
        painter.setBrush(QColor(0x6e, 0xa9, 0xb8, 110));
        painter.drawPath(wave);
    }
};

void openChild(AppContext& context, const ChildWindows::Maker& make, QWidget* parent)
{
    // An unregistered maker opens nothing, and a maker may return no window; the window is
    // destroyed once openModal returns.
    if (!make)
        return;
    const std::unique_ptr<QDialog> window = make(context, parent);
    if (window)
        context.prompter.openModal(window.get());
}

} // namespace

FormMain::FormMain(AppContext& context, ChildWindows children, QWidget* parent)
    : QMainWindow(parent)
    , m_context(context)
    , m_children(std::move(children))
{
    setObjectName(QStringLiteral("FormMain"));
    LoadAddressList(m_context.addressList);
    setWindowTitle(QStringLiteral("Rovanta"));
    // The menu is built first, so the height hint is taken from the bar with its menus in it.
    buildMenu();
    // The picture area keeps its size under the menu bar.
    setFixedSize(640, 480 + menuBar()->sizeHint().height());

    auto* central = new QWidget(this);
    central->setObjectName(QStringLiteral("centralWidget"));
    setCentralWidget(central);

    auto* background = new Background(central);
    background->setObjectName(QStringLiteral("background"));
    background->setGeometry(0, 0, 640, 480);

    auto* logIn = QuilButton::place(central, QStringLiteral("QuilButton3"), QStringLiteral("LOG IN"), { 4785, 810 },
                                    { 160, 120 });
    auto* search = QuilButton::place(central, QStringLiteral("QuilButton2"), QStringLiteral("DIC SPACE"), { 2940, 810 },
                                     { 160, 200 });
    auto* ddi
        = QuilButton::place(central, QStringLiteral("QuilButton4"), QStringLiteral("DDI"), { 1830, 810 }, { 357, 200 });
    auto* ask = QuilButton::place(central, QStringLiteral("QuilButton1"), QStringLiteral("ASK US"), { 4785, 810 },
                                  { 160, 280 });

    m_newsTitle = new ClickLabel(central);
    m_newsTitle->setObjectName(QStringLiteral("lll_livenews_title"));
    // News titles come from the server: shown as typed, never as markup.
    m_newsTitle->setTextFormat(Qt::PlainText);
    m_newsTitle->setText(QStringLiteral("شريط الاخبار"));
    m_newsTitle->setFont(QFont(ArabicFont, 14, QFont::Bold));
    m_newsTitle->setAlignment(Qt::AlignCenter);
    m_newsTitle->setStyleSheet(QStringLiteral("color: white; background-color: rgba(0, 40, 70, 170);"));
    m_newsTitle->setCursor(Qt::PointingHandCursor);
    m_newsTitle->setGeometry(0, 420, 640, 40);
    // Empty until the ticker's first step; openNewsReader passes on whatever tag the label holds.
    m_newsTitle->setProperty("tag", QString());

    m_timer = new QTimer(this);
    m_timer->setObjectName(QStringLiteral("Timer1"));
    // Started at construction, so the ticker steps every 5000 ms even before any LOG IN.
    m_timer->setInterval(5000);
    m_timer->start();

    for (QuilButton* button : { logIn, search, ask, ddi })
        button->setCommandGuard(&m_commands);
    connect(logIn, &QuilButton::Click, this, &FormMain::runConnectSequence);
    connect(search, &QuilButton::Click, this, &FormMain::openSearch);
    connect(ask, &QuilButton::Click, this, &FormMain::openAsk);
    connect(ddi, &QuilButton::Click, this, &FormMain::showDdiNotice);
    // The ticker is no command: it keeps stepping while one runs.
    connect(m_timer, &QTimer::timeout, this, &FormMain::stepTicker);
    connect(m_newsTitle, &ClickLabel::clicked, this, m_commands.slot(this, &FormMain::openNewsReader));
}

void FormMain::runConnectSequence()
{
    const QString failure = [this]() {
        // The busy cursor lives only inside the lambda, so it is gone before any message below;
        // letting events run first lets it show before the blocking open.
        BusyCursor busy;
        LetEventsRun();
        return m_context.server.OpenServerConnection();
    }();
    if (!failure.isEmpty()) {
        m_context.prompter.message(
            this, QStringLiteral("Can not Connect To Server ") + QStringLiteral("Message No.") + failure);
        return;
    }
    // A member already signed in only gets a reminder; the news and control record are not read
    // again.
    if (m_context.user.signedIn()) {
        m_context.prompter.message(
            this, QStringLiteral("You are logged in as ") + QStringLiteral("\r\n") + m_context.user.name);
        return;
    }
    LetEventsRun();
    LoadLiveNews(m_context.server, m_news);
    LetEventsRun();
    ReadControlRecord(m_context.server, m_context.control);
    // Any control record version other than ClientVersion asks the prompter to exit with code 0,
    // and the sign-in dialog never opens.
    if (m_context.control.version != ClientVersion) {
        m_context.prompter.message(
            this, QStringLiteral("اصدار البرنامج الحالي غير متوافق مع السيرفر برجاء تحميل الاصدار الجديد"));
        m_context.prompter.exitProgram(0);
        return;
    }
    FormSignin signin(m_context, m_children, this);
    m_context.prompter.openModal(&signin);
    // After the dialog closes, the Reports entry follows whatever level the sign-in left.
    showTeamEntries();
}

void FormMain::openSearch()
{
    // Search is refused on a lost link before its level is checked; openAsk checks only the level.
    if (!m_context.server.IsConnected()) {
        m_context.prompter.message(this, QStringLiteral("You Lost the Connection To sevrer try to reconnect"));
        return;
    }
    if (m_context.user.auth >= Authority::Search)
        openChild(m_context, m_children.search, this);
    else
        m_context.prompter.message(this, NoAuthority);
}

void FormMain::openAsk()
{
    if (m_context.user.auth >= Authority::Ask)
        openChild(m_context, m_children.ask, this);
    else
        m_context.prompter.message(this, NoAuthority);
}

void FormMain::showDdiNotice()
{
    m_context.prompter.message(this, QStringLiteral("Drug-Drug Interaction Comming soon..."));
}

void FormMain::stepTicker()
{
    const qint16 position = StepNewsTicker(m_news);
    // The position is kept as text in the tag, so a click hands on the position of the title shown
    // at that moment.
    m_newsTitle->setProperty("tag", QString::number(position));
    m_newsTitle->setText(m_news.item(position).title);
}

void FormMain::openNewsReader()
{
    OpenNewsReader(m_news, m_context.prompter, m_newsTitle->property("tag"), this);
}

} // namespace rovanta
