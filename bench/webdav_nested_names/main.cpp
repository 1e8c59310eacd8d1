// The WebDAV browser given an answer whose responses nest 250 deep inside each other's display
// names, with 1 MB and then 4 MB of text at the bottom: the time from the refresh until the page
// has finished with the answer, and the peak memory of the process. Then a real-shaped folder whose
// 2,000 files have display names of 8,000 characters, which the listing sorts.
#include "fake_http_server.h"
#include "nested_names_listing.h"

#include "app/pages/webdav/webdav_browser_page.h"
#include "core/secret_store.h"
#include "core/settings_store.h"
#include "state/app_state.h"
#include "ui/theme_scope.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QToolButton>

#include <cstdio>

using namespace tavimo;

namespace {

constexpr int levels = 250;

qint64 statusKb(const QByteArray &field)
{
    QFile status(u"/proc/self/status"_qs);
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(field.size()).trimmed().split(' ').first().toLongLong();
    return 0;
}

QByteArray longNamesListing(int files, qsizetype nameLength)
{
    QByteArray xml = nestedNamesListing(0, 0);
    xml.chop(qsizetype(sizeof("</d:multistatus>")) - 1);
    for (int i = 0; i < files; ++i) {
        // Names that differ only at their end, in mixed case, in an order the sort must change.
        const QByteArray number = QByteArray::number((i * 7919) % files).rightJustified(5, '0');
        xml += "<d:response><d:href>/dav/f" + number + ".mkv</d:href><d:propstat><d:prop><d:displayname>"
            + QByteArray("Ab").repeated(nameLength / 2) + number + "</d:displayname></d:prop>"
            + "<d:status>HTTP/1.1 200 OK</d:status></d:propstat></d:response>";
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

    QByteArray answer = nestedNamesListing(0, 0);
    test::FakeHttpServer dav;
    dav.onHandler("PROPFIND", u"/dav*"_qs, [&](const test::RecordedRequest &) {
        return test::FakeResponse::text(207, answer, "application/xml; charset=utf-8");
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
        while ((page->controller().loading() || t.elapsed() < 300)) {
            app.processEvents();
            QThread::msleep(2);
        }
    };
    settle();

    double lastMs = 0;
    for (const qsizetype megabytes : {1, 4}) {
        answer = nestedNamesListing(levels, megabytes * 1000 * 1000);
        const qint64 before = statusKb("VmRSS:");
        QElapsedTimer clock;
        clock.start();
        page->refreshButton()->click();
        do {
            app.processEvents();
        } while (page->controller().loading());
        lastMs = clock.nsecsElapsed() / 1e6;
        std::printf("%lld MB answer: %.1f ms, %s, peak memory %.1f MB (%.1f MB before)\n", qint64(megabytes), lastMs,
                    page->controller().error() ? "refused" : "listed", statusKb("VmHWM:") / 1024.0, before / 1024.0);
        std::fflush(stdout);
    }
    const double nestedMs = lastMs;

    answer = longNamesListing(2000, 8000);
    QElapsedTimer clock;
    clock.start();
    page->refreshButton()->click();
    do {
        app.processEvents();
    } while (page->controller().loading());
    const double longNamesMs = clock.nsecsElapsed() / 1e6;
    std::printf("2,000 names of 8,000 characters (%.1f MB answer): %.1f ms, %s\n", answer.size() / 1e6, longNamesMs,
                page->controller().error() ? "refused" : "listed");
    std::printf("nested_names_4mb_ms: %.1f, long_names_ms: %.1f\n", nestedMs, longNamesMs);
    delete page;
    return 0;
}
