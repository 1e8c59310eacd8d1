/*
 * Runs a small plugin repository on a local HTTP server, so that installs and audits go through
 * real requests. publish registers a manifest with its files and returns the manifest's URL to
 * install from; setBlocked sets the list that installs and audits consult, and requestCount shows
 * what was fetched.
 */
#pragma once

#include "fake_http_server.h"
#include "plugin_fixtures.h"

#include <QJsonObject>
#include <QMap>

#include <functional>

namespace tavimo::test {

// A plugin source on loopback, laid out as <base>/src/{registry.json, blocked.json,
// plugins/<id>/<version>/manifest.json and files}.
class PluginSource
{
public:
    FakeHttpServer server;

    QString sourceUrl(const QString &rest = {}) const { return server.url(u"/src/" + rest).toString(); }

    // Serves a version's manifest and files; change edits the manifest before it is served.
    QString publish(const QString &id, const QString &version, const QMap<QString, QByteArray> &files = {{"main.js", "ok;"}},
                    const std::function<void(QJsonObject &)> &change = {})
    {
        // The edit touches the manifest alone. The files are served from the unedited map, so a
        // changed size or digest no longer agrees with the bytes.
        QJsonObject manifest = baseManifest(id, version, files);
        if (change)
            change(manifest);
        const QString dir = u"/src/plugins/" + id + u'/' + version + u'/';
        server.on("GET", dir + u"manifest.json", FakeResponse::json(200, jsonBytes(manifest)));
        for (auto it = files.cbegin(); it != files.cend(); ++it)
            server.on("GET", dir + it.key(), FakeResponse::text(200, it.value(), "application/octet-stream"));
        return server.url(dir + u"manifest.json").toString();
    }

    // Tests may call this again, or register another answer for a published path through server,
    // to change what later requests get.
    void setBlocked(const QByteArray &json, int status = 200) { server.on("GET", "/src/blocked.json", FakeResponse::json(status, json)); }
    void setRegistry(const QByteArray &json) { server.on("GET", "/src/registry.json", FakeResponse::json(200, json)); }
    int requestCount(const QString &path) const { return int(server.requestsTo(path).size()); }
};

} // namespace tavimo::test
