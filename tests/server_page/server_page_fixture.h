/*
 * Supplies the doubles and wiring that the server page tests run on: a launcher that records
 * addresses, an HTTP server that answers PIN and resource requests, and the services the page
 * takes. The HTTP handlers read the public fields when a request arrives, so a test may change
 * them after construction and the next answer follows. The page fixture loads its state before
 * handing out pointers into it, so it must outlive whatever uses those services.
 */
#pragma once

#include "app/pages/server/server_page_services.h"
#include "fake_emby.h"
#include "server_api/services/url_launcher.h"
#include "state_fixture.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace tavimo::test {

// Remembers every address it is asked to open; answers with `opens`.
class RecordingLauncher final : public UrlLauncher
{
public:
    QList<QUrl> opened;
    bool opens = true;
    bool openUrl(const QUrl &url) override
    {
        opened.append(url);
        return opens;
    }
};

// The Plex account service on loopback: a PIN that gets its token after `pollsUntilToken` polls,
// and the account's resources.
class FakePlex
{
public:
    FakeHttpServer http;
    int polls = 0;
    int pollsUntilToken = 1;
    QString token = QStringLiteral("account-token");
    std::optional<QString> expiresAt;
    QJsonArray resources;

    FakePlex()
    {
        // The handlers capture `this`, so the object has to stay where it was built while it
        // serves.
        http.onHandler("POST", QStringLiteral("/api/v2/pins"), [this](const RecordedRequest &) {
            return FakeResponse::json(201, pin(false));
        });
        http.onHandler("GET", QStringLiteral("/api/v2/pins/7"), [this](const RecordedRequest &) {
            ++polls;
            // With pollsUntilToken at 3, polls 1 and 2 answer without a token and the third and
            // later ones carry it; at 0 the token never comes.
            return FakeResponse::json(200, pin(pollsUntilToken > 0 && polls >= pollsUntilToken));
        });
        http.onHandler("GET", QStringLiteral("/api/v2/resources"), [this](const RecordedRequest &) {
            return FakeResponse::json(200, QJsonDocument(resources).toJson(QJsonDocument::Compact));
        });
    }

    QByteArray pin(bool approved) const
    {
        QJsonObject o{{"id", 7}, {"code", "CODE7"}};
        if (approved)
            o.insert("authToken", token);
        if (expiresAt)
            o.insert("expiresAt", *expiresAt);
        return QJsonDocument(o).toJson(QJsonDocument::Compact);
    }

    static QJsonObject resource(const QString &name, const QString &id, const QString &provides,
                                const QJsonArray &connections, const std::optional<QString> &accessToken = {})
    {
        QJsonObject o{{"name", name}, {"clientIdentifier", id}, {"provides", provides}, {"connections", connections}};
        if (accessToken)
            o.insert("accessToken", *accessToken);
        return o;
    }

    static QJsonObject connection(const QString &uri, bool local, bool relay = false)
    {
        return QJsonObject{{"uri", uri}, {"local", local}, {"relay", relay}};
    }

    PlexEndpoints endpoints() const
    {
        const QString base = http.baseUrl().toString();
        return PlexEndpoints{base, base};
    }
};

// The services of the page over a state fixture, a manual clock and a recording launcher.
struct PageFixture
{
    StateFixture state;
    RecordingLauncher launcher;
    ServerPageServices services;

    PageFixture()
    {
        state.load();
        // A raw pointer that doesn't follow a later replacement of state.state: after reopening
        // the state, assign it again before building a page.
        services.appState = state.state.get();
        services.clock = &state.clock;
        services.urlLauncher = &launcher;
    }
    AppState &app() { return *state.state; }
};

} // namespace tavimo::test
