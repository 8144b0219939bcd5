/*
 * Builds the fixed 640×480 start-up window: a background picture, four buttons, and a news strip
 * along the bottom that a five-second timer steps through. LOG IN opens the server link and, when
 * no one is signed in yet, loads the news and the control row, checks the client version and opens
 * the sign-in window modally. The search and ask buttons open child windows from the ChildWindows
 * makers, each gated by the member's authority level. The news strip's "tag" property carries the
 * ticker position from stepTicker to openNewsReader.
 */
#include "session/FormMain.h"

#include "news/FormLiveNews.h"
#include "news/NewsList.h"
#include "server/ControlRecord.h"
#include "session/AppContext.h"
#include "session/FormSignin.h"
#include "ui/ClickLabel.h"
#include "ui/Fonts.h"
#include "ui/Prompter.h"
#include "ui/QuilButton.h"

#include <QLabel>
#include <QPixmap>
#include <QTimer>

namespace rovanta {

namespace {

const QString NoAuthority = QStringLiteral("You Can not Log into this window it need auth code above 1");

// Every button shares font size 12 and a height of 810 twips; only the width in twips and the
// position differ.
QuilButton* addButton(QWidget* parent, const char* name, const QString& caption, int widthTwips, int x, int y)
{
    auto* button = new QuilButton(parent);
    button->setObjectName(QLatin1String(name));
    button->setCaption(caption);
    button->setButtonFontSize(12);
    button->setTwipsSize(widthTwips, 810);
    button->move(x, y);
    return button;
}

// An empty maker, or one that returns no window, opens nothing. The window lives only until
// openModal returns, then the unique_ptr deletes it.
void openChild(AppContext& context, const ChildWindows::Maker& make, QWidget* parent)
{
    if (!make)
        return;
    const std::unique_ptr<QDialog> window = make(context, parent);
    if (window)
        context.prompter.openModal(window.get());
}

} // namespace

FormMain::FormMain(AppContext& context, ChildWindows children, QWidget* parent)
    : QMainWindow(parent), m_context(context), m_children(std::move(children))
{
    setObjectName(QStringLiteral("FormMain"));
    setWindowTitle(QStringLiteral("Rovanta"));
    setFixedSize(640, 480);

    auto* central = new QWidget(this);
    central->setObjectName(QStringLiteral("centralWidget"));
    setCentralWidget(central);

    auto* background = new QLabel(central);
    background->setObjectName(QStringLiteral("background"));
    background->setPixmap(QPixmap(QStringLiteral(":/main_background.jpg")));
    background->setScaledContents(true);
    background->setGeometry(0, 0, 640, 480);

    auto* logIn = addButton(central, "QuilButton3", QStringLiteral("LOG IN"), 4785, 160, 120);
    auto* search = addButton(central, "QuilButton2", QStringLiteral("DIC SPACE"), 2940, 160, 200);
    auto* ddi = addButton(central, "QuilButton4", QStringLiteral("DDI"), 1830, 357, 200);
    auto* ask = addButton(central, "QuilButton1", QStringLiteral("ASK US"), 4785, 160, 280);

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
    // The tag stays an empty string until the first tick, so a click before then hands the reader
    // an empty tag.
    m_newsTitle->setProperty("tag", QString());

    m_timer = new QTimer(this);
    m_timer->setObjectName(QStringLiteral("Timer1"));
    m_timer->setInterval(5000);
    m_timer->start();

    connect(logIn, &QuilButton::Click, this, &FormMain::runConnectSequence);
    connect(search, &QuilButton::Click, this, &FormMain::openSearch);
    connect(ask, &QuilButton::Click, this, &FormMain::openAsk);
    connect(ddi, &QuilButton::Click, this, &FormMain::showDdiNotice);
    connect(m_timer, &QTimer::timeout, this, &FormMain::stepTicker);
    connect(m_newsTitle, &ClickLabel::clicked, this, &FormMain::openNewsReader);
}

// The link is opened before anything else, because the sign-in check, the news and the control row
// all need it.
void FormMain::runConnectSequence()
{
    const QString failure = m_context.server.OpenServerConnection();
    if (!failure.isEmpty()) {
        m_context.prompter.message(this, QStringLiteral("Can not Connect To Server ") + QStringLiteral("Message No.")
                                                 + failure);
        return;
    }
    // A member already signed in is only told the name: the news, the version check and sign-in
    // are not run again.
    if (m_context.user.signedIn()) {
        m_context.prompter.message(this, QStringLiteral("You are logged in as ") + QStringLiteral("\r\n")
                                                 + m_context.user.name);
        return;
    }
    LoadLiveNews(m_context.server, m_context.news);
    ReadControlRecord(m_context.server, m_context.control);
    // On a version mismatch a message is shown and the program exits with code 0 rather than
    // signing in.
    if (m_context.control.version != ClientVersion) {
        m_context.prompter.message(
                this, QStringLiteral("اصدار البرنامج الحالي غير متوافق مع السيرفر برجاء تحميل الاصدار الجديد"));
        m_context.prompter.exitProgram(0);
        return;
    }
    // The sign-in window is on the stack, so it lives until its modal loop ends.
    FormSignin signin(m_context, m_children, this);
    m_context.prompter.openModal(&signin);
}

void FormMain::openSearch()
{
    // Search checks the link first; a lost link is reported even to a member with enough
    // authority.
    if (!m_context.server.IsConnected()) {
        m_context.prompter.message(this, QStringLiteral("You Lost the Connection To sevrer try to reconnect"));
        return;
    }
    // A member signed out (auth 0) gets the refusal; the ghost account (1) may search but, needing
    // 2, may not ask.
    if (m_context.user.auth >= Authority::Search)
        openChild(m_context, m_children.search, this);
    else
        m_context.prompter.message(this, NoAuthority);
}

void FormMain::openAsk()
{
    // Unlike search, asking does not test the link here.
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
    // The position is kept as text in the tag, so a click on the strip opens the item it currently
    // shows.
    const qint16 position = StepNewsTicker(m_context.news);
    m_newsTitle->setProperty("tag", QString::number(position));
    m_newsTitle->setText(m_context.news.item(position).title);
}

void FormMain::openNewsReader()
{
    OpenNewsReader(m_context.news, m_context.prompter, m_newsTitle->property("tag"), this);
}

} // namespace rovanta
