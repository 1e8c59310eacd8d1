/*
 * Drives the update service end to end against local fake HTTP servers: looking up a release,
 * reading a version from it, comparing that with the installed package, downloading the installer
 * and starting it. A test registers canned answers on a server, builds a service whose API address
 * is that server, awaits the coroutine and checks both the result and what the server recorded.
 * Lookups run over plain HTTP or TLS, but downloads need a TLS server, so those tests first switch
 * on the acceptance of bad certificates. That switch and the TMPDIR variable are process-wide, so
 * a test that changes them has to put them back before the next one runs.
 */
#include "app/services/update/app_update_service.h"
#include "app/services/update/detached_installer_launcher.h"
#include "app/services/update/installer_launcher.h"
#include "core/errors.h"
#include "server_api/network/tavimo_http_client_factory.h"

#include "await.h"
#include "fake_http_server.h"
#include "gzipped.h"
#include "small_file_system.h"
#include "temp_app_dirs.h"
#include "update_fixtures.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <cerrno>

using namespace tavimo;
using namespace tavimo::test;

namespace {

// Scope guard around a process-wide setting. It has to be alive for the whole exchange with a TLS
// fake server, so the tests declare it ahead of the servers and the service; locals die in reverse
// order, which restores the setting last.
struct TrustTestCertificates
{
    // The member initializer runs before the constructor body, so this holds the value from before
    // the change. Putting back that value, not a plain false, keeps nested guards correct.
    bool before = TavimoHttpClientFactory::config().allowBadCertificates;
    TrustTestCertificates() { TavimoHttpClientFactory::setAllowBadCertificates(true); }
    ~TrustTestCertificates() { TavimoHttpClientFactory::setAllowBadCertificates(before); }
};

// The launcher is passed as a plain pointer and stays owned by the test, which declares it before
// the service so that it is destroyed after it. Null stands for a test that brings no launcher of
// its own.
AppUpdateService service(const FakeHttpServer &api, PackageInfo package = {"1.0.0", "1"},
                         InstallerLauncher *launcher = nullptr)
{
    return AppUpdateService(TavimoHttpClientFactory::createClient(), "owner", "repo", package, api.baseUrl(), launcher);
}

// Turns a failure into its message so that a test can compare text. A task that succeeds gives a
// marker no expected message equals, so a missing failure shows up as a mismatch. Exceptions not
// derived from std::exception pass through.
template<typename T>
QString failureOf(QCoro::Task<T> task)
{
    try {
        await(std::move(task));
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    }
    return QStringLiteral("<no failure>");
}

// Both paths contain the owner and repository names that service() passes; changing one side alone
// makes the fake servers miss the requests.
const QString tagPath = QStringLiteral("/repos/owner/repo/releases/tags/latest");
const QString latestPath = QStringLiteral("/repos/owner/repo/releases/latest");

} // namespace

