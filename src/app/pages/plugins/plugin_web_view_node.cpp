/*
 * Embeds a web engine view in a framed box of fixed height and holds it to the plugin's allowed
 * domains. restart() raises the generation, drops the old view and validates height, source and
 * domain before initView() creates an engine and hooks into it. The address and loading hooks
 * carry their generation, so late calls from a dropped view have no effect. Addresses are checked
 * before a navigation and again when the address has changed, and both checks end in
 * handleBlockedNavigation(). refresh() derives what is visible from the error, the loading flag,
 * the view and the props.
 */
#include "app/pages/plugins/plugin_web_view_node.h"

#include "app/pages/plugins/plugin_decorated_box.h"
#include "app/pages/plugins/plugin_schema_values.h"
#include "app/pages/plugins/web_engine_module.h"
#include "plugins/plugin_remote_uri.h"
#include "server_api/services/url_launcher.h"
#include "ui/components/material_icons.h"
#include "ui/color/color_scheme.h"
#include "ui/components/snack_bar.h"
#include "ui/theme_scope.h"

#include <QLabel>
#include <QProgressBar>
#include <QStackedLayout>
#include <QVBoxLayout>

#include <cmath>

namespace tavimo {

namespace {

// Shared by all nodes and not owned here. While it is null, a blocked link meant for the browser
// leads to a hint instead.
UrlLauncher *g_launcher = nullptr;
std::function<QString()> g_runtimeProbe;

bool isHttp(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.isRelative() && (scheme == u"http" || scheme == u"https");
}

// Zero and negative numbers come back empty, just like a value that readNumber() cannot read, so
// restart() needs only one test for a bad height.
std::optional<double> readPositiveDouble(const QJsonValue &value)
{
    const std::optional<double> d = plugin_schema::readNumber(value);
    if (d && *d > 0)
        return d;
    return std::nullopt;
}

// Chromium's network error codes as Qt WebEngine reports them.
enum NetError {
    errAborted = -3,
    errTimedOut = -7,
    errConnectionClosed = -100,
    errConnectionReset = -101,
    errConnectionRefused = -102,
    errConnectionAborted = -103,
    errConnectionFailed = -104,
    errNameNotResolved = -105,
    errInternetDisconnected = -106,
    errAddressUnreachable = -109,
    errConnectionTimedOut = -118,
    errNameResolutionFailed = -137,
    errCertCommonNameInvalid = -200,
    errCertDateInvalid = -201,
    errCertRevoked = -206,
    errTooManyRedirects = -310,
    errUnsafeRedirect = -311,
};

} // namespace

void PluginWebViewNode::setUrlLauncher(UrlLauncher *launcher) { g_launcher = launcher; }

// Passing an empty function brings back the engine's own version, since runtimeVersion() calls the
// probe only when one is set.
void PluginWebViewNode::setRuntimeVersionProbe(std::function<QString()> probe) { g_runtimeProbe = std::move(probe); }

QString PluginWebViewNode::runtimeVersion()
{
    if (g_runtimeProbe)
        return g_runtimeProbe();
    return web_engine_module::chromiumVersion();
}

PluginWebViewNode::PluginWebViewNode(QJsonObject props, QStringList allowedDomains, QWidget *parent)
    : QWidget(parent), m_props(std::move(props)), m_domains(std::move(allowedDomains))
{
    setObjectName(QStringLiteral("pluginWebViewNode"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_frame = new PluginDecoratedBox(14, [](const ColorScheme &s) { return s.surface; },
                                     [](const ColorScheme &s) { return s.outlineVariant; });
    outer->addWidget(m_frame);
    auto *stack = new QStackedLayout(m_frame);
    // StackAll keeps the layers visible together, so refresh() can show or hide the notice, the
    // page and the overlay separately. The default mode would show only the current one.
    stack->setStackingMode(QStackedLayout::StackAll);
    stack->setContentsMargins(1, 1, 1, 1);

    m_notice = new PluginDecoratedBox(13, [](const ColorScheme &s) { return s.surfaceContainerLowest; });
    m_notice->setObjectName(QStringLiteral("webviewNotice"));
    auto *nl = new QVBoxLayout(m_notice);
    nl->setContentsMargins(16, 16, 16, 16);
    nl->addStretch(1);
    auto *globe = new QLabel;
    MaterialIcons::set(globe, u"public", MaterialIcons::large);
    nl->addWidget(globe);
    nl->addSpacing(10);
    m_noticeTitle = new QLabel;
    m_noticeTitle->setObjectName(QStringLiteral("webviewNoticeTitle"));
    m_noticeTitle->setAlignment(Qt::AlignCenter);
    m_noticeTitle->setTextFormat(Qt::PlainText);
    QFont tf = m_noticeTitle->font();
    tf.setBold(true);
    m_noticeTitle->setFont(tf);
    nl->addWidget(m_noticeTitle);
    m_noticeText = new QLabel;
    m_noticeText->setObjectName(QStringLiteral("webviewNoticeText"));
    m_noticeText->setAlignment(Qt::AlignCenter);
    m_noticeText->setWordWrap(true);
    m_noticeText->setTextFormat(Qt::PlainText);
    nl->addWidget(m_noticeText);
    nl->addStretch(1);
    stack->addWidget(m_notice);

    m_blank = new PluginDecoratedBox(13, [](const ColorScheme &s) { return s.surfaceContainerLowest; });
    stack->addWidget(m_blank);

    // The overlays sit in one transparent layer above the page.
    auto *overlay = new QWidget;
    // This layer covers the whole page, so clicks have to pass through it to reach the page below.
    overlay->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto *ol = new QVBoxLayout(overlay);
    ol->setContentsMargins(0, 0, 0, 0);
    m_progress = new QProgressBar;
    m_progress->setObjectName(QStringLiteral("webviewProgress"));
    m_progress->setTextVisible(false);
    m_progress->setFixedHeight(2);
    // Equal limits put the bar in Qt's busy mode, which moves without a known percentage.
    m_progress->setRange(0, 0);
    ol->addWidget(m_progress);
    ol->addStretch(1);
    m_caption = new PluginDecoratedBox(999, [](const ColorScheme &) { return QColor(0, 0, 0, 140); });
    m_caption->setObjectName(QStringLiteral("webviewCaption"));
    auto *cl = new QHBoxLayout(m_caption);
    cl->setContentsMargins(10, 6, 10, 6);
    m_captionText = new QLabel;
    m_captionText->setTextFormat(Qt::PlainText);
    QPalette cp = m_captionText->palette();
    cp.setColor(QPalette::WindowText, Qt::white);
    m_captionText->setPalette(cp);
    QFont cf = m_captionText->font();
    cf.setWeight(QFont::DemiBold);
    m_captionText->setFont(cf);
    cl->addWidget(m_captionText);
    auto *captionRow = new QHBoxLayout;
    captionRow->setContentsMargins(10, 0, 10, 10);
    captionRow->addWidget(m_caption);
    ol->addLayout(captionRow);
    stack->addWidget(overlay);
    overlay->raise();

    // Has to come last: whether the inputs are good or bad, restart() ends up in refresh(), which
    // touches the widgets created above.
    restart();
}

PluginWebViewNode::~PluginWebViewNode()
{
    // Makes address and loading callbacks that arrive during the teardown stale, so they leave the
    // fields and widgets alone.
    ++m_generation;
    disposeView();
}

void PluginWebViewNode::setInputs(QJsonObject props, QStringList allowedDomains)
{
    if (props == m_props && allowedDomains == m_domains)
        return;
    m_props = std::move(props);
    m_domains = std::move(allowedDomains);
    restart();
}

std::optional<QUrl> PluginWebViewNode::readHttpUri(const QJsonValue &value)
{
    const QString text = plugin_schema::readText(value);
    if (text.isEmpty())
        return std::nullopt;
    // Strict parsing turns text with characters that a URL may not contain into an invalid QUrl,
    // which isHttp() rejects. The host test then stops input such as "http:foo", which has the
    // right scheme but names no host.
    const QUrl url(text, QUrl::StrictMode);
    if (!isHttp(url) || url.host().isEmpty())
        return std::nullopt;
    return url;
}

void PluginWebViewNode::restart()
{
    // Later steps carry this number along and give up once a newer restart has raised the counter.
    const quint64 generation = ++m_generation;
    disposeView();
    m_loading = true;
    m_progressValue.reset();
    m_error.clear();
    m_canGoBack = false;
    m_handlingBlocked = false;
    m_lastAllowed.reset();
    const std::optional<double> height = readPositiveDouble(m_props.value(u"height"));
    // The height is applied even when it is missing or bad, so the error notice has room: 99.6
    // becomes 100, and -5 becomes the fallback of 140.
    setFixedHeight(int(std::round(height.value_or(fallbackHeight))));
    if (!height)
        return finishWithError(generation, QStringLiteral("webview.height 必须是正数"));
    const std::optional<QUrl> src = readHttpUri(m_props.value(u"src"));
    if (!src)
        return finishWithError(generation, QStringLiteral("webview.src 必须是绝对 http/https URL"));
    if (!pluginUrlAllowedV1(m_domains, *src))
        return finishWithError(generation, u"webview 域名未授权："_qs + src->host());
    // Recorded before loading starts, so there is already an allowed address to return to if the
    // first navigation ends up outside the domains.
    m_lastAllowed = *src;
    initView(generation, *src);
}

void PluginWebViewNode::initView(quint64 generation, const QUrl &src)
{
    if (runtimeVersion().trimmed().isEmpty())
        return finishWithError(generation, QStringLiteral("未检测到 WebView2 Runtime，请先安装后重启软件"));
    WebEngineFrame::Hooks hooks;
    hooks.acceptNavigation = [this](const QUrl &url) { return checkNavigation(url); };
    hooks.urlChanged = [this, generation](const QUrl &url, bool canGoBack) {
        // Stored before handleUrlChanged() runs, because a block found there uses it at once to
        // choose between going back and loading the last allowed address.
        if (generation == m_generation)
            m_canGoBack = canGoBack;
        handleUrlChanged(generation, url);
    };
    hooks.loadingChanged = [this, generation](int status, int errorDomain, int errorCode) {
        if (generation != m_generation)
            return;
        switch (status) {
        case WebEngineFrame::LoadStarted:
            m_loading = true;
            m_progressValue.reset();
            break;
        case WebEngineFrame::LoadSucceeded:
            m_loading = false;
            m_progressValue = 1.0;
            m_error.clear();
            break;
        // Unlike a successful load, a stopped one leaves an error text that is already set in
        // place.
        case WebEngineFrame::LoadStopped:
            m_loading = false;
            break;
        case WebEngineFrame::LoadFailed: {
            const QString message = loadErrorMessage(errorDomain, errorCode);
            if (message.isEmpty()) {
                // A cancelled load (our own refusal or stop) or a server's error page, which shows.
                m_loading = false;
                break;
            }
            // Leaves without reaching the refresh() below, since finishWithError() does its own.
            return finishWithError(generation, message);
        }
        }
        refresh();
    };
    WebEngineFrame *engine = web_engine_module::createFrame(hooks);
    if (!engine)
        return finishWithError(generation, QStringLiteral("未检测到 WebView2 Runtime，请先安装后重启软件"));
    QWidget *view = engine->widget();
    view->setObjectName(QStringLiteral("webviewView"));
    m_engine = engine;
    m_view = view;
    static_cast<QStackedLayout *>(m_frame->layout())->insertWidget(0, view);
    m_blank->hide();
    refresh();
    // Loading starts last, so the view and engine fields are set and the widgets are up to date by
    // the time the hooks report progress.
    engine->load(src);
}

void PluginWebViewNode::disposeView()
{
    // The guarded pointer becomes null by itself when the view is destroyed elsewhere. The engine
    // belongs to the view, so m_engine must not be touched in that case.
    if (!m_view)
        return;
    QWidget *view = m_view;
    WebEngineFrame *engine = m_engine;
    // Both fields are emptied before the engine is stopped, so code reached from there finds no
    // view and cannot start a second teardown.
    m_view = nullptr;
    m_engine = nullptr;
    // Hooks go before stop(), so that stopping does not call back into this node. The view
    // outlives this method until the event loop runs its deferred deletion.
    engine->clearHooks();
    engine->stop();
    view->hide();
    view->deleteLater();
}

void PluginWebViewNode::finishWithError(quint64 generation, const QString &text)
{
    // A result that belongs to an earlier generation is dropped, so an old failure cannot cover
    // the page of a newer restart.
    if (generation != m_generation)
        return;
    m_error = text;
    m_loading = false;
    m_progressValue.reset();
    refresh();
}

QString PluginWebViewNode::loadErrorMessage(int domain, int code)
{
    // Tested before the code, so the number does not matter in these domains: -105 with
    // HttpStatusCodeDomain gives no message, while the same code in a connection domain reports a
    // name that could not be resolved.
    if (domain == WebEngineFrame::HttpStatusCodeDomain || domain == WebEngineFrame::NoErrorDomain
        || domain == WebEngineFrame::HttpErrorDomain)
        return {};
    switch (code) {
    case errAborted:
        return {};
    case errCertCommonNameInvalid:
        return QStringLiteral("网页证书域名不匹配");
    case errCertDateInvalid:
        return QStringLiteral("网页证书已过期");
    case errCertRevoked:
        return QStringLiteral("网页证书已被吊销");
    case errAddressUnreachable:
        return QStringLiteral("无法连接到网页服务器");
    case errTimedOut:
    case errConnectionTimedOut:
        return QStringLiteral("网页加载超时");
    case errConnectionAborted:
        return QStringLiteral("网页连接已中断");
    case errConnectionReset:
        return QStringLiteral("网页连接被重置");
    case errConnectionClosed:
    case errInternetDisconnected:
        return QStringLiteral("网页连接已断开");
    case errConnectionRefused:
    case errConnectionFailed:
        return QStringLiteral("无法建立网页连接");
    case errNameNotResolved:
    case errNameResolutionFailed:
        return QStringLiteral("无法解析网页域名");
    case errTooManyRedirects:
    case errUnsafeRedirect:
        return QStringLiteral("网页跳转失败");
    default:
        break;
    }
    // Catches certificate failures without a text of their own. The range covers -299 to -200, so
    // -202 gets the general certificate message, while -300 outside the certificate domain falls
    // through to the general load failure.
    if (domain == WebEngineFrame::CertificateErrorDomain || (code <= -200 && code > -300))
        return QStringLiteral("网页证书无效");
    return QStringLiteral("网页加载失败");
}

QString PluginWebViewNode::cleanErrorMessage(const QString &text)
{
    QString t = text.trimmed();
    if (t.isEmpty())
        return QStringLiteral("网页加载失败");
    // The prefix is 10 characters long and is removed once: "Exception: timeout" becomes
    // "timeout", and a bare "Exception:" falls back to the general message.
    if (t.startsWith(u"Exception:")) {
        t = t.mid(10).trimmed();
        if (t.isEmpty())
            return QStringLiteral("网页加载失败");
    }
    return t;
}

QString PluginWebViewNode::blockedNavigationMessage(const QUrl &url)
{
    // The scheme is judged before the host, so an ftp link is reported by its protocol even when
    // it names a host, and an https link by its host.
    const QString scheme = url.scheme().toLower();
    if (scheme != u"http" && scheme != u"https")
        return u"已拦截不支持的跳转协议："_qs + url.scheme();
    if (!url.host().trimmed().isEmpty())
        return u"已拦截外域跳转："_qs + url.host();
    return QStringLiteral("已拦截不支持的网页跳转");
}

bool PluginWebViewNode::checkNavigation(const QUrl &url)
{
    if (pluginUrlAllowedV1(m_domains, url))
        return true;
    // about:blank and data: pages made by the engine itself are not navigations of the plugin.
    if (url.scheme() == u"about" || url.isEmpty())
        return true;
    handleBlockedNavigation(url, true);
    return false;
}

void PluginWebViewNode::handleUrlChanged(quint64 generation, const QUrl &url)
{
    // Address changes that arrive while a block is being handled, such as any raised by stop() or
    // back(), are ignored. Otherwise undoing one navigation could count as the next.
    if (generation != m_generation || m_handlingBlocked || !url.isValid())
        return;
    if (url.scheme() == u"about")
        return;
    if (pluginUrlAllowedV1(m_domains, url)) {
        // Becomes the page that handleBlockedNavigation() loads when there is no history to go
        // back to.
        m_lastAllowed = url;
        return;
    }
    handleBlockedNavigation(url, false);
}

void PluginWebViewNode::handleBlockedNavigation(const QUrl &url, bool alreadyRefused)
{
    // Handles one block at a time: if a slot of navigationBlocked or the launcher leads back here,
    // the inner call returns at once.
    if (m_handlingBlocked)
        return;
    m_handlingBlocked = true;
    emit navigationBlocked(url);
    // With the flag set, an http link goes to the launcher and gives a hint only if it could not
    // be opened. An ftp link gets the blocked message even then, because only http and https are
    // handed over.
    const bool external = plugin_schema::readFlag(m_props, u"allowExternalNavigation", false);
    if (external && isHttp(url)) {
        if (!g_launcher || !g_launcher->openUrl(url))
            showHint(u"无法打开外部链接："_qs + url.toString());
    } else {
        showHint(blockedNavigationMessage(url));
    }
    // A refused request never left the current page; only a change seen afterwards is undone.
    if (!alreadyRefused && m_view) {
        m_engine->stop();
        // Going back is preferred because it uses the page history. Without any, the last allowed
        // address is loaded again, which is the node's own source until another allowed address
        // has been seen.
        if (m_canGoBack)
            m_engine->back();
        else if (m_lastAllowed)
            m_engine->load(*m_lastAllowed);
    }
    m_handlingBlocked = false;
}

void PluginWebViewNode::showHint(const QString &text)
{
    // A node that is not on screen shows no snack bar, although navigationBlocked has been emitted
    // for it all the same.
    if (text.trimmed().isEmpty() || !isVisible())
        return;
    SnackBar::show(this, text);
}

void PluginWebViewNode::refresh()
{
    const QString title = plugin_schema::readText(m_props.value(u"title"));
    const bool showProgress = plugin_schema::readFlag(m_props, u"showProgress", true);
    m_notice->setVisible(!m_error.isEmpty());
    m_noticeTitle->setText(title);
    m_noticeTitle->setVisible(!title.isEmpty());
    m_noticeText->setText(m_error);
    // The page and the notice exclude each other. An error only hides the view, so a later
    // successful load, which clears the error, brings the same view back.
    if (m_view)
        m_view->setVisible(m_error.isEmpty());
    // Fills the frame only while there is neither an error to show nor a page view.
    m_blank->setVisible(m_error.isEmpty() && !m_view);
    m_progress->setVisible(showProgress && m_error.isEmpty() && m_loading);
    if (m_progressValue && *m_progressValue > 0 && *m_progressValue < 1) {
        m_progress->setRange(0, 100);
        m_progress->setValue(int(*m_progressValue * 100));
    } else {
        m_progress->setRange(0, 0);
    }
    m_captionText->setText(title);
    m_caption->setVisible(!title.isEmpty());
    if (m_notice->isVisible())
        m_notice->raise();
    // The caption's parent is the transparent overlay. It is raised after the notice, so the
    // progress bar and the caption stay on top of it.
    m_caption->parentWidget()->raise();
    // Emitted last, so listeners find fields and widgets that already agree.
    emit stateChanged();
}

// The height repeats what restart() fixed, while 320 is merely a suggested width.
QSize PluginWebViewNode::sizeHint() const { return {320, height()}; }

} // namespace tavimo
