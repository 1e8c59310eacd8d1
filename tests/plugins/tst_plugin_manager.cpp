/*
 * Tests the plugin manager end to end: installing from a manifest URL, updating, switching,
 * uninstalling and auditing against blocked lists. Files come over HTTP from a PluginSource, land
 * in version folders under the manager's root, and are recorded as JSON text in the settings
 * store. The tests look at these from outside: the folders on disk, the stored text, the request
 * log, and the revision number that grows with a change to the list. A failed operation must leave
 * them as they were. A file kept outside the root shows whether an operation strayed.
 */
#include "plugins/plugin_install_exception.h"
#include "plugins/plugin_manager_v1.h"
#include "await.h"
#include "core/settings_store.h"
#include "manual_clock.h"
#include "small_file_system.h"
#include "plugin_source.h"
#include "temp_app_dirs.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QSignalSpy>
#include <QTest>

#include <cerrno>

using namespace tavimo;
using namespace tavimo::test;

namespace {

// A file that is missing or cannot be opened reads as empty, so a match with non-empty content
// also proves that the file exists.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Creates the parent folders and replaces an existing file. A failed check marks the test as
// failed but returns from this helper only, so the caller goes on.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// Every file under a folder, relative to it.
QStringList filesUnder(const QString &dir)
{
    QStringList out;
    // Hidden entries are included so that leftovers in .tmp show up. Folders are not listed, so an
    // empty one left behind needs a separate check. The result is sorted because the iterator's
    // order depends on the file system.
    QDirIterator it(dir, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext())
        out.append(QDir(dir).relativeFilePath(it.next()));
    out.sort();
    return out;
}

// The message of the install's refusal, or of any failure with AppError (a full disk).
template <typename Failure = PluginInstallException>
QString failureOf(QCoro::Task<InstalledPluginV1> task)
{
    // Success gives a null string, which differs from the messages the tests expect. An exception
    // that is not of the Failure type passes through and fails the test.
    try {
        await(std::move(task));
    } catch (const Failure &e) {
        return e.message();
    }
    return QString();
}

// The source, the app folders, the store and the manager of one test.
struct Fixture
{
    // Must stay the first member: the settings path, the outside folder and the default plugin
    // root are taken after it has been set up.
    TempAppDirs dirs;
    PluginSource source;
    ManualClock clock;
    SettingsStore store{dirs.configHome() + u"/settings.json"};
    PluginManagerV1 manager;
    // Outside the plugin root; no operation may touch it.
    QString outside = dirs.dataHome() + u"/outside";

    // The limits are a parameter so that the refusal tests can use a small size cap and a chosen
    // timeout; other tests keep the defaults.
    explicit Fixture(PluginDownloadLimits limits = {})
        : manager(store, PluginManagerV1::defaultRootDir(), limits, &clock)
    {
        writeFile(outside + u"/keep.txt", "precious");
    }
    QString root() const { return manager.rootDir(); }
    InstalledPluginV1 install(const QString &url) { return await(manager.installFromManifestUrl(url)); }
    // False when the file was changed and also when it was deleted.
    bool outsideIntact() const { return readAll(outside + u"/keep.txt") == "precious"; }
};

} // namespace

using Setup = std::function<QString(PluginSource &)>;
// Test data columns hold their values as QVariant, which needs the function type to be known to
// the meta-type system. A Setup prepares the source and returns the URL to install from.
Q_DECLARE_METATYPE(Setup)