// Qt Test runs each private slot as a test, once per row if a slot of the same name ending in
// _data exists. A failed QCOMPARE or QVERIFY returns from the slot at once, so cleanup that has to
// happen belongs in destructors or ahead of the checks.
class TestUpdateService : public QObject
{
    Q_OBJECT
private slots:
    void releaseLookup_data()
    {
        QTest::addColumn<int>("tagStatus");
        QTest::addColumn<int>("latestStatus");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("requests");
        QTest::addColumn<QString>("outcome"); // the version read, or the failure
        // The notes hold no version line, so the expected 2.0.0+7 can come from the release name
        // alone.
        const QByteArray good = releaseJson("Tavimo (2.0.0+7)", "notes", "https://x/rel", {});
        QTest::newRow("rolling tag wins") << 200 << 200 << good << 1 << "2.0.0+7";
        QTest::newRow("no tag: newest release") << 404 << 200 << good << 2 << "2.0.0+7";
        // The second path would answer 200 here, so a wrong fallback would show twice: as a
        // version in place of the error and as two requests in place of one. Only a 404 on the tag
        // leads on to the newest release.
        QTest::newRow("other status: no second request") << 500 << 200 << good << 1
                                                         << "GitHub API failed: HTTP 500 Internal Server Error";
        QTest::newRow("fallback fails") << 404 << 403 << good << 2 << "GitHub API failed: HTTP 403 Forbidden";
        QTest::newRow("not an object") << 200 << 200 << QByteArray("[]") << 1 << "Invalid GitHub API response.";
        QTest::newRow("not JSON") << 200 << 200 << QByteArray("<html>") << 1 << "Invalid GitHub API response.";
        QTest::newRow("notes of another type") << 200 << 200 << QByteArray("{\"body\":5}") << 1
                                               << "Invalid GitHub API response: \"body\" is not text";
        QTest::newRow("assets of another type") << 200 << 200 << QByteArray("{\"assets\":{}}") << 1
                                                << "Invalid GitHub API response: \"assets\" is not a list";
    }
    void releaseLookup()
    {
        QFETCH(int, tagStatus);
        QFETCH(int, latestStatus);
        QFETCH(QByteArray, body);
        QFETCH(int, requests);
        QFETCH(QString, outcome);
        FakeHttpServer api;
        // An error status gets an empty object, which is valid JSON, so the expected failure has
        // to come from the status and not from the parse.
        api.on("GET", tagPath, FakeResponse::json(tagStatus, tagStatus == 200 ? body : QByteArray("{}")));
        api.on("GET", latestPath, FakeResponse::json(latestStatus, latestStatus == 200 ? body : QByteArray("{}")));
        AppUpdateService s = service(api);
        QString result;
        try {
            // A release without a readable version is not a failure, so it gets a marker of its
            // own, apart from the error texts.
            result = await(s.fetchLatestRelease()).versionFull.value_or("<none>");
        } catch (const std::exception &e) {
            result = QString::fromUtf8(e.what());
        }
        QCOMPARE(result, outcome);
        QCOMPARE(api.requests().size(), requests);
        const RecordedRequest &first = api.requests().first();
        QCOMPARE(first.path, tagPath);
        QCOMPARE(first.header("accept"), "application/vnd.github+json");
        QCOMPARE(first.header("user-agent"), TavimoHttpClientFactory::userAgent().toUtf8());
    }

    // However long the answer or whatever it inflates to, the check holds no more than its cap
    // and stops reading there; a body in a coding the client did not ask for is named as such.
    void releaseAnswersAreBounded_data()
    {
        const QString tooLarge = u"Response body exceeds %1 bytes"_qs.arg(AppUpdateService::maxReleaseBytes);
        QTest::addColumn<QByteArray>("coding");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("endless");
        QTest::addColumn<QString>("error");
        QTest::newRow("an endless answer") << QByteArray() << QByteArray("{\"body\":\"") + QByteArray(64 * 1024, 'v')
                                           << true << tooLarge;
        QTest::newRow("an endless gzip stream") << QByteArray("gzip") << gzipped(QByteArray(1024 * 1024, ' ')) << true
                                                << tooLarge;
        // Deflate shrinks 64 MiB of zeros to roughly a thousandth of that, so the bytes on the
        // wire stay few. The row passes only if the cap counts inflated bytes.
        QTest::newRow("a gzip bomb") << QByteArray("gzip") << gzipped(QByteArray(64 * 1024 * 1024, '\0')) << false
                                     << tooLarge;
        QTest::newRow("brotli") << QByteArray("br") << QByteArray("\x1b\x03\x00\xf8\x25\x00\xa2") << false
                                << u"The server sent the body in an encoding that was not asked for: br"_qs;
    }
    void releaseAnswersAreBounded()
    {
        QFETCH(QByteArray, coding);
        QFETCH(QByteArray, body);
        QFETCH(bool, endless);
        QFETCH(QString, error);
        FakeHttpServer api;
        FakeResponse answer = FakeResponse::json(200, body);
        // An absent header and an empty one are different answers, so the plain row sends none.
        if (!coding.isEmpty())
            answer.headers.append({QByteArray("Content-Encoding"), coding});
        answer.endless = endless;
        api.on("GET", tagPath, answer);
        AppUpdateService s = service(api);
        QCOMPARE(failureOf(s.fetchLatestRelease()), error);
        // A finite answer ends by itself, so there is no cut to observe on the server's side.
        if (!endless)
            return;
        // The server notices the dropped connection some time after the client has reported its
        // error, hence the polling. Waiting for the close also means that the byte count read next
        // no longer grows.
        QTRY_COMPARE(api.closedConnectionCount(), 1);
        // The cap, the reader's buffer and what the socket buffers of both ends hold.
        QVERIFY2(api.endlessBytesSent() <= AppUpdateService::maxReleaseBytes + 32 * 1024 * 1024,
                 qPrintable(QString::number(api.endlessBytesSent())));
    }

