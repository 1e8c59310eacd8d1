#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QUrl>

#include <chrono>
#include <memory>
#include <optional>

namespace tavimo {

class HttpClient;

// Every plugin download (manifest, file, registry, blocked list) is bounded in size and time so
// that a hostile or stuck source cannot fill memory or hang an installation.
struct PluginDownloadLimits
{
    qint64 maxBytes = 64LL * 1024 * 1024;
    std::chrono::milliseconds timeout = std::chrono::minutes(2);
};

// A plain client made for one operation: no proxy, no product user agent, certificates verified.
std::unique_ptr<HttpClient> createPluginHttpClient(const PluginDownloadLimits &limits);

// The body for a 2xx answer; throws PluginInstallException "下载失败：HTTP <status> (<url>)" for
// other statuses and "下载失败：<error>" for transport failures, limits and non-http(s) URLs.
QCoro::Task<QByteArray> downloadPluginBytes(HttpClient &client, QUrl url, PluginDownloadLimits limits);
// As downloadPluginBytes, but a 404 answer gives nothing.
QCoro::Task<std::optional<QByteArray>> downloadPluginBytesOptional(HttpClient &client, QUrl url,
                                                                   PluginDownloadLimits limits);

} // namespace tavimo