class TestPluginManager : public QObject
{
    Q_OBJECT
private slots:
    // One long life cycle whose steps build on each other. The expected revisions follow from the
    // calls before them: 1 after the first install, 2 after the second plugin, 3 after switching
    // one off.
    void installsUpdatesSwitchesAndUninstalls()
    {
        Fixture f;
        QVERIFY(f.root().startsWith(f.dirs.dataHome()));
        QSignalSpy revisions(&f.manager, &PluginManagerV1::revisionChanged);
        const QString v1 = f.source.publish("com.example.demo", "1.0.0", {{"main.js", "ok;"}, {"lib/util.js", "u"}});

        // The fragment must not end up in the record: manifestUrl is compared with the URL as
        // published, without "#readme".
        const InstalledPluginV1 first = f.install(v1 + u"#readme");
        QCOMPARE(first.id, "com.example.demo");
        QCOMPARE(first.version, "1.0.0");
        QCOMPARE(first.manifestUrl, v1);
        QVERIFY(first.enabled);
        QCOMPARE(first.installedAtMs, f.clock.now().toMSecsSinceEpoch());
        QCOMPARE(f.manager.revision(), 1);
        QCOMPARE(revisions.size(), 1);
        const QString dir = f.root() + u"/com.example.demo/1.0.0";
        QCOMPARE(f.manager.pluginDir(first), dir);
        QCOMPARE(filesUnder(dir), (QStringList{"lib/util.js", "main.js", "manifest.json"}));
        QCOMPARE(readAll(dir + u"/lib/util.js"), "u");
        // The manifest is kept exactly as it was served. Building it again from the same map gives
        // identical bytes, because both the map and the JSON object order their keys.
        QCOMPARE(readAll(dir + u"/manifest.json"),
                 jsonBytes(baseManifest("com.example.demo", "1.0.0", {{"main.js", "ok;"}, {"lib/util.js", "u"}})));
        QCOMPARE(f.manager.loadManifest(first).files.size(), 2);
        QCOMPARE(f.manager.pluginFile(first, "lib/util.js"), dir + u"/lib/util.js");
        // Pins the stored text, including the order of its members. A QJsonObject would sort them
        // and put enabled first, so the text cannot come from one directly.
        QCOMPARE(f.store.getString(QString(PluginManagerV1::installedKey.toString())),
                 u"[{\"id\":\"com.example.demo\",\"version\":\"1.0.0\",\"manifestUrl\":\"" + v1
                     + u"\",\"enabled\":true,\"installedAtMs\":" + QString::number(first.installedAtMs) + u"}]");
        QVERIFY(filesUnder(f.root() + u"/.tmp").isEmpty());

        // A second plugin, then an update of the first: its record moves to the end.
        f.install(f.source.publish("com.example.other", "0.1.0"));
        f.manager.setEnabled("com.example.demo", false);
        QCOMPARE(f.manager.revision(), 3);
        // Setting the state a plugin already has is no change, so the revision stays at 3.
        f.manager.setEnabled("com.example.demo", false);
        QCOMPARE(f.manager.revision(), 3);
        // Gives the update a later install time than the first record, so that an old record left
        // in the list could not pass as the updated one.
        f.clock.advance(std::chrono::seconds(5));
        const InstalledPluginV1 updated = f.install(f.source.publish("com.example.demo", "1.1.0"));
        QList<InstalledPluginV1> list = f.manager.listInstalled();
        QCOMPARE(list.size(), 2);
        QCOMPARE(list[0].id, "com.example.other");
        QCOMPARE(list[1], updated);
        // The plugin was switched off above; installing an update enables it again.
        QVERIFY(updated.enabled);
        // An update leaves just the new version's folder; 1.0.0 is removed.
        QCOMPARE(QDir(f.root() + u"/com.example.demo").entryList(QDir::Dirs | QDir::NoDotAndDotDot), QStringList{"1.1.0"});

        // Re-installing the same version replaces its folder and enables it again.
        f.manager.setEnabled("com.example.other", false);
        // This file is not in the manifest, so it disappears only if the version folder is
        // replaced as a whole and not merely written over.
        writeFile(f.root() + u"/com.example.other/0.1.0/stale.txt", "x");
        f.install(f.source.publish("com.example.other", "0.1.0"));
        list = f.manager.listInstalled();
        QCOMPARE(list.last().id, "com.example.other");
        QVERIFY(list.last().enabled);
        QVERIFY(!QFile::exists(f.root() + u"/com.example.other/0.1.0/stale.txt"));

        // Uninstall removes the version folder, the record and the plugin's own keys.
        f.store.setString("tavimo.plugins.storage.v1.com.example.demo", "{}");
        f.store.setString("tavimo.plugins.settings.v1.com.example.demo", "{}");
        // Belongs to an id that is not installed. Uninstalling such an id must do nothing: no new
        // revision, and this key stays.
        f.store.setString("tavimo.plugins.storage.v1.com.example.unknown", "{}");
        const int before = f.manager.revision();
        f.manager.uninstall("com.example.unknown");
        QCOMPARE(f.manager.revision(), before);
        QVERIFY(f.store.contains("tavimo.plugins.storage.v1.com.example.unknown"));
        f.manager.uninstall("com.example.demo");
        QCOMPARE(f.manager.revision(), before + 1);
        QVERIFY(!QFile::exists(f.root() + u"/com.example.demo/1.1.0"));
        // Only the version folder is deleted; the plugin's own folder remains.
        QVERIFY(QFileInfo(f.root() + u"/com.example.demo").isDir());
        QVERIFY(!f.store.contains("tavimo.plugins.storage.v1.com.example.demo"));
        QVERIFY(!f.store.contains("tavimo.plugins.settings.v1.com.example.demo"));
        QCOMPARE(f.manager.listInstalled().size(), 1);
        // The old record still names the deleted folder, so loading its manifest must end in the
        // manager's own error, not in an empty manifest.
        try {
            f.manager.loadManifest(updated);
            QFAIL("the manifest is gone");
        } catch (const PluginInstallException &e) {
            QCOMPARE(e.message(), "manifest.json 不存在（插件可能已损坏）");
        }
        QVERIFY(f.outsideIntact());
    }

