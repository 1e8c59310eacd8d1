/*
 * Tests how the content of a STRM file is read and turned into targets, with the content coming
 * from a supplied stream, a local file or a fake HTTP server. A result holds either target
 * addresses or an error text, together with a hint whether the player should try the source
 * directly. Local results are remembered by source text in a static cache, which is cleared before
 * each test. Several tests rewrite a file between two calls to tell a remembered answer from a
 * fresh one.
 */
#include "streams/strm/strm_resolver.h"
#include "await.h"
#include "fake_http_server.h"
#include "test_clip.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace tavimo;
using namespace tavimo::test;

namespace {

// Truncates, because some tests write the same path again and old bytes must not remain behind
// shorter content. The file is closed on return, so the next call sees the new content.
void writeFile(const QString &path, const QByteArray &content)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(content);
}

// Builds a stream that hands out one chunk per call and then ends with nullopt, or throws if
// failAtEnd is set. It can be read through once.
ByteChunkStream streamOf(QList<QByteArray> chunks, bool failAtEnd = false)
{
    // Shared ownership keeps one reading position for all copies of the callable, and lets the
    // lambda change the list without being mutable.
    auto remaining = std::make_shared<QList<QByteArray>>(std::move(chunks));
    // The captures live in the callable and not in the coroutine, so the callable has to outlive a
    // task it returned.
    return [remaining, failAtEnd]() -> QCoro::Task<std::optional<QByteArray>> {
        // The failure comes after the last chunk, so the reader has already received data when the
        // exception arrives. The check also guards takeFirst(), which needs a non-empty list.
        if (remaining->isEmpty()) {
            if (failAtEnd)
                throw std::runtime_error("stream failed");
            co_return std::nullopt;
        }
        co_return remaining->takeFirst();
    };
}

QStringList urlsOf(const StrmResolution &r)
{
    QStringList out;
    for (const StrmTarget &t : r.targets())
        out.append(t.url());
    return out;
}

// An empty stream leaves the resolver to read the source by itself; a given one supplies the
// content instead.
StrmResolution resolve(const QString &source, const StreamHeaders &headers = {}, ByteChunkStream stream = {})
{
    return test::await(StrmResolver::resolve(source, headers, std::move(stream)));
}

} // namespace

class TestStrmResolver : public QObject
{
    Q_OBJECT
private slots:
    // Also keeps the test of the cache bound independent of entries left by earlier tests.
    void init() { StrmResolver::clearCache(); }

