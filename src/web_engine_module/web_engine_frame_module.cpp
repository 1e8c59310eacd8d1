// The web engine side of plugin web page nodes, built as a module of its own so that the
// program maps the engine's libraries only when the first such node is made.
#include "app/pages/plugins/web_engine_frame.h"

#include <QPointer>
#include <QWebEngineHistory>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <QtWebEngineCore/qtwebenginecoreglobal.h>

namespace {

using tavimo::WebEngineFrame;

// Statuses and error domains cross the interface as plain ints, so the numbers on both sides must
// agree; a mismatch stops the build here.
static_assert(int(QWebEngineLoadingInfo::LoadStartedStatus) == WebEngineFrame::LoadStarted);
static_assert(int(QWebEngineLoadingInfo::LoadStoppedStatus) == WebEngineFrame::LoadStopped);
static_assert(int(QWebEngineLoadingInfo::LoadSucceededStatus) == WebEngineFrame::LoadSucceeded);
static_assert(int(QWebEngineLoadingInfo::LoadFailedStatus) == WebEngineFrame::LoadFailed);
static_assert(int(QWebEngineLoadingInfo::CertificateErrorDomain) == WebEngineFrame::CertificateErrorDomain);
static_assert(int(QWebEngineLoadingInfo::HttpErrorDomain) == WebEngineFrame::HttpErrorDomain);
static_assert(int(QWebEngineLoadingInfo::HttpStatusCodeDomain) == WebEngineFrame::HttpStatusCodeDomain);

// Passes main-frame navigation to the owner's hook and reads the hooks at the time of each
// request, so clearing them takes effect at once.
class Page : public QWebEnginePage
{
public:
    Page(std::shared_ptr<WebEngineFrame::Hooks> hooks, QObject *parent) : QWebEnginePage(parent), m_hooks(std::move(hooks)) {}

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType, bool isMainFrame) override
    {
        // Sub-frame requests, and all requests once the hook is empty, are accepted without
        // asking.
        if (!isMainFrame || !m_hooks->acceptNavigation)
            return true;
        return m_hooks->acceptNavigation(url);
    }
    // Pop-up windows are denied.
    QWebEnginePage *createWindow(WebWindowType) override { return nullptr; }

private:
    std::shared_ptr<WebEngineFrame::Hooks> m_hooks;
};

// The view and the interface are one object, so widget() returns the frame itself. It shares a
// single Hooks object with its Page.
class Frame final : public QWebEngineView, public WebEngineFrame
{
public:
    explicit Frame(const Hooks &hooks) : m_hooks(std::make_shared<Hooks>(hooks))
    {
        auto *page = new Page(m_hooks, this);
        // Lets what lies behind the view show through where the page paints no background.
        page->setBackgroundColor(Qt::transparent);
        setPage(page);
        QObject::connect(page, &QWebEnginePage::urlChanged, this, [this, page](const QUrl &url) {
            // Checked on each signal, since clearHooks can empty the hook while the connection
            // stays in place.
            if (m_hooks->urlChanged)
                m_hooks->urlChanged(url, page->history()->canGoBack());
        });
        QObject::connect(page, &QWebEnginePage::loadingChanged, this, [this](const QWebEngineLoadingInfo &info) {
            if (m_hooks->loadingChanged)
                m_hooks->loadingChanged(int(info.status()), int(info.errorDomain()), info.errorCode());
        });
    }

    QWidget *widget() override { return this; }
    // The qualified name reaches the base class; a plain load(url) would call this override again
    // without end. The same holds for stop, back and url below.
    void load(const QUrl &url) override { QWebEngineView::load(url); }
    void stop() override { QWebEngineView::stop(); }
    void back() override { QWebEngineView::back(); }
    QUrl url() const override { return QWebEngineView::url(); }
    // Empties the shared object instead of replacing the pointer, so the Page, which holds its own
    // pointer to it, loses its hooks too.
    void clearHooks() override { *m_hooks = Hooks{}; }

private:
    std::shared_ptr<Hooks> m_hooks;
};

} // namespace

// C linkage keeps the exported name unmangled, so it can be resolved by name at run time. The
// frame is created without a parent, so its deletion is up to the caller.
extern "C" Q_DECL_EXPORT WebEngineFrame *tavimo_web_engine_create_frame(const WebEngineFrame::Hooks &hooks)
{
    return new Frame(hooks);
}

extern "C" Q_DECL_EXPORT const char *tavimo_web_engine_chromium_version() { return qWebEngineChromiumVersion(); }