    void manifestUrlForms()
    {
        Fixture f;
        // A query reaches the manifest only; the files come from the same folder without it.
        const QString url = f.source.publish("com.example.q", "1.0.0");
        f.install(url + u"?token=abc");
        const auto fileRequests = f.source.server.requestsTo("/src/plugins/com.example.q/1.0.0/main.js");
        QCOMPARE(fileRequests.size(), 1);
        // The query may be meant for the manifest alone, so the request for main.js must not carry
        // "token=abc".
        QVERIFY(fileRequests[0].rawQuery.isEmpty());
        QCOMPARE(f.source.server.requestsTo("/src/plugins/com.example.q/1.0.0/manifest.json")[0].rawQuery, "token=abc");

        // A URL ending in "/" is itself the folder of the files.
        const QByteArray manifest = jsonBytes(baseManifest("com.example.slash", "1.0.0"));
        // With "/dir/" as the manifest URL, main.js resolves to /dir/main.js, and the manifest is
        // still stored under the name manifest.json.
        f.source.server.on("GET", "/dir/", FakeResponse::json(200, manifest));
        f.source.server.on("GET", "/dir/main.js", FakeResponse::text(200, "ok;"));
        const InstalledPluginV1 slash = f.install(f.source.server.url("/dir/").toString());
        QCOMPARE(readAll(f.manager.pluginDir(slash) + u"/manifest.json"), manifest);
        QCOMPARE(f.source.requestCount("/dir/main.js"), 1);
        // No "plugins" segment: no blocked list is fetched.
        QCOMPARE(f.source.requestCount("/blocked.json"), 0);
        // The one request was made by the first install in this test; the second one added none.
        QCOMPARE(f.source.requestCount("/src/blocked.json"), 1);
    }

