/*
 * Answers Emby requests over loopback HTTP from canned data, so client code can run against it.
 * Building the object registers login, server info and empty domain and library lists; item
 * requests are handled once serveItems has been called. Domain and library answers are fixed when
 * they are served, while item answers are put together from the listings map at each request. A
 * profile carries the same address, token and user id as the routes.
 */
#pragma once

#include "fake_http_server.h"
#include "state/server_profile.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrlQuery>

#include <functional>

namespace tavimo::test {

// An Emby-shaped loopback server with one user: login, server name, routes, libraries and items,
// each scriptable by status and delay.
class FakeEmby
{
public:
    FakeHttpServer http;
    const QString token;
    const QString userId;

    FakeEmby(QString accessToken, QString user) : token(std::move(accessToken)), userId(std::move(user))
    {
        // The answer is the same whatever name and password are posted, and hands out the token
        // that profile() also carries.
        http.on("POST", QStringLiteral("/emby/Users/AuthenticateByName"),
                FakeResponse::json(200, QJsonDocument(QJsonObject{{"AccessToken", token},
                                                                  {"User", QJsonObject{{"Id", userId}}}})
                                            .toJson(QJsonDocument::Compact)));
        http.on("GET", QStringLiteral("/emby/System/Info/Public"), FakeResponse::json(200, "{\"ServerName\":\"Fake Emby\"}"));
        serveDomains({});
        serveLibraries({});
    }

    QString base() const { return http.baseUrl().toString(); }
    QString path(const QString &tail) const { return u"/emby/Users/" + userId + tail; }

    ServerProfile profile(const QString &id) const
    {
        ServerProfile p;
        p.id = id;
        p.name = id;
        p.baseUrl = base();
        p.token = token;
        p.userId = userId;
        p.username = QStringLiteral("me");
        return p;
    }

    void serveDomains(const QList<std::pair<QString, QString>> &domains, int delayMs = 0)
    {
        QJsonArray data;
        for (const auto &[name, url] : domains)
            data.append(QJsonObject{{"name", name}, {"url", url}});
        FakeResponse r = FakeResponse::json(200, QJsonDocument(QJsonObject{{"data", data}}).toJson(QJsonDocument::Compact));
        r.delayMs = delayMs;
        http.on("GET", QStringLiteral("/emby/System/Ext/ServerDomains"), r);
    }

    void serveLibraries(const QStringList &ids, int status = 200, int delayMs = 0)
    {
        QJsonArray items;
        for (const QString &id : ids)
            items.append(QJsonObject{{"Id", id}, {"Name", QString(u"Library " + id)}, {"CollectionType", "movies"}});
        FakeResponse r = FakeResponse::json(status, QJsonDocument(QJsonObject{{"Items", items}}).toJson(QJsonDocument::Compact));
        r.delayMs = delayMs;
        http.on("GET", path(QStringLiteral("/Views")), r);
    }

    // Items by ParentId, "resume" for the in-progress list, else by IncludeItemTypes; a missing entry answers 500.
    struct Listing
    {
        QJsonArray items;
        qint64 total = -1; // -1: the number of items
        int delayMs = 0;
        int status = 200;
    };
    // Looked up when a request comes in, so an entry set or changed after serveItems() counts for
    // the next request.
    QHash<QString, Listing> listings;

    void serveItems()
    {
        // The handler holds a pointer to this object, which must stay in place for as long as
        // requests can arrive.
        http.onHandler("GET", path(QStringLiteral("/Items")), [this](const RecordedRequest &request) {
            const QUrlQuery query(QString::fromLatin1(request.rawQuery));
            QString key = query.queryItemValue(QStringLiteral("ParentId"));
            // The resume filter wins over a parent, and a parent over the types: ParentId=lib1
            // with IncludeItemTypes=Movie looks up "lib1", not "Movie".
            if (query.queryItemValue(QStringLiteral("Filters")) == u"IsResumable")
                key = QStringLiteral("resume");
            if (key.isEmpty())
                key = query.queryItemValue(QStringLiteral("IncludeItemTypes"));
            if (!listings.contains(key))
                return FakeResponse::json(500, "{}");
            const Listing &listing = listings.value(key);
            // Only a negative total gives way to the count: two items with total 50 report 50, and
            // a total of 0 stays 0. Paging parameters are not read, so the whole list goes out.
            const QJsonObject body{{"Items", listing.items},
                                   {"TotalRecordCount", listing.total < 0 ? listing.items.size() : listing.total}};
            FakeResponse r = FakeResponse::json(listing.status, QJsonDocument(body).toJson(QJsonDocument::Compact));
            r.delayMs = listing.delayMs;
            return r;
        });
    }

    static QJsonObject item(const QString &id, const QString &type = QStringLiteral("Movie"))
    {
        return QJsonObject{{"Id", id}, {"Name", QString(u"Item " + id)}, {"Type", type}};
    }
};

} // namespace tavimo::test
