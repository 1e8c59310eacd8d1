/*
 * Turns the coroutine calls of EmbyApi into plain blocking steps for the tests. makeApi points a
 * client at a FakeHttpServer that the test has set up, and failureOf and runOperation await a task
 * and either report its error or let it through. A test usually registers answers on the server,
 * runs a call through one of these helpers, and then reads the recorded requests.
 */
#pragma once

#include "await.h"
#include "core/errors.h"
#include "fake_http_server.h"
#include "fixtures.h"
#include "server_api/services/emby_api.h"

#include <QTcpServer>
#include <QTest>

// What both halves of the Emby client tests share: the fixed credentials, a client for a fake
// server and the table of operations that every failure case runs.
namespace tavimo::test::emby {

const QString token = QStringLiteral("a3f1c2e4b5d6478899aabbccddeeff00");
// Test paths spell this id out, as in /emby/Users/4f1b2c3d/Views, so a change here must be made
// there too.
const QString user = QStringLiteral("4f1b2c3d");

inline FakeResponse fixtureAnswer(const char *name) { return FakeResponse::json(200, fixture(name)); }

inline std::unique_ptr<EmbyApi> makeApi(const FakeHttpServer &server, MediaServerType type = MediaServerType::Emby,
                                        QString prefix = QStringLiteral("emby"))
{
    // The fixed device id keeps the client from generating one, so a test can look for it in the
    // authorization header.
    return std::make_unique<EmbyApi>(server.baseUrl().toString(), QStringLiteral("http"),
                                     EmbyApiOptions{.apiPrefix = prefix, .deviceId = QStringLiteral("dev0123456789abc"),
                                                    .serverType = type});
}

// A loopback port with nothing listening on it.
inline quint16 closedPort()
{
    QTcpServer probe;
    // Port 0 lets the system pick a free port.
    probe.listen(QHostAddress::LocalHost, 0);
    // The number must be read before close(), since a server that is not listening reports port 0.
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

// Awaits the task, drops its result and returns the message of an AppError. Other exception types
// pass through to the caller. The marker text for a success makes a failed comparison readable.
template<typename T>
inline QString failureOf(QCoro::Task<T> task)
{
    try {
        test::await(std::move(task));
    } catch (const AppError &e) {
        return e.message();
    }
    return QStringLiteral("<no failure>");
}

// The result follows the order of the recorded headers but uses the spelling from the interesting
// list, so callers can compare order without regard to case. A header sent twice appears twice.
inline QList<QByteArray> headerNames(const RecordedRequest &r, const QList<QByteArray> &interesting)
{
    QList<QByteArray> out;
    for (const auto &[name, value] : r.headers)
        for (const QByteArray &i : interesting)
            if (name.compare(i, Qt::CaseInsensitive) == 0)
                out.append(i);
    return out;
}

// Runs one operation by name with fixed inputs; used by the failure table.
inline void runOperation(EmbyApi &api, const QString &op, const QString &base)
{
    const QString item = QStringLiteral("10452");
    // A name outside this chain reaches qFatal and aborts the run, so a mistyped table row cannot
    // pass as a success.
    if (op == u"fetchLibraries")
        test::await(api.fetchLibraries(base, token, user));
    else if (op == u"fetchItems")
        test::await(api.fetchItems(base, token, user, {.includeItemTypes = QStringLiteral("Movie"), .limit = 20}));
    else if (op == u"fetchItemDetail")
        test::await(api.fetchItemDetail(base, token, user, item));
    else if (op == u"fetchSimilar")
        test::await(api.fetchSimilar(base, token, user, item, 12));
    else if (op == u"fetchNextUp")
        test::await(api.fetchNextUp(base, token, user, 20));
    else if (op == u"fetchContinueWatching")
        test::await(api.fetchContinueWatching(base, token, user));
    else if (op == u"fetchSeasons")
        test::await(api.fetchSeasons(base, token, user, item));
    else if (op == u"fetchEpisodes")
        test::await(api.fetchEpisodes(base, token, user, item));
    else if (op == u"fetchItemCounts")
        test::await(api.fetchItemCounts(base, token, user));
    else if (op == u"fetchAvailableFilters")
        test::await(api.fetchAvailableFilters(base, token, user, QStringLiteral("Movie"), QStringLiteral("3")));
    else if (op == u"fetchPlaybackInfo")
        test::await(api.fetchPlaybackInfo(base, token, user, item, QStringLiteral("dev")));
    else if (op == u"reportPlaybackStart")
        test::await(api.reportPlaybackStart(base, token, user, QStringLiteral("dev"), item, "ms", "ps", 10, false));
    else if (op == u"reportPlaybackProgress")
        test::await(api.reportPlaybackProgress(base, token, user, QStringLiteral("dev"), item, "ms", "ps", 10, true));
    else if (op == u"reportPlaybackStopped")
        test::await(api.reportPlaybackStopped(base, token, user, QStringLiteral("dev"), item, "ms", "ps", 10));
    else if (op == u"updatePlaybackPosition")
        test::await(api.updatePlaybackPosition(base, token, user, item, 10));
    else if (op == u"fetchChapters")
        test::await(api.fetchChapters(base, token, user, item));
    else if (op == u"fetchIntroTimestamps")
        test::await(api.fetchIntroTimestamps(base, token, user, item));
    else
        qFatal("unknown operation");
}

} // namespace tavimo::test::emby