    void recognisesStrmInputs_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("fileName");
        QTest::addColumn<bool>("pathOrUrl");
        QTest::newRow("blanks and capitals") << "  Movie.STRM  " << true << true;
        // As a file name the text ends in "?token=1" and is no STRM; as an address its path ends
        // in .strm. The next row is the reverse case.
        QTest::newRow("url with query") << "https://h.test/dir/a.strm?token=1" << false << true;
        QTest::newRow("name only in the query") << "https://h.test/play?file=a.strm" << true << false;
        QTest::newRow("windows path") << "C:\\Media\\a.strm" << true << true;
        QTest::newRow("plain video") << "/media/a.mkv" << false << false;
        QTest::newRow("blank") << "  " << false << false;
    }
    void recognisesStrmInputs()
    {
        QFETCH(QString, text);
        QFETCH(bool, fileName);
        QFETCH(bool, pathOrUrl);
        QCOMPARE(StrmResolver::looksLikeStrmFileName(text), fileName);
        QCOMPARE(StrmResolver::looksLikeStrmPathOrUrl(text), pathOrUrl);
    }

    // Relative targets are resolved against where the STRM file lives.
    void resolvesTargetsAgainstTheSource_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("expected");
        const QString win = QStringLiteral("C:\\Media\\Show\\a.strm");
        QTest::newRow("win sibling") << win << "b.mkv" << "C:\\Media\\Show\\b.mkv";
        // The ".." removes Show from C:\Media\Show, and the slashes of the target become
        // backslashes in the result.
        QTest::newRow("win parent") << win << "../Other/c.mkv" << "C:\\Media\\Other\\c.mkv";
        QTest::newRow("win other drive") << win << "D:\\x.mkv" << "D:\\x.mkv";
        QTest::newRow("win file uri") << win << "file:///D:/x.mkv" << "D:\\x.mkv";
        QTest::newRow("win url") << win << "http://h.test/v.mkv" << "http://h.test/v.mkv";
        // Backslashes in a relative target are not taken as separators, so the target comes back
        // unchanged, unlike the row with slashes above.
        QTest::newRow("win backslash relative") << win << "..\\Other\\c.mkv" << "..\\Other\\c.mkv";
        QTest::newRow("unc sibling") << "\\\\nas\\share\\a.strm" << "b.mkv" << "\\\\nas\\share\\b.mkv";
        QTest::newRow("url sibling") << "https://h.test/dir/a.strm" << "b.mkv" << "https://h.test/dir/b.mkv";
        // A leading slash replaces the whole path but keeps scheme and host, so "dir" disappears.
        QTest::newRow("url root") << "https://h.test/dir/a.strm" << "/b.mkv" << "https://h.test/b.mkv";
        QTest::newRow("posix sibling") << "/media/show/a.strm" << "sub/b.mkv" << "/media/show/sub/b.mkv";
        // A local path must not go through URL parsing: "#" would start a fragment and cut the
        // name after "Ep ".
        QTest::newRow("posix name with URL characters")
            << "/media/show/a.strm" << "Ep #1 100%.mkv" << "/media/show/Ep #1 100%.mkv";
        // On a local path, %20 is three ordinary characters of the name and is not decoded.
        QTest::newRow("posix escape stays as written") << "/media/show/a.strm" << "a%20b.mkv" << "/media/show/a%20b.mkv";
        QTest::newRow("posix question mark") << "/media/show/a.strm" << "b?.mkv" << "/media/show/b?.mkv";
        QTest::newRow("posix parent") << "/media/show/a.strm" << "../other/c#2.mkv" << "/media/other/c#2.mkv";
        QTest::newRow("posix absolute target") << "/media/show/a.strm" << "/srv/x #1.mkv" << "/srv/x #1.mkv";
        QTest::newRow("relative source") << "show/a.strm" << "b #1.mkv" << "show/b #1.mkv";
        QTest::newRow("posix file uri target") << "/media/show/a.strm" << "file:///srv/x.mkv" << "/srv/x.mkv";
        // The result keeps the form of the source: a file URI gives a file URI, whereas a file URI
        // target in the row above becomes a plain path.
        QTest::newRow("file uri source") << "file:///media/show/a.strm" << "b.mkv" << "file:///media/show/b.mkv";
    }
    // The content comes from the stream, so none of the source paths has to exist and Windows
    // paths can be tested on any platform.
    void resolvesTargetsAgainstTheSource()
    {
        QFETCH(QString, source);
        QFETCH(QString, target);
        QFETCH(QString, expected);
        const StrmResolution r = resolve(source, {}, streamOf({target.toUtf8()}));
        QCOMPARE(urlsOf(r), QStringList{expected});
    }

    void readingFailures_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<bool>("failingStream");
        QTest::addColumn<QString>("error");
        QTest::newRow("empty source") << "" << false << "STRM 源为空";
        QTest::newRow("missing file") << "/nonexistent/a.strm" << false << "无法读取 STRM 内容";
        // A content URI gets its own message because it can be read through a supplied stream
        // only. The next row expects the same text when that stream fails.
        QTest::newRow("content uri without stream") << "content://media/1" << false << "无法读取 STRM：content:// URI 需要 readStream";
        QTest::newRow("content uri, stream fails") << "content://media/1" << true << "无法读取 STRM：content:// URI 需要 readStream";
        QTest::newRow("stream fails") << "/media/a.strm" << true << "无法读取 STRM 内容";
    }
    void readingFailures()
    {
        QFETCH(QString, source);
        QFETCH(bool, failingStream);
        QFETCH(QString, error);
        const StrmResolution r = resolve(source, {}, failingStream ? streamOf({"http://a.test/1"}, true) : ByteChunkStream());
        QVERIFY(!r.isSuccess());
        QCOMPARE(r.error(), std::optional(error));
        // None of these sources is a network address, and none of the failures suggests direct
        // playing, in contrast to the remote failures tested further down.
        QVERIFY(!r.suggestDirectPlayFallback());
    }

    // Writes 21 links, of which the last one goes beyond the limit of 20.
    void localFilesTakeAtMostTwentyTargetsAndAreRemembered()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("a.strm");
        QByteArray lines;
        for (int i = 1; i <= 21; ++i)
            lines += "http://a.test/" + QByteArray::number(i) + "\n";
        writeFile(path, lines);
        QCOMPARE(resolve(path).targets().size(), 20);

        // The file changed, but the remembered targets answer.
        writeFile(path, "http://changed.test/v.mkv\n");
        // Reading the file again would give 1 target, so 20 shows that the answer came from
        // memory.
        QCOMPARE(resolve(path).targets().size(), 20);
        // The same file named by a file URI is another key.
        QCOMPARE(urlsOf(resolve(QUrl::fromLocalFile(path).toString())), QStringList{"http://changed.test/v.mkv"});
    }

    // The loop runs from 0 to 128 and so resolves 129 files, one more than are remembered. The
    // entry for file 0 has to give way while the one for file 128 stays.
    void rememberedResolutionsAreBounded()
    {
        QTemporaryDir dir;
        for (int i = 0; i <= 128; ++i) {
            const QString path = dir.filePath(QString::number(i) + u".strm");
            writeFile(path, "http://a.test/" + QByteArray::number(i));
            QVERIFY(resolve(path).isSuccess());
        }
        // Both files are changed afterwards: an old address then means a remembered answer, a new
        // one means the file was read again.
        writeFile(dir.filePath("0.strm"), "http://new.test/0");
        writeFile(dir.filePath("128.strm"), "http://new.test/128");
        QCOMPARE(urlsOf(resolve(dir.filePath("128.strm"))), QStringList{"http://a.test/128"});
        QCOMPARE(urlsOf(resolve(dir.filePath("0.strm"))), QStringList{"http://new.test/0"});
    }

    void streamsAreReadAsGivenAndNotRemembered()
    {
        // The line is split across two chunks and must be joined before parsing. With an empty
        // source there is nothing to resolve against, so the relative target stays as written.
        const StrmResolution first = resolve(QString(), {}, streamOf({"relative/", "a.mkv\n"}));
        QCOMPARE(urlsOf(first), QStringList{"relative/a.mkv"});
        // Uses the same empty source again; if stream results were remembered, "relative/a.mkv"
        // would come back.
        const StrmResolution second = resolve(QString(), {}, streamOf({"other.mkv"}));
        QCOMPARE(urlsOf(second), QStringList{"other.mkv"});
    }

    // A comment line longer than the reading cap: no target, and the cut suggests playing directly.
    void truncationDecidesTheFallbackOfLocalFiles_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<bool>("fallback");
        QTest::newRow("70,000 bytes") << 70000 << true;
        // Content that just fills the cap is complete and not cut, so there is no reason to
        // suggest direct playing.
        QTest::newRow("exactly 65,536 bytes") << 65536 << false;
    }
    void truncationDecidesTheFallbackOfLocalFiles()
    {
        QFETCH(int, size);
        QFETCH(bool, fallback);
        QTemporaryDir dir;
        const QString path = dir.filePath("big.strm");
        // One "#" plus size - 1 fill bytes gives exactly size bytes: 1 + 65,535 = 65,536 in the
        // second row.
        writeFile(path, '#' + QByteArray(size - 1, 'x'));
        const StrmResolution r = resolve(path);
        // Both rows fail with the same text, so the hint is the only thing that tells a cut file
        // from a complete one.
        QCOMPARE(r.error(), std::optional(QStringLiteral("STRM 内容中未找到可播放链接")));
        QCOMPARE(r.suggestDirectPlayFallback(), fallback);
    }

    // A video named .strm is binary: it names no link, and past the reading cap the player is
    // told to open the file itself.
    void binaryFilesHoldNoLink_data()
    {
        QTest::addColumn<bool>("realClip");
        QTest::newRow("a real clip") << true;
        QTest::newRow("every line holding a NUL") << false;
    }
    void binaryFilesHoldNoLink()
    {
        QFETCH(bool, realClip);
        QTemporaryDir dir;
        const QString path = dir.filePath("movie.strm");
        QByteArray content;
        if (realClip) {
            QFile clip(makeTestClip({.seconds = 6}));
            QVERIFY(clip.open(QIODevice::ReadOnly));
            content = clip.readAll();
        } else {
            // Adds lines until at least 70,000 bytes are reached. Every line begins like a usable
            // link, so a parser that ignored the NUL would return targets.
            for (int i = 0; content.size() < 70000; ++i)
                content += "http://h.test/" + QByteArray::number(i) + QByteArray(1, '\0') + "\xff.mkv\n";
        }
        // Guards the test's own premise: a file within the cap would not be cut, and the hint
        // checked below would be false.
        QVERIFY(content.size() > 65536);
        writeFile(path, content);
        const StrmResolution r = resolve(path);
        QCOMPARE(urlsOf(r), QStringList());
        QCOMPARE(r.error(), std::optional(QStringLiteral("STRM 内容中未找到可播放链接")));
        QVERIFY(r.suggestDirectPlayFallback());
    }

    void remoteFailuresSuggestPlayingDirectly_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("error");
        QTest::newRow("404") << 404 << QByteArray("missing") << "无法读取 STRM 内容";
        QTest::newRow("no target line") << 200 << QByteArray("# nothing\n") << "STRM 内容中未找到可播放链接";
        // The lines are well-formed targets, but a remote file may not name local ones. The error
        // therefore says that resolving failed, not that no link was found.
        QTest::newRow("only local targets") << 200 << QByteArray("file:///etc/passwd\nC:\\x.mkv\n") << "STRM 链接解析失败";
    }
    // In contrast to local files, a short and complete remote answer without usable targets is
    // enough for the hint.
    void remoteFailuresSuggestPlayingDirectly()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, error);
        FakeHttpServer server;
        server.on("GET", "/a.strm", FakeResponse::text(status, body));
        const StrmResolution r = resolve(server.url("/a.strm").toString(), {{"User-Agent", "UA"}});
        QCOMPARE(r.error(), std::optional(error));
        QVERIFY(r.suggestDirectPlayFallback());
        QCOMPARE(server.requests().first().header("User-Agent"), QByteArray("UA"));
        // The User-Agent comes from the caller, while the Accept value is added by the resolver.
        QCOMPARE(server.requests().first().header("Accept"), QByteArray("text/plain, */*"));
    }

    // Text from the network names network streams only; a local STRM file may name local files.
    void onlyLocalStrmFilesNameLocalFiles()
    {
        FakeHttpServer server;
        const QByteArray lines = "file:///etc/passwd\nC:\\Windows\\x.mkv\n/media/v.mkv\nhttp://other.test/v.mkv\n";
        server.on("GET", "/dir/a.strm", FakeResponse::text(200, lines));
        const StrmResolution remote = resolve(server.url("/dir/a.strm").toString());
        // "/media/v.mkv" is not read as a local path here: it is completed with the server's
        // address. The file URI and the drive path are dropped.
        QCOMPARE(urlsOf(remote), (QStringList{server.url("/media/v.mkv").toString(), "http://other.test/v.mkv"}));

        QTemporaryDir dir;
        writeFile(dir.filePath("a.strm"), lines);
        const StrmResolution local = resolve(dir.filePath("a.strm"));
        // The same bytes in a local file give four targets, with the file URI turned into a plain
        // path.
        QCOMPARE(urlsOf(local), (QStringList{"/etc/passwd", "C:\\Windows\\x.mkv", "/media/v.mkv", "http://other.test/v.mkv"}));
    }

    // Redirects are followed for remote STRM files, but credentials stay with their origin and
    // a redirect never reaches a local file.
    void remoteRedirectsKeepCredentialsAtHome()
    {
        FakeHttpServer home;
        FakeHttpServer other;
        other.on("GET", "/real.strm", FakeResponse::text(200, "http://cdn.test/v.mkv"));
        home.on("GET", "/a.strm", {.status = 302, .headers = {{"Location", other.url("/real.strm").toEncoded()}}});
        // A Location that leads to a local file has to end as a read error, even though such a
        // file may exist.
        home.on("GET", "/local.strm", {.status = 302, .headers = {{"Location", "file:///etc/hostname"}}});
        // Mixes two credentials with a harmless header, to show that a change of origin removes
        // the first two and keeps the User-Agent.
        const StreamHeaders headers{{"Authorization", "Bearer secret"}, {"X-Emby-Token", "tok"}, {"User-Agent", "UA"}};

        QCOMPARE(urlsOf(resolve(home.url("/a.strm").toString(), headers)), QStringList{"http://cdn.test/v.mkv"});
        QCOMPARE(home.requests().first().header("Authorization"), QByteArray("Bearer secret"));
        const RecordedRequest &hop = other.requests().first();
        QVERIFY(hop.header("Authorization").isEmpty());
        QVERIFY(hop.header("X-Emby-Token").isEmpty());
        QCOMPARE(hop.header("User-Agent"), QByteArray("UA"));

        QCOMPARE(resolve(home.url("/local.strm").toString(), headers).error(), std::optional(QStringLiteral("无法读取 STRM 内容")));
    }
};

// The fake servers and the resolver's requests need an event loop but no GUI.
QTEST_GUILESS_MAIN(TestStrmResolver)
#include "tst_strm_resolver.moc"
