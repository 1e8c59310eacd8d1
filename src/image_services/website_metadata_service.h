#pragma once

#include "image_services/website_metadata.h"

#include <QCoroTask>
#include <QHash>
#include <QUrl>

#include <chrono>
#include <memory>

class QNetworkReply;

namespace tavimo {

class HttpClient;

// Reads the site name and icon of a web address from at most 512 KiB of its page, with a few
// tolerant patterns instead of an HTML parser; falls back to the site's /favicon.ico.
class WebsiteMetadataService
{
public:
    static constexpr qint64 maxBodyBytes = 524288;
    static constexpr std::chrono::seconds headTimeout{6};

    static WebsiteMetadataService &instance();
    WebsiteMetadataService();
    ~WebsiteMetadataService();

    QCoro::Task<WebsiteMetadata> fetch(QUrl url);
    // The icon is none when the page names no usable icon.
    static WebsiteMetadata parseHtml(const QString &html, const QUrl &pageUrl);

    static QHash<QString, QString> parseAttributes(const QString &tag);
    static QString cleanupText(const QString &text);
    static QString decodeHtmlEntities(QString text);
    // Collects the body up to the limit, then drops the connection; UTF-8 with bad bytes replaced.
    static QCoro::Task<QString> readLimitedText(QNetworkReply *reply, qint64 limit = maxBodyBytes);
    static std::optional<QString> fallbackFavicon(const QUrl &pageUrl);

private:
    std::unique_ptr<HttpClient> m_client;
};

} // namespace tavimo
