/*
 * Checks how plugin registries are read, fetched and searched for updates, and which remote
 * addresses and hosts plugins may use. The parsing tests need no network: each row feeds JSON to
 * the parser and compares entries flattened to one line of text. The fetch and update tests start
 * a fake server for each run, await the service's coroutines on it, and compare the results, the
 * requests received or the failure message. The last tests call the URL helpers directly, one row
 * per rule.
 */
#include "plugins/plugin_install_exception.h"
#include "plugins/plugin_json.h"
#include "plugins/plugin_registry_service_v1.h"
#include "plugins/plugin_remote_uri.h"
#include "await.h"
#include "plugin_source.h"

#include <QTest>

using namespace tavimo;
using namespace tavimo::test;

namespace {

// Joins the target names with commas. An empty list gives an empty text, which the expected rows
// show as "[]".
QString targetsText(const QList<PluginTarget> &targets)
{
    QStringList names;
    for (PluginTarget t : targets)
        names.append(pluginTargetName(t));
    return names.join(u',');
}

// "id@version url [targets] name" per entry.
QStringList entriesOf(const QByteArray &json)
{
    QStringList out;
    for (const PluginRegistryEntryV1 &e :
         PluginRegistryServiceV1::parseRegistryEntries(*parsePluginJson(json), QUrl("http://h/base/registry.json?x=1"))) {
        out.append(e.id + u'@' + e.version + u' ' + e.manifestUrl + u" [" + targetsText(e.targets) + u"] " + e.displayName());
    }
    return out;
}

// Runs a task to its end and returns the message of its install exception. Success gives an empty
// text, so comparing with an expected message also fails when nothing was refused. An exception of
// another type is not caught here and leaves the helper.
template<typename T>
QString failureOf(QCoro::Task<T> task)
{
    try {
        await(std::move(task));
    } catch (const PluginInstallException &e) {
        return e.message();
    }
    return QString();
}

} // namespace

