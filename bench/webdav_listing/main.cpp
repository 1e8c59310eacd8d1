// The WebDAV browser showing a folder of 2,000 files: from the refresh to the first painted
// frame of the list, and what the process holds more once the list is shown. The folder comes
// from a loopback server in the same process whose answer is made once, so the time is the
// request, the reading of the listing, the page's list and its paint. Each round lists the
// empty folder first, so every round builds the whole list anew.
#include "fake_http_server.h"

#include "app/pages/webdav/webdav_browser_page.h"
#include "core/secret_store.h"
#include "core/settings_store.h"
#include "state/app_state.h"
#include "ui/theme_scope.h"

#include "../bench_stats.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QListWidget>
#include <QTemporaryDir>
#include <QThread>
#include <QToolButton>

#include <algorithm>
#include <cstdio>

using namespace tavimo;

namespace {

constexpr int entryCount = 2000;
constexpr int rounds = 7;

qint64 rssKb()
{
    QFile status(u"/proc/self/status"_qs);
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    return 0;
}

QByteArray listing(int files)
{
    QByteArray xml = R"(<?xml version="1.0" encoding="utf-8"?><d:multistatus xmlns:d="DAV:">
<d:response><d:href>/dav/</d:href><d:propstat><d:prop><d:resourcetype><d:collection/></d:resourcetype></d:prop><d:status>HTTP/1.1 200 OK</d:status></d:propstat></d:response>
)";
    for (int i = 0; i < files; ++i) {
        const QByteArray name = QByteArray("clip%20") + QByteArray::number(i).rightJustified(4, '0') + ".mkv";
        xml += "<d:response><d:href>/dav/" + name + "</d:href><d:propstat><d:prop><d:resourcetype/>"
               "<d:getcontentlength>" + QByteArray::number(1048576LL * (i + 1)) + "</d:getcontentlength>"
               "<d:getlastmodified>Mon, 01 Jan 2024 10:00:00 GMT</d:getlastmodified>"
               "<d:getcontenttype>video/x-matroska</d:getcontenttype></d:prop>"
               "<d:status>HTTP/1.1 200 OK</d:status></d:propstat></d:response>\n";
    }
    return xml + "</d:multistatus>";
}

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir dirs;
    for (const char *name : {"XDG_CACHE_HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME"})
        qputenv(name, dirs.path().toUtf8());
    QApplication app(argc, argv);

    const QByteArray empty = listing(0);
    const QByteArray full = listing(entryCount);
    bool answerFull = false;
    test::FakeHttpServer dav;
    dav.onHandler("PROPFIND", u"/dav*"_qs, [&](const test::RecordedRequest &) {
        return test::FakeResponse::text(207, answerFull ? full : empty, "application/xml; charset=utf-8");
    });

    SettingsStore store(dirs.path() + u"/settings.json");
    InMemorySecretStore secrets;
    AppState state(store, secrets);
    ServerProfile profile;
    profile.id = u"bench-dav"_qs;
    profile.name = u"Bench"_qs;
    profile.serverType = MediaServerType::WebDav;
    profile.baseUrl = dav.url(u"/dav/"_qs).toString();
    profile.username = u"u"_qs;
    profile.token = u"pw"_qs;

    QWidget window;
    new ThemeScope(&window, AppTheme::dark(false, std::nullopt, UiTemplate::MinimalCovers));
    auto *page = new WebDavBrowserPage(state, profile, {}, {}, &window);
    window.resize(1280, 800);
    page->resize(window.size());
    window.show();
    const auto settle = [&] {
        QElapsedTimer t;
        t.start();
        while ((page->controller().loading() || t.elapsed() < 300) && t.elapsed() < 60000) {
            app.processEvents();
            QThread::msleep(2);
        }
    };
    settle();

    QList<double> times;
    double firstGrowthMb = 0;
    for (int round = 0; round < rounds; ++round) {
        answerFull = false;
        page->refreshButton()->click();
        settle();
        const qint64 before = rssKb();
        answerFull = true;
        QElapsedTimer clock;
        clock.start();
        page->refreshButton()->click();
        while (page->controller().loading() || page->list()->count() != entryCount) {
            app.processEvents();
            if (clock.elapsed() > 120000) {
                std::fprintf(stderr, "the listing did not arrive\n");
                return 1;
            }
        }
        window.repaint();
        times << clock.nsecsElapsed() / 1e6;
        if (round == 0)
            firstGrowthMb = (rssKb() - before) / 1024.0;
    }
    std::printf("entries: %d, rounds: %d\n", entryCount, rounds);
    std::printf("shown_ms: median %.1f, worst %.1f\n", percentile(times, 50), *std::max_element(times.cbegin(), times.cend()));
    std::printf("memory_growth_mb: %.1f\n", firstGrowthMb);
    std::printf("shown_ms: %.1f, memory_growth_mb: %.1f\n", percentile(times, 50), firstGrowthMb);
    std::fflush(stdout);
    delete page;
    return 0;
}