    void refusedInstalls_data()
    {
        QTest::addColumn<Setup>("setup");
        QTest::addColumn<QString>("message"); // "{base}" stands for the source's base URL
        // The download limit: the production one, short only where the refusal is its expiry.
        QTest::addColumn<int>("timeoutMs");
        // Taken from the default limits, so that a slow machine does not turn another refusal into
        // a timeout.
        const int patient = int(PluginDownloadLimits{}.timeout.count());
        // A timeout of 0 stands for the patient default; a row passes its own value only when the
        // timeout itself is tested.
        auto row = [patient](const char *name, Setup setup, const QString &message, int timeoutMs = 0) {
            QTest::newRow(name) << setup << message << (timeoutMs > 0 ? timeoutMs : patient);
        };
        // The text is trimmed first, so spaces count as an empty URL.
        row("empty URL", [](PluginSource &) { return QStringLiteral("  "); }, "下载链接不能为空");
        row("unparsable URL", [](PluginSource &) { return QStringLiteral("http://[::1"); }, "下载链接不是合法 URL");
        row("relative URL", [](PluginSource &) { return QStringLiteral("plugins/x/manifest.json"); }, "下载链接必须是绝对 URL");
        // An absolute file URL passes the checks of the URL's form; the prefix of the message
        // shows that the download refuses it.
        row("file URL", [](PluginSource &) { return QStringLiteral("file:///etc/passwd"); }, "下载失败：Protocol \"file\" is unknown");
        row("manifest missing", [](PluginSource &s) { return s.sourceUrl("plugins/none/1.0.0/manifest.json"); },
            "下载失败：HTTP 404 ({base}/src/plugins/none/1.0.0/manifest.json)");
        // "ok;" has three bytes and the manifest says 4, while the digest stays right. A check of
        // the digest alone would accept the file.
        row("declared size wrong, digest right", [](PluginSource &s) {
            return s.publish("com.example.size", "1.0.0", {{"main.js", "ok;"}}, [](QJsonObject &m) {
                QJsonArray files = m["files"].toArray();
                QJsonObject e = files[0].toObject();
                e["size"] = 4;
                files[0] = e;
                m["files"] = files;
            });
        }, "文件大小不匹配：main.js（期望 4，实际 3）");
        // The digest is that of "no;", which also has three bytes. The size therefore matches and
        // the refusal must come from the digest.
        row("digest wrong", [](PluginSource &s) {
            return s.publish("com.example.sha", "1.0.0", {{"main.js", "ok;"}}, [](QJsonObject &m) {
                m["files"] = QJsonArray{fileEntry("main.js", "no;")};
            });
        }, "文件校验失败（sha256 不匹配）：main.js");
        // The route of z.js is replaced after publishing, while main.js can still be fetched. The
        // install must then leave no part of the plugin behind.
        row("second file missing", [](PluginSource &s) {
            const QString url = s.publish("com.example.gone", "1.0.0", {{"main.js", "ok;"}, {"z.js", "z"}});
            s.server.on("GET", "/src/plugins/com.example.gone/1.0.0/z.js", FakeResponse::text(404, "no"));
            return url;
        }, "下载失败：HTTP 404 ({base}/src/plugins/com.example.gone/1.0.0/z.js)");
        // 1 << 40 is 1099511627776, far above the cap of 4096 set in the test. The refusal names
        // this declared size although the body served has just three bytes.
        row("declared size over the cap", [](PluginSource &s) {
            return s.publish("com.example.huge", "1.0.0", {{"main.js", "ok;"}}, [](QJsonObject &m) {
                m["files"] = QJsonArray{QJsonObject{{"path", "main.js"}, {"size", 1LL << 40}, {"sha256", sha256Hex("ok;")}}};
            });
        }, "文件过大：main.js（1099511627776 字节，上限 4096 字节）");
        // The manifest declares three bytes, but 20000 arrive. The transfer is refused by the cap
        // of 4096 bytes, before the sizes are compared.
        row("body over the cap", [](PluginSource &s) {
            const QString url = s.publish("com.example.flood", "1.0.0");
            s.server.on("GET", "/src/plugins/com.example.flood/1.0.0/main.js", FakeResponse::text(200, QByteArray(20000, 'x')));
            return url;
        }, "下载失败：Response body exceeds 4096 bytes");
        // The server sends the response head and then stalls, so the limit has to cover the body
        // as well. The 5000 ms also apply to the ordinary install that comes before it.
        row("file too slow", [](PluginSource &s) {
            const QString url = s.publish("com.example.slow", "1.0.0");
            FakeResponse slow = FakeResponse::text(200, "ok;");
            slow.stallAfterHead = true;
            s.server.on("GET", "/src/plugins/com.example.slow/1.0.0/main.js", slow);
            return url;
        }, "下载失败：Request timed out", 5000);
        // The checked manifest may not be replaced by one of its own files (a forged one that
        // would, say, switch its network permission on).
        for (const char *name : {"manifest.json", "Manifest.JSON"}) {
            // Both spellings are refused, since a file system that ignores case would treat them
            // as the same file. The message repeats the name as it was written. Capturing the
            // pointer is sound because it points to string literals, which outlive the loop.
            row(qPrintable(u"files entry named "_qs + QString::fromLatin1(name)), [name](PluginSource &s) {
                return s.publish("com.example.forge", "1.0.0", {{"main.js", "ok;"}}, [name](QJsonObject &m) {
                    QJsonArray files = m["files"].toArray();
                    files.append(fileEntry(QString::fromLatin1(name), "{\"forged\":true}"));
                    m["files"] = files;
                });
            }, u"manifest.files[] 不能包含 manifest.json："_qs + QString::fromLatin1(name));
        }
        // Targets and entry are changed together, so the manifest stays consistent and the missing
        // pc target is the sole reason to refuse it.
        row("no pc target", [](PluginSource &s) {
            return s.publish("com.example.tv", "1.0.0", {{"main.js", "ok;"}}, [](QJsonObject &m) {
                m["targets"] = QJsonArray{"tv"};
                m["entry"] = QJsonObject{{"tv", QJsonObject{{"script", "main.js"}}}};
            });
        }, "插件不支持当前端：pc");
        // The current version in the message is read from the manager, so the row holds when the
        // host version rises.
        row("host too old", [](PluginSource &s) {
            return s.publish("com.example.new", "1.0.0", {{"main.js", "ok;"}}, [](QJsonObject &m) { m["minHostVersion"] = "99.0.0"; });
        }, "宿主版本过低：当前 " + PluginManagerV1::hostVersion() + "，插件要求 >= 99.0.0");
        row("blocked with reason", [](PluginSource &s) {
            s.setBlocked(R"({"com.example.bad": "恶意代码"})");
            return s.publish("com.example.bad", "1.0.0");
        }, "插件已被下架/禁用：恶意代码");
        // This rule has no reason, so the message ends without the colon and text seen in the row
        // above.
        row("blocked version", [](PluginSource &s) {
            s.setBlocked(R"([{"pluginId": "com.example.bad", "versions": ["0.9.0", "1.0.0"]}])");
            return s.publish("com.example.bad", "1.0.0");
        }, "插件已被下架/禁用");
        // An install stops when the list exists but cannot be understood. The audit is lenient
        // about the same body.
        row("blocked list unrecognised", [](PluginSource &s) {
            s.setBlocked(R"({"foo": 1})");
            return s.publish("com.example.ok", "1.0.0");
        }, "blocked.json 格式无法识别");
        row("blocked list fails", [](PluginSource &s) {
            s.setBlocked("oops", 500);
            return s.publish("com.example.ok", "1.0.0");
        }, "下载失败：HTTP 500 ({base}/src/blocked.json)");
    }
    void refusedInstalls()
    {
        QFETCH(Setup, setup);
        QFETCH(QString, message);
        QFETCH(int, timeoutMs);
        // The cap of 4096 bytes must still let the manifest and script of the first install
        // through.
        Fixture f({.maxBytes = 4096, .timeout = std::chrono::milliseconds(timeoutMs)});
        // A healthy plugin is installed first, so that there is a record, a folder and a revision
        // which the refused install could damage. This happens before setup, whose blocked list or
        // routes therefore cannot affect it.
        const InstalledPluginV1 kept = f.install(f.source.publish("com.example.kept", "1.0.0"));
        const QString before = f.store.getString(PluginManagerV1::installedKey.toString()).value_or(QString());
        // The settings file is written off the interface thread; it is on disk before the count.
        QVERIFY(f.store.flush());
        // Covers the whole test root, so stray files beside the plugin folder are noticed too.
        const QStringList filesBefore = filesUnder(f.dirs.root());

        const QString url = setup(f.source);
        // The server's address is not known when the rows are written, so it is filled in here.
        message.replace("{base}", f.source.server.baseUrl().toString());
        QCOMPARE(failureOf(f.manager.installFromManifestUrl(url)), message);

        QCOMPARE(f.manager.revision(), 1);
        QCOMPARE(f.store.getString(PluginManagerV1::installedKey.toString()).value_or(QString()), before);
        // Waits for pending writes again, so that both file lists are taken with the settings on
        // disk.
        QVERIFY(f.store.flush());
        QCOMPARE(filesUnder(f.dirs.root()), filesBefore);
        // Also finds empty folders, which the file list above cannot show.
        QVERIFY(QDir(f.root() + u"/.tmp").entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());
        QVERIFY(f.outsideIntact());
        QCOMPARE(f.manager.listInstalled(), QList<InstalledPluginV1>{kept});
    }