    // Entries that cannot be used are dropped without failing the release: the number 5 is no
    // object, the second asset has a blank name and a.zip has an empty address. The two that
    // remain keep the order of the answer.
    void releaseFields()
    {
        FakeHttpServer api;
        api.on("GET", tagPath,
               FakeResponse::json(200, releaseJson("n", "- Version: 1.2.3+4", "https://host/rel",
                                                   {asset("b.exe", "https://h/b"), QJsonValue(5), asset(" ", "https://h/x"),
                                                    asset("a.zip", ""), asset("a.msi", "https://h/a")})));
        AppUpdateService s = service(api);
        const GitHubReleaseInfo release = await(s.fetchLatestRelease());
        QCOMPARE(release.htmlUrl, u"https://host/rel");
        QCOMPARE(release.body, u"- Version: 1.2.3+4");
        QCOMPARE(release.assets, (QList<GitHubReleaseAsset>{{"b.exe", "https://h/b"}, {"a.msi", "https://h/a"}}));
    }

    void extractVersionFull_data()
    {
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("expected");
        // The notes win over the name: 9.9.9+9 is a well-formed candidate and is passed over.
        QTest::newRow("notes line") << "Changes\n- Version: 1.2.3+45\nmore" << "(9.9.9+9)" << "1.2.3+45";
        // Blanks around the word and the version are accepted, and so is the carriage return that
        // a CRLF line leaves at its end.
        QTest::newRow("lower-case word, blanks") << "-  version:   2.0+1  \r\n" << "" << "2.0+1";
        // The version has to be the last thing on its line. With " beta" behind it the line does
        // not count, and the name supplies 1.0.0+2.
        QTest::newRow("text after the version") << "- Version: 1.2.3+4 beta" << "Tavimo (1.0.0+2)" << "1.0.0+2";
        QTest::newRow("name without build") << "" << "Tavimo (1.0.0)" << "<none>";
        // A build number alone is not enough: the same kind of version is read from a name when it
        // stands in parentheses, and not here.
        QTest::newRow("name with a capital letter pattern") << "" << "v1.0.0+3" << "<none>";
        QTest::newRow("nothing") << "just notes" << "" << "<none>";
    }
    void extractVersionFull()
    {
        QFETCH(QString, body);
        QFETCH(QString, name);
        QFETCH(QString, expected);
        QCOMPARE(AppUpdateService::extractVersionFull(body, name).value_or("<none>"), expected);
    }