// Qt Test runs the private slots in order. A slot with a partner of the same name plus "_data"
// runs once per row of that partner, so column names and types must match the QFETCH lines
// exactly.
class TestPluginRegistry : public QObject
{
    Q_OBJECT
private slots:
    void entries_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QStringList>("entries");
        // The link expected when an entry names none: the registry's folder, then plugins/, the
        // id, the version and manifest.json. Rows append the last two parts.
        const QString def = "http://h/base/plugins/com.a.b/";
        QTest::newRow("id map without URL")
            << QByteArray("{\"com.a.b\": {\"version\": \"1.2.0\"}}")
            << QStringList{"com.a.b@1.2.0 " + def + "1.2.0/manifest.json [] com.a.b"};
        // Versions compare by number, not as text: 1.10.0 beats 1.9.0. The text "latest" is no
        // version and drops out, and the blanks around the name are trimmed.
        QTest::newRow("greatest of version texts")
            << QByteArray("{\"plugins\": [{\"id\": \"com.a.b\", \"name\": \" A \", \"versions\": [\"1.0.0\", \"1.10.0\", \"1.9.0\", \"latest\"]}]}")
            << QStringList{"com.a.b@1.10.0 " + def + "1.10.0/manifest.json [] A"};
        // The suffix "-rc" does not make 1.0.0-rc differ in rank from 1.0.0, so the first one
        // listed stays, with its link one.json.
        QTest::newRow("first of equal versions")
            << QByteArray("[{\"id\": \"com.a.b\", \"versions\": [{\"version\": \"1.0.0\", \"url\": \"one.json\"}, {\"version\": \"1.0.0-rc\", \"url\": \"two.json\"}]}]")
            << QStringList{"com.a.b@1.0.0 http://h/base/one.json [] com.a.b"};
        // Without a readable version the whole entry is left out, rather than kept with an empty
        // version.
        QTest::newRow("only an invalid version") << QByteArray("[{\"id\": \"com.a.b\", \"version\": \"latest\"}]") << QStringList{};
        // Other member names are accepted too: pluginId for the id, title for the name. An
        // absolute link is kept as written, fragment included.
        QTest::newRow("absolute URL on another host kept")
            << QByteArray("[{\"pluginId\": \"com.a.b\", \"title\": \"T\", \"version\": \"1.0.0\", \"manifestUrl\": \"https://cdn.example/m.json#x\"}]")
            << QStringList{"com.a.b@1.0.0 https://cdn.example/m.json#x [] T"};
        // The version and the link may sit one level deeper. The path p/m.json is resolved against
        // the registry's folder, not against the host's root.
        QTest::newRow("relative URL in an object")
            << QByteArray("[{\"id\": \"com.a.b\", \"latest\": {\"latestVersion\": \"2.0.0\", \"manifest\": {\"path\": \"p/m.json\"}}}]")
            << QStringList{"com.a.b@2.0.0 http://h/base/p/m.json [] com.a.b"};
        // The empty "items" list does not stop the search, and "data" is read next. "PC" is
        // matched without regard to case, while "web" is no known target and is dropped.
        QTest::newRow("current as text, platforms")
            << QByteArray("{\"items\": [], \"data\": [{\"id\": \"com.a.b\", \"displayName\": \"D\", \"platforms\": [\"PC\", \"web\"], \"current\": \"1.0.0\"}]}")
            << QStringList{"com.a.b@1.0.0 " + def + "1.0.0/manifest.json [pc] D"};
        // For com.a.b the [pc] of version 1.0.0 replaces the entry's [tv]. For com.c.d the version
        // lists just "web", which leaves nothing after reading, so the entry's [tv] stands.
        QTest::newRow("version targets win when not empty")
            << QByteArray("[{\"id\": \"com.a.b\", \"targets\": [\"tv\"], \"versions\": [{\"version\": \"1.0.0\", \"targets\": [\"pc\"]},"
                          " {\"version\": \"0.9.0\", \"targets\": []}]},"
                          " {\"id\": \"com.c.d\", \"targets\": [\"tv\"], \"versions\": [{\"version\": \"1.0.0\", \"targets\": [\"web\"]}]}]")
            << QStringList{"com.a.b@1.0.0 " + def + "1.0.0/manifest.json [pc] com.a.b",
                           "com.c.d@1.0.0 http://h/base/plugins/com.c.d/1.0.0/manifest.json [tv] com.c.d"};
        // None of these members gives an entry: a bare text as value, a blank key even with a good
        // id inside, and an object without a version.
        QTest::newRow("top-level members as entries")
            << QByteArray("{\"com.a.b\": \"1.0.0\", \" \": {\"id\": \"com.x.y\", \"version\": \"1.0.0\"}, \"com.c.d\": {\"name\": \"C\"}}")
            << QStringList{};
        // When the members are objects, the key serves as the id. com.c.d still drops out because
        // it has no version.
        QTest::newRow("top-level objects as entries")
            << QByteArray("{\"com.a.b\": {\"version\": \"1.0.0\"}, \"com.c.d\": {\"name\": \"C\"}}")
            << QStringList{"com.a.b@1.0.0 " + def + "1.0.0/manifest.json [] com.a.b"};
        QTest::newRow("numbers read as text")
            << QByteArray("[{\"id\": 123, \"name\": 4.5, \"version\": \"1.0.0\"}]")
            << QStringList{"123@1.0.0 http://h/base/plugins/123/1.0.0/manifest.json [] 4.5"};
        // Valid JSON of the wrong shape gives an empty list here; turning that into an error is
        // left to the fetch.
        QTest::newRow("not a list") << QByteArray("\"x\"") << QStringList{};
    }
    void entries()
    {
        QFETCH(QByteArray, json);
        QFETCH(QStringList, entries);
        QCOMPARE(entriesOf(json), entries);
    }

    void fetchesDeduplicatesAndSorts()
    {
        // The fixture lists ids in the order c, b, a, with each id twice: once with the newer
        // version first, once with it last, and once with equal versions.
        PluginSource source;
        source.setRegistry("{\"plugins\": ["
                           "{\"id\": \"com.x.c\", \"version\": \"1.0.0\"},"
                           "{\"id\": \"com.x.b\", \"name\": \"b\", \"version\": \"2.0.0\"},"
                           "{\"id\": \"com.x.a\", \"name\": \"A\", \"version\": \"1.0.0\"},"
                           "{\"id\": \"com.x.b\", \"name\": \"b-old\", \"version\": \"1.0.0\"},"
                           "{\"id\": \"com.x.a\", \"name\": \"A-new\", \"version\": \"3.0.0\"},"
                           "{\"id\": \"com.x.c\", \"name\": \"same version stays\", \"version\": \"1.0.0\"}]}");
        // The blanks and the fragment must be stripped before the request, or the address would
        // not lead to the served registry.
        const QList<PluginRegistryEntryV1> entries =
            await(PluginRegistryServiceV1().fetchRegistryFromUrl(" " + source.sourceUrl("registry.json#top") + " "));
        QStringList got;
        for (const auto &e : entries)
            got.append(e.displayName() + u'@' + e.version);
        // For com.x.a the later 3.0.0 replaces 1.0.0, and for com.x.b the first 2.0.0 stays. On a
        // tie the first entry wins, so com.x.c keeps no name and shows its id.
        QCOMPARE(got, (QStringList{"A-new@3.0.0", "b@2.0.0", "com.x.c@1.0.0"}));
        // The default link follows the version that won, 3.0.0, and not the one listed first.
        QCOMPARE(entries[0].manifestUrl, source.sourceUrl("plugins/com.x.a/3.0.0/manifest.json"));
        const auto requests = source.server.requestsTo("/src/registry.json");
        QCOMPARE(requests.size(), 1);
        QVERIFY(!requests[0].header("User-Agent").contains("Tavimo")); // the library default, not the product
    }

    void refusedRegistries_data()
    {
        QTest::addColumn<QString>("path"); // empty: the URL itself is the row's text
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");
        // Status 0 marks a row without a server reply: its path is passed to the service unchanged
        // as the URL.
        QTest::newRow("relative URL") << "registry.json" << QByteArray() << 0 << "registry.json 下载链接不是合法 URL";
        QTest::newRow("HTTP error") << "/src/registry.json" << QByteArray("no") << 503 << "下载失败：HTTP 503 ({base}/src/registry.json)";
        QTest::newRow("not JSON") << "/src/registry.json" << QByteArray("<html>") << 200 << "registry.json 格式错误，链接可能不是原始 JSON 文件";
        // The byte 0xff cannot occur in UTF-8. The text must be refused like broken JSON, not read
        // with a replacement character.
        QTest::newRow("malformed UTF-8") << "/src/registry.json" << QByteArray("[\"\xff\"]") << 200
                                         << "registry.json 格式错误，链接可能不是原始 JSON 文件";
        // The JSON is fine but its one entry has no usable version. A fetch reports that as a
        // failure instead of returning an empty list.
        QTest::newRow("nothing installable") << "/src/registry.json" << QByteArray("{\"plugins\": [{\"id\": \"a\", \"version\": \"latest\"}]}")
                                             << 200 << "registry.json 未发现可安装插件";
        // 5000 bytes pass the limit of 4096 set in the test. Blanks are no JSON either, so the
        // message shows that the size is what stops the fetch.
        QTest::newRow("over the cap") << "/src/registry.json" << QByteArray(5000, ' ') << 200
                                      << "下载失败：Response body exceeds 4096 bytes";
    }
    void refusedRegistries()
    {
        QFETCH(QString, path);
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        QFETCH(QString, message);
        PluginSource source;
        QString url = path;
        if (status) {
            source.server.on("GET", path, FakeResponse::json(status, body));
            url = source.server.url(path).toString();
        }
        // The server's address is known only at run time, so rows write {base} where a message
        // quotes it.
        message.replace("{base}", source.server.baseUrl().toString());
        const PluginRegistryServiceV1 service({.maxBytes = 4096});
        QCOMPARE(failureOf(service.fetchRegistryFromUrl(url)), message);
    }

    void checksForUpdates()
    {
        PluginSource source;
        source.setRegistry("[{\"id\": \"com.x.a\", \"version\": \"1.2.0\"},"
                           " {\"id\": \"com.x.tv\", \"targets\": [\"tv\"], \"version\": \"9.0.0\"},"
                           " {\"id\": \"com.x.tv\", \"name\": \"z\", \"targets\": [\"pc\"], \"version\": \"1.0.0\"}]");
        const PluginRegistryServiceV1 service;
        // Builds an installed record whose manifest link follows the folder layout of the source.
        // The update check gets no registry address, so this link is what leads it to
        // registry.json.
        auto installed = [&](const QString &id, const QString &version) {
            return InstalledPluginV1{id, version, source.sourceUrl("plugins/" + id + "/" + version + "/manifest.json"), true, 0};
        };
        const auto update = await(service.checkUpdate(installed("com.x.a", "1.0.0")));
        QVERIFY(update);
        QCOMPARE(update->version, "1.2.0");
        // An equal version is no update, and in the next line an id that the registry lacks is no
        // error.
        QVERIFY(!await(service.checkUpdate(installed("com.x.a", "1.2.0"))));
        QVERIFY(!await(service.checkUpdate(installed("com.x.unknown", "1.0.0"))));
        // The first entry for pc decides, even when a tv entry offers more.
        QVERIFY(!await(service.checkUpdate(installed("com.x.tv", "1.0.0"))));

        // Forgets the requests of the checks above, so that the emptiness test below covers just
        // the next call.
        source.server.clearRequests();
        // This link lacks the plugins/id/version part, so no registry can be derived from it. The
        // answer is "no update" without any request.
        QVERIFY(!await(service.checkUpdate({"com.x.a", "1.0.0", source.server.url("/flat/manifest.json").toString(), true, 0})));
        QVERIFY(source.server.requests().isEmpty());

        // From here the registry answers with an error. The check must pass the failure on, since
        // an empty result would read as "up to date".
        source.server.on("GET", "/src/registry.json", FakeResponse::text(500, "down"));
        QCOMPARE(failureOf(service.checkUpdate(installed("com.x.a", "1.0.0"))),
                 "下载失败：HTTP 500 (" + source.sourceUrl("registry.json") + ")");
    }

    void remoteUrls_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("normalized");
        // A file page becomes its raw address: the host changes, the "blob" segment goes, and so
        // do query and fragment.
        QTest::newRow("file page") << "https://github.com/ann/repo/blob/main/plugins/a/manifest.json?plain=1#L3"
                                   << "https://raw.githubusercontent.com/ann/repo/main/plugins/a/manifest.json";
        QTest::newRow("raw page, www, spaces trimmed") << "http://WWW.GitHub.com/%20ann%20/repo/raw/v1/m.json"
                                                       << "https://raw.githubusercontent.com/ann/repo/v1/m.json";
        // A folder page is not rewritten, yet its fragment is still removed.
        QTest::newRow("tree stays") << "https://github.com/ann/repo/tree/main/m.json#x" << "https://github.com/ann/repo/tree/main/m.json";
        // Owner, repository, "blob" and branch make four segments and name no file, so there is
        // nothing to rewrite.
        QTest::newRow("four segments stay") << "https://github.com/ann/repo/blob/main" << "https://github.com/ann/repo/blob/main";
        QTest::newRow("other host") << "https://example.com/ann/repo/blob/main/m.json#f" << "https://example.com/ann/repo/blob/main/m.json";
    }
    void remoteUrls()
    {
        QFETCH(QString, url);
        QFETCH(QString, normalized);
        QCOMPARE(normalizePluginRemoteUriV1(QUrl(url)).toString(), normalized);
    }

    void domains_data()
    {
        QTest::addColumn<QStringList>("patterns");
        QTest::addColumn<QString>("host");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("star") << QStringList{"*"} << "any.host" << true;
        QTest::newRow("no patterns") << QStringList{} << "a.com" << false;
        // A blank host is refused even by "*", which otherwise lets every host through.
        QTest::newRow("empty host") << QStringList{"*"} << " " << false;
        QTest::newRow("same domain, case and spaces") << QStringList{" Example.COM "} << "example.com" << true;
        QTest::newRow("sub-domain") << QStringList{"example.com"} << "api.v2.example.com" << true;
        // "example.com" ends in "ple.com", but a match must begin at a dot or at the start of the
        // host.
        QTest::newRow("tail of a label") << QStringList{"ple.com"} << "example.com" << false;
        QTest::newRow("star-dot covers the bare domain") << QStringList{"*.example.com"} << "example.com" << true;
        QTest::newRow("star-dot sub-domain") << QStringList{"*.example.com"} << "a.example.com" << true;
        // Nothing is left after "*.", and an empty domain must not match every host.
        QTest::newRow("bare star-dot") << QStringList{"*."} << "example.com" << false;
        QTest::newRow("blank skipped") << QStringList{"", "b.com"} << "b.com" << true;
        QTest::newRow("other domain") << QStringList{"a.com"} << "b.com" << false;
    }
    void domains()
    {
        QFETCH(QStringList, patterns);
        QFETCH(QString, host);
        QFETCH(bool, allowed);
        QCOMPARE(pluginDomainAllowedV1(patterns, host), allowed);
    }

    void urls_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("https") << "https://api.example.com/x" << true;
        // The scheme is matched without regard to case.
        QTest::newRow("HTTP in capitals") << "HTTP://example.com" << true;
        QTest::newRow("websocket") << "wss://example.com/x" << false;
        QTest::newRow("file") << "file:///etc/passwd" << false;
        // Without a scheme the URL is refused, although its host is on the list.
        QTest::newRow("relative") << "//example.com/x" << false;
        QTest::newRow("other host") << "https://example.org" << false;
    }
    void urls()
    {
        QFETCH(QString, url);
        QFETCH(bool, allowed);
        QCOMPARE(pluginUrlAllowedV1({"example.com"}, QUrl(url)), allowed);
    }
};

// Runs with an event loop but no GUI. The moc file is included below because the Q_OBJECT class is
// defined in this source file.
QTEST_GUILESS_MAIN(TestPluginRegistry)
#include "tst_plugin_registry.moc"
