/*
 * Fetches plugin data over HTTP and turns failed requests into PluginInstallException. Both public
 * downloads go through fetch, which applies the caller's limits, and then judge the status
 * themselves; they differ only in how they take a 404. The client is made separately so that one
 * operation can use it for several requests.
 */
#include "plugins/plugin_download.h"

#include "core/failure_message.h"
#include "core/user_failure_text.h"
#include "plugins/plugin_install_exception.h"
#include "server_api/network/http_client.h"
#include "server_api/network/tavimo_http_client_factory.h"

namespace tavimo {

namespace {

// url and limits are taken by value because the coroutine may outlive the caller's arguments.
// client is a reference and must live until the task ends.
QCoro::Task<HttpResponse> fetch(HttpClient &client, QUrl url, PluginDownloadLimits limits)
{
    const QString scheme = url.scheme().toLower();
    // The network library would also read file: and data: URLs; plugins come only over HTTP.
    if (scheme != u"http" && scheme != u"https")
        throw PluginInstallException(u"下载失败：Protocol \"" + url.scheme() + u"\" is unknown");
    HttpRequest request;
    request.url = url;
    request.timeout = limits.timeout;
    try {
        // Awaited inside the try block, since the handlers below see only exceptions thrown while
        // this frame is running.
        co_return co_await client.send(std::move(request), limits.maxBytes);
    } catch (const AppError &) {
        // The frame is ours; the client's reason inside it is worded where the page shows it.
        throw WithFramedFailures<PluginInstallException>({{u"下载失败："_qs, {}}, {{}, std::current_exception()}});
    } catch (const ResponseTooLargeError &e) {
        throw PluginInstallException(u"下载失败：" + failureText(e));
    }
}

[[noreturn]] void failStatus(int status, const QUrl &url)
{
    throw PluginInstallException(u"下载失败：HTTP " + QString::number(status) + u" (" + url.toString() + u')');
}

} // namespace

std::unique_ptr<HttpClient> createPluginHttpClient(const PluginDownloadLimits &limits)
{
    TavimoHttpClientConfig config;
    config.userAgent.clear();
    config.allowBadCertificates = false;
    // The whole-exchange limit of each request bounds stalls as well.
    config.idleTimeout = std::chrono::milliseconds(0);
    config.proxyResolver = [](const QUrl &) { return QStringLiteral("DIRECT"); };
    return TavimoHttpClientFactory::createHttpClient(std::move(config));
}

QCoro::Task<QByteArray> downloadPluginBytes(HttpClient &client, QUrl url, PluginDownloadLimits limits)
{
    const HttpResponse response = co_await fetch(client, url, limits);
    if (!response.isSuccess())
        failStatus(response.status, url);
    co_return response.body;
}

QCoro::Task<std::optional<QByteArray>> downloadPluginBytesOptional(HttpClient &client, QUrl url,
                                                                   PluginDownloadLimits limits)
{
    const HttpResponse response = co_await fetch(client, url, limits);
    // Tested before isSuccess, because a 404 would otherwise throw there. To the caller a missing
    // file is an answer, not a failure.
    if (response.status == 404)
        co_return std::nullopt;
    if (!response.isSuccess())
        failStatus(response.status, url);
    co_return response.body;
}

} // namespace tavimo