    void versions_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<int>("order"); // sign of a compared to b; 9: a does not parse
        QTest::newRow("1.10.0 after 1.9.9") << "1.10.0" << "1.9.9" << 1;
        // Shorter versions are filled up with zeros, so 1.2 and 1.2.0 are equal when their builds
        // are.
        QTest::newRow("missing part is 0") << "1.2+5" << "1.2.0+5" << 0;
        QTest::newRow("build decides last") << "1.2.0+3" << "1.2+2" << 1;
        QTest::newRow("no build is 0") << "v1.2" << "1.2+0" << 0;
        // A lower-case v in front is accepted, as the row above shows; the capital one makes the
        // whole text unreadable.
        QTest::newRow("capital V") << "V1.2" << "1.2" << 9;
        QTest::newRow("letter in a part") << "1.2a" << "1.2" << 9;
        QTest::newRow("blank") << "  " << "1" << 9;
        // The first part has twenty digits and exceeds even an unsigned 64-bit number. It becomes
        // 0 instead of making the parse fail, so the text compares equal to 0.1.
        QTest::newRow("huge part counts as 0") << "99999999999999999999.1" << "0.1" << 0;
    }
    void versions()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(int, order);
        const auto va = AppVersionFull::tryParse(a);
        if (order == 9) {
            QVERIFY(!va);
            return;
        }
        QVERIFY(va);
        // The exact values 1 and 0 are compared, not just the sign. The right-hand text is
        // dereferenced unchecked, so each row with an order other than 9 needs a second version
        // that parses.
        QCOMPARE(va->compareTo(*AppVersionFull::tryParse(b)), order);
    }

    // The release on offer is 1.10.0+1. Version 1.9.9 is older because 9 is less than 10 as a
    // number, and its higher build 5 does not change that. Blanks around the installed version are
    // ignored, and an installed version that is empty or cannot be parsed never yields an update.
    void checkComparesWithTheInstalledVersion_data()
    {
        QTest::addColumn<QString>("installed");
        QTest::addColumn<QString>("build");
        QTest::addColumn<bool>("hasUpdate");
        QTest::newRow("older") << "1.9.9" << "5" << true;
        QTest::newRow("same") << " 1.10.0 " << "1" << false;
        QTest::newRow("empty") << "" << "7" << false;
        QTest::newRow("unparseable") << "dev" << "" << false;
    }
    void checkComparesWithTheInstalledVersion()
    {
        QFETCH(QString, installed);
        QFETCH(QString, build);
        QFETCH(bool, hasUpdate);
        FakeHttpServer api;
        api.on("GET", tagPath, FakeResponse::json(200, releaseJson("Tavimo (1.10.0+1)", "", "", {})));
        AppUpdateService s = service(api, {installed, build});
        const AppUpdateCheckResult result = await(s.checkForUpdate());
        QCOMPARE(result.hasUpdate(), hasUpdate);
        QCOMPARE(result.currentVersion, AppUpdateService::packageVersionFull({installed, build}));
    }

    // The installed package as the build stamped it carries its build number, so a release of
    // the very same version and build is no update.
    void installedPackageIsNotOffered()
    {
        const PackageInfo installed = PackageInfo::current();
        QVERIFY(!installed.buildNumber.isEmpty());
        // Joined by hand rather than with packageVersionFull(), so the comparison below also
        // checks the format that the service builds.
        const QString full = installed.version + u'+' + installed.buildNumber;
        FakeHttpServer api;
        api.on("GET", tagPath, FakeResponse::json(200, releaseJson(u"Tavimo (" + full + u")", "", "", {})));
        AppUpdateService s(TavimoHttpClientFactory::createClient(), "owner", "repo", PackageInfo::current(),
                           api.baseUrl());
        const AppUpdateCheckResult result = await(s.checkForUpdate());
        QCOMPARE(result.currentVersion, full);
        QCOMPARE(result.latestVersion, std::optional<QString>(full));
        QVERIFY(!result.hasUpdate());
    }

    // Candidates are the .exe files, whatever the case of the extension, with the highest score
    // first. Assets of equal score keep their order in the release, as other.exe and plain.exe do
    // at 0.
    void installerChoice()
    {
        const QList<GitHubReleaseAsset> assets = {{"notes.txt", "u"}, {"other.exe", "u1"}, {"Tavimo-x64.EXE", "u2"},
                                                  {"tavimo-windows-setup-x86_64-x64.exe", "u3"}, {"setup.exe", "u4"},
                                                  {"plain.exe", "u5"}};
        QStringList names;
        for (const auto &a : AppUpdateService::candidateAssetsForPlatform(assets))
            names << a.name + u'=' + QString::number(AppUpdateService::windowsAssetScore(a));
        QCOMPARE(names, (QStringList{"tavimo-windows-setup-x86_64-x64.exe=45", "setup.exe=20", "Tavimo-x64.EXE=15",
                                     "other.exe=0", "plain.exe=0"}));
        QVERIFY(AppUpdateService::candidateAssetsForPlatform({{"a.zip", "u"}}).isEmpty());
        // Characters that file names may not hold become underscores, and a run of them becomes a
        // single one: the six between c and d give one. The number passed in goes in front, which
        // keeps downloads of the same asset apart.
        QCOMPARE(AppUpdateService::downloadFileName(u"a:b/c*?\"<>|d\\e.exe", 42), u"42-a_b_c_d_e.exe");
    }

    void download_data()
    {
        QTest::addColumn<bool>("withLength");
        QTest::newRow("length given") << true;
        QTest::newRow("no length") << false;
    }
    void download()
    {
        QFETCH(bool, withLength);
        TempAppDirs dirs;
        TrustTestCertificates trust;
        FakeHttpServer files(/*tls=*/true);
        // 300 KiB in pieces of 64 KiB makes five pieces, the last of 44 KiB. The pause between
        // them lets progress be reported more than once, which the check on the number of reports
        // relies on.
        const QByteArray body(300 * 1024, 'i');
        FakeResponse r{200, {}, {{"Content-Type", "application/octet-stream"}}, body};
        r.chunkSize = 64 * 1024;
        r.chunkIntervalMs = 5;
        // Chunked transfer carries no Content-Length, so the client cannot know the total and
        // reports -1.
        r.chunkedEncoding = !withLength;
        files.on("GET", "/setup.exe", r);
        AppUpdateService s = service(files);
        QList<std::pair<qint64, qint64>> reports;
        const QString path = await(s.downloadAssetToTemp(
            {"tavimo: setup.exe", files.url("/setup.exe").toString()},
            [&reports](qint64 received, qint64 total) { reports.append({received, total}); }));

        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), body);
        // The colon of the asset name is replaced while the blank stays. What stands before the
        // dash varies, so only the end is compared.
        QVERIFY(QFileInfo(path).fileName().endsWith(u"-tavimo_ setup.exe"));
        QVERIFY(QFileInfo(path).absolutePath().startsWith(dirs.tmp()));
        // In Qt's permission flags 0x0070 is the group and 0x0007 everyone else. The directory
        // must give neither any access, so that no other account can swap the installer before it
        // is started.
        QCOMPARE(QFileInfo(QFileInfo(path).absolutePath()).permissions() & 0x0077, QFile::Permissions());
        QVERIFY(reports.size() >= 2);
        QCOMPARE(reports.last().first, body.size());
        for (const auto &[received, total] : reports)
            QCOMPARE(total, withLength ? body.size() : -1);
        QCOMPARE(files.requests().first().header("user-agent"), TavimoHttpClientFactory::userAgent().toUtf8());
        // A successful download leaves its directory in place for the installer, so removing it
        // falls to the caller.
        QDir(QFileInfo(path).absolutePath()).removeRecursively();
    }

    // The release lookup and the download follow a redirect to another origin and read the final
    // answer there (its status, its body); that origin gets the user agent and nothing else of ours.
    void redirectsToAnotherOrigin()
    {
        TempAppDirs dirs;
        TrustTestCertificates trust;
        FakeHttpServer first(/*tls=*/true);
        FakeHttpServer second(/*tls=*/true);
        const QByteArray good = releaseJson("Tavimo (2.0.0+7)", "notes", "https://x/rel", {});
        // The second server listens on another port, and a different port already makes a
        // different origin.
        first.on("GET", tagPath, FakeResponse{302, {}, {{"Location", second.url(tagPath).toEncoded()}}, {}});
        second.on("GET", tagPath, FakeResponse::json(200, good));
        const QByteArray body(200 * 1024, 'i');
        first.on("GET", "/setup.exe", FakeResponse{302, {}, {{"Location", second.url("/cdn/setup.exe").toEncoded()}}, {}});
        second.on("GET", "/cdn/setup.exe", FakeResponse{200, {}, {{"Content-Type", "application/octet-stream"}}, body});

        AppUpdateService s = service(first);
        QCOMPARE(await(s.fetchLatestRelease()).versionFull, std::optional<QString>("2.0.0+7"));
        const QString path = await(
            s.downloadAssetToTemp({"tavimo: setup.exe", first.url("/setup.exe").toString()}, [](qint64, qint64) {}));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), body);
        QDir(QFileInfo(path).absolutePath()).removeRecursively();

        // One request for the lookup and one for the download, which shows that both followed
        // their redirect exactly once.
        QCOMPARE(second.requests().size(), 2);
        for (const RecordedRequest &r : second.requests()) {
            QCOMPARE(r.header("user-agent"), TavimoHttpClientFactory::userAgent().toUtf8());
            for (const char *name : {"authorization", "cookie", "x-emby-token", "x-plex-token"})
                QVERIFY2(r.header(name).isEmpty(), name);
        }
    }

    void downloadFailures()
    {
        TempAppDirs dirs;
        TrustTestCertificates trust;
        FakeHttpServer files(/*tls=*/true);
        files.on("GET", "/gone.exe", FakeResponse::text(404, "no"));
        AppUpdateService s = service(files);
        QCOMPARE(failureOf(s.downloadAssetToTemp({"gone.exe", files.url("/gone.exe").toString()}, {})),
                 u"Download failed: HTTP 404");
        // Uses plain HTTP. The address has to be refused before anything is sent, which the empty
        // request list below proves.
        FakeHttpServer plain;
        QVERIFY(failureOf(s.downloadAssetToTemp({"a.exe", plain.url("/a.exe").toString()}, {}))
                    .startsWith(u"Download refused: the installer address is not HTTPS"));
        QVERIFY(plain.requests().isEmpty());
        // Nothing is left behind.
        QCOMPARE(QDir(dirs.tmp()).entryList(QDir::Dirs | QDir::NoDotAndDotDot), QStringList());
    }

    // A download that did not reach the disk whole is a failure, never a path to a cut installer;
    // a small one sits whole in the file's buffer until the file is closed.
    void downloadOnAFullDiskFails_data()
    {
        QTest::addColumn<int>("bytes");
        QTest::newRow("within the file's buffer") << 1000;
        QTest::newRow("larger than the disk") << 700 * 1024;
    }
    void downloadOnAFullDiskFails()
    {
        QFETCH(int, bytes);
        TempAppDirs dirs;
        SmallFileSystem fs;
        REQUIRE_SMALL_FILE_SYSTEM(fs);
        QVERIFY(fs.fill());
        // Sends the download to the full file system; the directory for temporary files is taken
        // from this variable on Unix.
        qputenv("TMPDIR", QFile::encodeName(fs.path()));
        TrustTestCertificates trust;
        FakeHttpServer files(/*tls=*/true);
        files.on("GET", "/setup.exe",
                 FakeResponse{200, {}, {{"Content-Type", "application/octet-stream"}}, QByteArray(bytes, 'i')});
        AppUpdateService s = service(files);
        const QString failure = failureOf(s.downloadAssetToTemp({"setup.exe", files.url("/setup.exe").toString()}, {}));
        // Put back before the first check, because a failing check leaves the slot and later tests
        // would then write to a file system that no longer exists. failureOf() catches the
        // expected exception, so this line is reached.
        qputenv("TMPDIR", QFile::encodeName(dirs.tmp()));
        // Both sizes must give the same message, whether the disk refuses a write during the
        // transfer or the flush at the end.
        QCOMPARE(failure, u"Cannot write the installer: " + qt_error_string(ENOSPC));
        QCOMPARE(QDir(fs.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot), QStringList());
    }

    void installerStartsWithAnArgumentList()
    {
        TempAppDirs dirs;
        TrustTestCertificates trust;
        FakeHttpServer files(/*tls=*/true);
        files.on("GET", "/setup.exe", FakeResponse::text(200, installerStandIn()));
        QStringList checked;
        // Captured by reference, so flipping it later changes the verdict of the launcher that
        // already exists.
        bool accept = false;
        DetachedInstallerLauncher launcher([&](const QString &path) {
            checked << path;
            if (!accept)
                throw AppError(QStringLiteral("The installer's signature was not verified"));
        });
        AppUpdateService s = service(files, {"1", ""}, &launcher);
        // A quote and blanks in the name would break a command line built for a shell.
        const QString path = await(s.downloadAssetToTemp({"it's a setup.exe", files.url("/setup.exe").toString()}, {}));

        QCOMPARE(failureOf(s.startWindowsInstaller(path)), u"The installer's signature was not verified");
        // The installer would run as a detached process and write its file a little later; without
        // this pause the next check could pass before a wrongly started one had written anything.
        QTest::qWait(200);
        QVERIFY(!QFile::exists(path + u".args"));

        accept = true;
        await(s.startWindowsInstaller(path));
        // Two entries show that the check runs again for each start and that a verdict is not
        // remembered.
        QCOMPARE(checked, (QStringList{path, path}));
        // Gives an empty text while the file does not exist yet, so that the comparison below can
        // poll it until the detached script has written it.
        auto recorded = [&path] {
            QFile args(path + u".args");
            return args.open(QIODevice::ReadOnly) ? QString::fromUtf8(args.readAll()) : QString();
        };
        QTRY_COMPARE(recorded(), u"/VERYSILENT\n/SUPPRESSMSGBOXES\n/NORESTART\n");
    }

    // Expects to run where installers cannot be started. With no launcher given, the start has to
    // throw the dedicated error type, and the service has to say so beforehand through
    // canStartInstallers() and a reason meant for the user.
    void thisPlatformCannotStartInstallers()
    {
        FakeHttpServer api;
        AppUpdateService s = service(api);
        QVERIFY_THROWS_EXCEPTION(InstallerUnsupportedError, await(s.startWindowsInstaller("/tmp/x.exe")));
        QVERIFY(!s.canStartInstallers());
        QVERIFY(s.unsupportedReason().contains(u"此平台无法启动安装程序"));
    }
};

// Supplies a main() with a QCoreApplication, enough for the event loop that the sockets need and
// without a display. The .moc include after it is required because a class with Q_OBJECT is
// defined in a source file.
QTEST_GUILESS_MAIN(TestUpdateService)
#include "tst_update_service.moc"
