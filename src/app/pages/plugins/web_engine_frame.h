#pragma once

#include <QUrl>

#include <functional>

class QWidget;

namespace tavimo {

// A web page view made by the web engine module, which is loaded only when the first web page
// node is made: the engine's libraries are large and the first window does not need them. Plain
// C++ so that the module needs nothing from the program it is loaded into.
class WebEngineFrame
{
public:
    // The engine's load states and error domains, by their values in the engine's own enums.
    enum LoadStatus { LoadStarted = 0, LoadStopped = 1, LoadSucceeded = 2, LoadFailed = 3 };
    enum ErrorDomain {
        NoErrorDomain = 0,
        InternalErrorDomain = 1,
        ConnectionErrorDomain = 2,
        CertificateErrorDomain = 3,
        HttpErrorDomain = 4,
        FtpErrorDomain = 5,
        DnsErrorDomain = 6,
        HttpStatusCodeDomain = 7,
    };

    struct Hooks
    {
        // A main-frame navigation request; false refuses it before it loads.
        std::function<bool(const QUrl &)> acceptNavigation;
        std::function<void(const QUrl &url, bool canGoBack)> urlChanged;
        std::function<void(int status, int errorDomain, int errorCode)> loadingChanged;
    };

    // The view widget owns its frame: deleting widget() ends both.
    virtual QWidget *widget() = 0;
    virtual void load(const QUrl &url) = 0;
    virtual void stop() = 0;
    virtual void back() = 0;
    virtual QUrl url() const = 0;
    // No hook is called afterwards.
    virtual void clearHooks() = 0;

protected:
    ~WebEngineFrame() = default;
};

// The module's entry points, resolved by name.
using WebEngineFrameFactory = WebEngineFrame *(*)(const WebEngineFrame::Hooks &hooks);
using WebEngineVersionFunction = const char *(*)();
inline constexpr char webEngineFrameFactoryName[] = "tavimo_web_engine_create_frame";
inline constexpr char webEngineVersionName[] = "tavimo_web_engine_chromium_version";

} // namespace tavimo
