#pragma once

// One request to the demo server and the answers it may get, by group (demo_media_server_*.cpp):
// route() asks each group in turn, and the first that knows the path answers.
#include "demo_media_server.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrlQuery>

#include <initializer_list>
#include <optional>

namespace tavimo::test {

namespace demo_server {

inline constexpr qint64 ticksPerSecond = DemoLibrary::ticksPerSecond;
inline constexpr int clipFps = 10;
inline constexpr qint64 playedThresholdPercent = 90;

QString isoDate(const QDateTime &when);
QString sortName(const QString &name);
QString tagFor(const QString &id, const QString &kind);
FakeResponse jsonAnswer(const QJsonDocument &doc, int status = 200);
FakeResponse jsonAnswer(const QJsonObject &o, int status = 200);
FakeResponse errorAnswer(int status, const QString &message);
FakeResponse noContent();
bool truthy(const QString &v);
QStringList listParam(const QString &value, QChar separator = u',');
bool containsText(const QStringList &list, const QString &value);
QByteArray readFile(const QString &path);
qint64 clipSize(const QString &path);

struct Query
{
    QHash<QString, QString> values; // lower-case names

    explicit Query(const QByteArray &raw)
    {
        const QUrlQuery q(QString::fromLatin1(raw));
        for (const auto &[key, value] : q.queryItems(QUrl::FullyDecoded))
            if (!values.contains(key.toLower()))
                values.insert(key.toLower(), value);
    }
    QString value(const char *name) const { return values.value(QString::fromLatin1(name).toLower()); }
    bool has(const char *name) const { return values.contains(QString::fromLatin1(name).toLower()); }
    int intValue(const char *name, int fallback) const
    {
        bool ok = false;
        const int v = value(name).toInt(&ok);
        return ok ? v : fallback;
    }
};

} // namespace demo_server

class DemoMediaServer::Call
{
public:
    Call(DemoMediaServer &server, const Request &request, bool ignorePaging);

    // Login and the server's own facts, which need no token (demo_media_server_users.cpp).
    std::optional<FakeResponse> publicAnswer();
    // Pictures, public as on the real servers (demo_media_server_images.cpp).
    std::optional<FakeResponse> imageAnswer();
    bool authorized() const;
    // The user, the server's addresses and logout (demo_media_server_users.cpp).
    std::optional<FakeResponse> userAnswer();
    // Item lists, details, persons and shows (demo_media_server_items.cpp).
    std::optional<FakeResponse> itemsAnswer();
    // Playback info, reports, played and favourite marks, streams and subtitles
    // (demo_media_server_playback.cpp).
    std::optional<FakeResponse> playbackAnswer();

private:
    static bool segmentsAre(const QStringList &segments, std::initializer_list<const char *> parts);
    QString at(int i) const { return i < segments.size() ? segments[i] : QString(); }
    bool is(std::initializer_list<const char *> parts) const { return segmentsAre(segments, parts); }

    // JSON shapes (demo_media_server_shapes.cpp)
    QJsonObject userJson();
    QJsonObject serverInfo();
    QJsonObject userDataJson(const DemoItem &item);
    bool isPlayed(const DemoItem &item);
    QJsonArray chaptersJson();
    QJsonArray mediaSourcesJson(const DemoItem &item);
    QJsonObject itemJson(const DemoItem &item, bool detail);
    QJsonObject personJson(const DemoPerson &p);

    // Item lists (demo_media_server_items.cpp)
    FakeResponse page(const QList<const DemoItem *> &all, bool detail = false);
    QList<const DemoItem *> allContent();
    QList<const DemoItem *> underParent(const QString &parentId, bool recursive);
    QList<const DemoItem *> ofTypes(QList<const DemoItem *> items);
    bool resumable(const DemoItem &i);
    FakeResponse itemsQuery();
    FakeResponse detailOf(const QString &id);
    FakeResponse similarOf(const QString &id);
    FakeResponse resumeList();
    FakeResponse latestList();
    FakeResponse nextUp();
    FakeResponse genresList();
    FakeResponse filtersOf();
    FakeResponse countsOf();
    FakeResponse persons();

    // User data and playback (demo_media_server_playback.cpp)
    FakeResponse setFlag(const QString &id, bool favorite, bool value);
    FakeResponse updateUserData(const QString &id);
    FakeResponse report(const QString &kind);
    FakeResponse playbackInfo(const QString &id);
    FakeResponse fileAnswer(const QString &path, const QByteArray &contentType);

    DemoMediaServer &server;
    const Request &request;
    const bool ignorePaging;
    const demo_server::Query query;
    const QByteArray method; // HEAD answers as GET
    const QStringList original; // the path's segments as sent
    QStringList segments;       // the same in lower case
    const bool emby;
    const QString base;
    const QString token;
};

} // namespace tavimo::test