    void damagedRecordsNeverLeadOutOfTheRoot_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("version");
        // Joined as root/id/version, the three rows lead to "outside" next to the root:
        // root/../outside, root/com.example.x/../../outside and root/a/../../outside/1.0.0.
        QTest::newRow("id ..") << ".." << "outside";
        QTest::newRow("version climbs") << "com.example.x" << "../../outside";
        QTest::newRow("id with slash") << "a/../../outside" << "1.0.0";
    }
    void damagedRecordsNeverLeadOutOfTheRoot()
    {
        QFETCH(QString, id);
        QFETCH(QString, version);
        Fixture f;
        f.install(f.source.publish("com.example.good", "1.0.0"));
        // Built by hand, with the fields id, version, manifest URL, enabled and install time, as a
        // damaged settings file could hold it.
        InstalledPluginV1 bad{id, version, "http://127.0.0.1/x/manifest.json", true, 0};
        QList<InstalledPluginV1> list = f.manager.listInstalled();
        list.prepend(bad);
        QStringList items;
        for (const auto &p : list)
            items.append(p.toJsonText());
        // Written straight to the store, so the manager meets the bad record as stored data and
        // not as an install.
        f.store.setString(PluginManagerV1::installedKey.toString(), u'[' + items.join(u',') + u']');

        QVERIFY_THROWS_EXCEPTION(PluginInstallException, f.manager.pluginDir(bad));
        QVERIFY_THROWS_EXCEPTION(PluginInstallException, f.manager.loadManifest(bad));
        // Uninstalling drops the bad record without deleting what its path points to, so a user
        // can still get rid of it. The good record is the one that remains.
        f.manager.uninstall(id);
        QVERIFY(f.outsideIntact());
        QCOMPARE(f.manager.listInstalled().size(), 1);
    }

    void symlinkedVersionFolderIsNotFollowed()
    {
        Fixture f;
        QDir().mkpath(f.root() + u"/com.example.demo");
        // An old version folder that is really a link to the outside folder. Installing 1.0.0
        // clears older versions and has to remove the link itself, not delete through it.
        QVERIFY(QFile::link(f.outside, f.root() + u"/com.example.demo/0.9.0"));
        f.install(f.source.publish("com.example.demo", "1.0.0"));
        QVERIFY(f.outsideIntact());
        // exists() follows links, and the target is still there, so false means that the link is
        // gone.
        QVERIFY(!QFileInfo::exists(f.root() + u"/com.example.demo/0.9.0"));
    }

    void pluginFileRejectsEscapes()
    {
        Fixture f;
        const InstalledPluginV1 p = f.install(f.source.publish("com.example.demo", "1.0.0"));
        try {
            // From the version folder, "a/.." leads back to where it started and the second ".."
            // climbs above it. The path must be refused even though it begins with an ordinary
            // folder name.
            f.manager.pluginFile(p, "a/../../x");
            QFAIL("escaping path accepted");
        } catch (const PluginInstallException &e) {
            QCOMPARE(e.message(), "禁止路径穿越：a/../../x");
        }
    }

    void unreadableInstalledListIsKeptAside_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("readable");
        // A null string means that the key is not set at all, whereas the blank row stores two
        // spaces. Both count as an empty list, with nothing to keep.
        QTest::newRow("absent") << QString() << true;
        QTest::newRow("blank") << "  " << true;
        QTest::newRow("not JSON") << "[{\"id\":" << false;
        QTest::newRow("not an array") << "{}" << false;
        // manifestUrl is what makes this record unreadable; enabled and installedAtMs may be
        // missing.
        QTest::newRow("element missing a field") << "[{\"id\":\"a\",\"version\":\"1.0.0\"}]" << false;
        // The time must be written as an integer. One bad element makes the whole list unreadable,
        // so it is kept aside instead of being read in part.
        QTest::newRow("installedAtMs written 1.0")
            << "[{\"id\":\"a\",\"version\":\"1.0.0\",\"manifestUrl\":\"http://h/m\",\"installedAtMs\":1.0}]" << false;
    }
    void unreadableInstalledListIsKeptAside()
    {
        QFETCH(QString, stored);
        QFETCH(bool, readable);
        Fixture f;
        if (!stored.isNull())
            f.store.setString(PluginManagerV1::installedKey.toString(), stored);
        // Listing reports an unreadable list as empty and does not throw.
        QVERIFY(f.manager.listInstalled().isEmpty());
        // Watches the install, which has to replace the stored text and so must save the old one
        // first.
        QSignalSpy keptAside(&f.manager, &PluginManagerV1::installedListKeptAside);

        f.install(f.source.publish("com.example.demo", "1.0.0"));
        QCOMPARE(f.manager.listInstalled().size(), 1);
        QCOMPARE(keptAside.size(), readable ? 0 : 1);
        // The signal carries the path of the copy, which must hold the stored text unchanged.
        if (!readable)
            QCOMPARE(QString::fromUtf8(readAll(keptAside[0][0].toString())), stored);
    }

    // A plugin folder on a disk that cannot take the plugin's files: the install fails with the
    // system's reason, registers nothing, and leaves neither a version folder nor a temporary one.
    void installOnAFullDiskFails_data()
    {
        QTest::addColumn<qint64>("leaveBytes");
        // With no bytes left, even the small first file cannot be stored.
        QTest::newRow("full to the last byte") << qint64(0);
        // 16 KiB has room for the 2 KiB main.js but not for the 256 KiB z.js, so the install fails
        // halfway with files already written that must be removed.
        QTest::newRow("room for the first file") << qint64(16 * 1024);
    }
    void installOnAFullDiskFails()
    {
        QFETCH(qint64, leaveBytes);
        test::SmallFileSystem fs;
        REQUIRE_SMALL_FILE_SYSTEM(fs);
        Fixture f;
        // A second manager whose root lies on the small disk. It shares the fixture's store, whose
        // settings file is elsewhere, so the full disk affects the plugin files and not the list.
        PluginManagerV1 manager(f.store, fs.path() + u"/plugins", {}, &f.clock);
        // Installed while there is still room; the checks at the end show that its record and file
        // survive the failure.
        const InstalledPluginV1 kept = await(manager.installFromManifestUrl(f.source.publish("com.example.kept", "1.0.0")));
        const QString url = f.source.publish("com.example.big", "1.0.0",
                                             {{"main.js", QByteArray(2048, 'a')}, {"z.js", QByteArray(256 * 1024, 'z')}});
        QVERIFY(fs.fill(leaveBytes));

        // Disk errors are caught as AppError here, and the message must contain the system's own
        // text for ENOSPC after the prefix.
        const QString message = failureOf<AppError>(manager.installFromManifestUrl(url));
        QVERIFY2(message.startsWith(u"写入失败："_qs), qPrintable(message));
        QVERIFY2(message.contains(qt_error_string(ENOSPC)), qPrintable(message));
        QCOMPARE(manager.listInstalled(), QList<InstalledPluginV1>{kept});
        QCOMPARE(manager.revision(), 1);
        QVERIFY(!QFileInfo::exists(manager.rootDir() + u"/com.example.big"));
        QVERIFY(QDir(manager.rootDir() + u"/.tmp").entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());
        QCOMPARE(readAll(manager.pluginFile(kept, u"main.js"_qs)), QByteArray("ok;"));
    }

    // An unreadable list that cannot be set aside is not replaced: the install fails saying so,
    // the stored text stays as it was, and no empty or cut-off copy claims to hold it.
    void unreadableListOnAFullDiskIsNotReplaced()
    {
        test::SmallFileSystem fs;
        REQUIRE_SMALL_FILE_SYSTEM(fs);
        Fixture f;
        PluginManagerV1 manager(f.store, fs.path() + u"/plugins", {}, &f.clock);
        // An unfinished array, so it cannot be parsed, and at over 256 KiB too large for the space
        // left below.
        const QString stored = u"[{\"id\":\""_qs + QString(256 * 1024, u'x');
        f.store.setString(PluginManagerV1::installedKey.toString(), stored);
        QSignalSpy keptAside(&manager, &PluginManagerV1::installedListKeptAside);
        // 64 KiB is enough to begin the copy but not to finish it, which is the case where a
        // cut-off file could stay behind.
        QVERIFY(fs.fill(64 * 1024));

        const QString message = failureOf<AppError>(manager.installFromManifestUrl(f.source.publish("com.example.demo", "1.0.0")));
        QVERIFY2(message.startsWith(u"已安装插件数据无法读取，也无法另存："_qs), qPrintable(message));
        QVERIFY2(message.contains(qt_error_string(ENOSPC)), qPrintable(message));
        // The signal would announce a finished copy, so it must not be sent here.
        QCOMPARE(keptAside.size(), 0);
        QCOMPARE(f.store.getString(PluginManagerV1::installedKey.toString()), std::optional<QString>(stored));
        const QStringList aside = QDir(manager.rootDir()).entryList({QStringLiteral("installed.v1.unreadable-*")},
                                                                   QDir::Files | QDir::Hidden);
        QVERIFY2(aside.isEmpty(), qPrintable(aside.join(u", ")));
    }

    void recordsReadTolerantly()
    {
        Fixture f;
        // The id has spaces around it, and enabled and installedAtMs are missing. They read as
        // "a", true and 0, and the record stays usable.
        f.store.setString(PluginManagerV1::installedKey.toString(),
                          "[{\"id\":\" a \",\"version\":\"1.0.0\",\"manifestUrl\":\"http://h/m\"}]");
        const QList<InstalledPluginV1> list = f.manager.listInstalled();
        QCOMPARE(list.size(), 1);
        QCOMPARE(list[0].id, "a");
        QVERIFY(list[0].enabled);
        QCOMPARE(list[0].installedAtMs, 0);
    }

    void auditSwitchesOffBlockedPlugins()
    {
        Fixture f;
        f.install(f.source.publish("com.example.a", "1.0.0"));
        f.install(f.source.publish("com.example.b", "2.0.0"));
        f.install(f.source.publish("com.example.c", "1.0.0"));
        // Another source whose blocked list does not exist, and one without a "plugins" folder.
        f.source.server.on("GET", "/other/plugins/com.example.d/1.0.0/manifest.json",
                           FakeResponse::json(200, jsonBytes(baseManifest("com.example.d", "1.0.0"))));
        f.source.server.on("GET", "/other/plugins/com.example.d/1.0.0/main.js", FakeResponse::text(200, "ok;"));
        f.install(f.source.server.url("/other/plugins/com.example.d/1.0.0/manifest.json").toString());
        f.source.server.on("GET", "/flat/manifest.json", FakeResponse::json(200, jsonBytes(baseManifest("com.example.e", "1.0.0"))));
        f.source.server.on("GET", "/flat/main.js", FakeResponse::text(200, "ok;"));
        f.install(f.source.server.url("/flat/manifest.json").toString());
        // Switched off by hand beforehand, to tell "blocked" from "switched off by this audit".
        f.manager.setEnabled("com.example.c", false);

        // All five ids are named, but the list holds for plugins of its own source. There it hits
        // a and c; b is installed as 2.0.0 while 1.0.0 is blocked. The plugins d and e come from
        // other places and stay enabled.
        f.source.setBlocked(R"({"blocked": {"com.example.a": "违规", "com.example.b": ["1.0.0"], "com.example.c": true,
                                            "com.example.d": true, "com.example.e": true}})");
        f.source.server.clearRequests();
        const int revision = f.manager.revision();
        const QList<BlockedInstalledPluginV1> results = await(f.manager.auditInstalledBlockedPlugins());

        // c is reported although it was already off, with false as its last field. The value true
        // in the list gives no reason, so its reason is absent.
        QCOMPARE(results, (QList<BlockedInstalledPluginV1>{{"com.example.a", QString("违规"), true},
                                                           {"com.example.c", std::nullopt, false}}));
        QCOMPARE(f.source.requestCount("/src/blocked.json"), 1);
        QCOMPARE(f.source.requestCount("/other/blocked.json"), 1);
        // One request per source and not per plugin: a, b and c share the first list, d causes the
        // second request and e none.
        QCOMPARE(f.source.server.requests().size(), 2);
        // The changes of one audit are saved together and raise the revision once.
        QCOMPARE(f.manager.revision(), revision + 1);
        QStringList enabled;
        for (const auto &p : f.manager.listInstalled())
            if (p.enabled)
                enabled.append(p.id);
        QCOMPARE(enabled, (QStringList{"com.example.b", "com.example.d", "com.example.e"}));

        // Already off: reported again, nothing written.
        const QList<BlockedInstalledPluginV1> again = await(f.manager.auditInstalledBlockedPlugins());
        QCOMPARE(again.size(), 2);
        QVERIFY(!again[0].wasEnabled);
        QCOMPARE(f.manager.revision(), revision + 1);
    }

    void auditIsLenientAboutBrokenLists_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        QTest::newRow("not found") << QByteArray("{}") << 404;
        // The body names the installed plugin on purpose: if the status were ignored, the plugin
        // would be switched off and the test would notice.
        QTest::newRow("server error") << QByteArray("[\"com.example.a\"]") << 500;
        QTest::newRow("bad JSON") << QByteArray("[\"com.example.a\"") << 200;
        QTest::newRow("unrecognised shape") << QByteArray("{\"foo\": 1}") << 200;
        // A number among the targets spoils the list. The plugin must not be switched off on the
        // strength of the id alone.
        QTest::newRow("wrong element type") << QByteArray("[{\"id\": \"com.example.a\", \"targets\": [1]}]") << 200;
    }
    void auditIsLenientAboutBrokenLists()
    {
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        Fixture f;
        f.install(f.source.publish("com.example.a", "1.0.0"));
        f.source.setBlocked(body, status);
        // The same faults make an install fail, but the audit carries on: no results, no switch
        // and no new revision.
        QVERIFY(await(f.manager.auditInstalledBlockedPlugins()).isEmpty());
        QVERIFY(f.manager.listInstalled()[0].enabled);
        QCOMPARE(f.manager.revision(), 1);
    }

    void emptyListAuditsWithoutRequests()
    {
        Fixture f;
        // Without installed plugins there is no source whose list could be fetched.
        QVERIFY(await(f.manager.auditInstalledBlockedPlugins()).isEmpty());
        QVERIFY(f.source.server.requests().isEmpty());
    }

    void concurrentInstallAndAuditKeepEachOthersChanges()
    {
        Fixture f;
        f.install(f.source.publish("com.example.a", "1.0.0"));
        f.install(f.source.publish("com.example.c", "1.0.0"));
        FakeResponse slowList = FakeResponse::json(200, R"(["com.example.a"])");
        // The audit and the install both read this list, so the delay keeps the two waiting at the
        // same time.
        slowList.delayMs = 300;
        f.source.server.on("GET", "/src/blocked.json", slowList);
        const QString urlB = f.source.publish("com.example.b", "1.0.0");

        std::optional<QList<BlockedInstalledPluginV1>> audit;
        std::optional<InstalledPluginV1> installed;
        // The lambdas need names: a coroutine lambda reaches its captures through the closure
        // object, which must live until the coroutine ends. Calling a temporary one would leave it
        // with dangling captures.
        auto runAudit = [&]() -> QCoro::Task<> { audit = co_await f.manager.auditInstalledBlockedPlugins(); };
        auto runInstall = [&]() -> QCoro::Task<> { installed = co_await f.manager.installFromManifestUrl(urlB); };
        // QCoro tasks start running when called, so both operations are under way before either is
        // finished. Their handles are kept until both results have arrived.
        auto a = runAudit();
        auto b = runInstall();
        // A switch made while the audit waits for its list.
        f.manager.setEnabled("com.example.c", false);
        QTRY_VERIFY(audit && installed);

        QHash<QString, bool> enabled;
        for (const auto &p : f.manager.listInstalled())
            enabled.insert(p.id, p.enabled);
        // Each change survives: a was switched off by the audit, b added by the install, c
        // switched off by hand. Saving a list read before the wait would undo at least one of
        // them, for instance by enabling c again.
        QCOMPARE(enabled, (QHash<QString, bool>{{"com.example.a", false}, {"com.example.b", true}, {"com.example.c", false}}));
    }
};

QTEST_GUILESS_MAIN(TestPluginManager)
#include "tst_plugin_manager.moc"
