#include "core/app_diagnostics_logger.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QTest>
#include <QUrl>

using namespace tavimo;
using L = AppDiagnosticsLogger;

class TestDiagnosticsLog : public QObject
{
    Q_OBJECT

    AppDiagnosticsLogEntry last() const { return L::instance().snapshot().constLast(); }

private slots:
    void sanitize_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<int>("limit");
        QTest::addColumn<QString>("expected");
        QTest::newRow("collapse tabs and breaks") << "a\t\tb\n\r c" << 120 << "a b c";
        QTest::newRow("bar becomes slash") << "x|y" << 120 << "x/y";
        QTest::newRow("unicode spaces trimmed") << QString::fromUtf16(u"\u3000 hi\u2028there \u00a0") << 120 << "hi there";
        QTest::newRow("exactly at limit") << QString(320, u'a') << 320 << QString(320, u'a');
        QTest::newRow("over limit") << QString(400, u'a') << 320 << QString(317, u'a') + "...";
        QTest::newRow("blank") << "   " << 120 << "";
    }
    void sanitize()
    {
        QFETCH(QString, input);
        QFETCH(int, limit);
        QFETCH(QString, expected);
        QCOMPARE(L::sanitizeInline(input, {}, limit), expected);
    }

    void entryLimitsAndFallbacks()
    {
        L::instance().info(u"   ", u"");
        QCOMPARE(last().category, QStringLiteral("app"));
        QCOMPARE(last().message, QString());

        L::instance().info(QString(130, u'c'), QString(400, u'm'));
        QCOMPARE(last().category.size(), 120);
        QCOMPARE(last().message, QString(317, u'm') + "...");

        L::instance().warn(u"cat", u"line\none\ttab | bar");
        QCOMPARE(last().message, QStringLiteral("line one tab / bar"));
        QCOMPARE(last().level, AppDiagnosticsLogLevel::Warn);
    }

    void dataPairs()
    {
        L::instance().info(u"cat", u"m",
                           {{QStringLiteral("  "), 1},
                            {QStringLiteral("absent"), QVariant()},
                            {QStringLiteral("empty"), QString()},
                            {QString(50, u'k'), QStringLiteral("v")},
                            {QStringLiteral("map"), QVariantMap{{"a", 1}, {"b", 2}}},
                            {QStringLiteral("list"), QVariantList{1, 2}},
                            {QStringLiteral("flag"), true},
                            {QStringLiteral("n"), 42},
                            {QStringLiteral("dup"), QStringLiteral("first")},
                            {QStringLiteral(" dup "), QStringLiteral("second")}});
        const auto e = last();
        QCOMPARE(e.data.value("map"), QStringLiteral("a:1/b:2"));
        QCOMPARE(e.data.value("list"), QStringLiteral("1/2"));
        QCOMPARE(e.data.value("flag"), QStringLiteral("true"));
        QCOMPARE(e.data.value("n"), QStringLiteral("42"));
        QCOMPARE(e.data.value("dup"), QStringLiteral("second"));
        QCOMPARE(e.data.value(QString(37, u'k') + "..."), QStringLiteral("v"));
        QVERIFY(!e.data.contains("absent"));
        QVERIFY(!e.data.contains("empty"));
        QCOMPARE(e.data.size(), 6);

        L::instance().info(u"cat", u"no pairs", {{QStringLiteral(""), 1}});
        QVERIFY(!L::instance().dumpText(1).contains(u" | "));
    }

    void uriValueMayReach240()
    {
        QString query;
        for (int i = 0; i < 30; ++i)
            query += QStringLiteral("&k%1=v").arg(i);
        const QUrl url(u"https://example.com/" + QString(150, u'p') + u'?' + query.mid(1));
        L::instance().info(u"cat", u"m", {{QStringLiteral("u"), url}});
        QCOMPARE(last().data.value("u").size(), 240);
    }

    void summarizeUrl_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected");
        QTest::newRow("https default port hidden") << "https://Host.Example:443/a" << "https://host.example/a";
        QTest::newRow("http other port shown") << "http://h:8080/x" << "http://h:8080/x";
        QTest::newRow("empty path") << "http://h" << "http://h/";
        QTest::newRow("user info never shown") << "http://user:pw@h/x" << "http://h/x";
        // Not a valid address (the host holds an "@"), so shown as text with the user part masked.
        QTest::newRow("password holding @") << "https://user:p@ss@host/x" << "https://***@host/x";
        QTest::newRow("short sig in a query stays") << "http://h/?sig=abc" << "http://h/?sig=abc";
        QTest::newRow("id of 16 shown") << "http://h/?id=abcdefghijklmnop" << "http://h/?id=abcdefghijklmnop";
        QTest::newRow("id of 17 masked to a third") << "http://h/?id=abcdefghijklmnopq" << "http://h/?id=ab...pq";
        QTest::newRow("token of 8") << "http://h/?token=abcdefgh" << "http://h/?token=***";
        QTest::newRow("token of 12 shows a third") << "http://h/?token=abcdefghijkl" << "http://h/?token=ab...kl";
        QTest::newRow("token of 24 keeps 4 and 4") << "http://h/?api_key=abcdefghijklmnopqrstuvwx"
                                                   << "http://h/?api_key=abcd...uvwx";
        QTest::newRow("key containing pass") << "http://h/?mypassword=hunter2hunter" << "http://h/?mypassword=hu...er";
        QTest::newRow("key alone") << "http://h/p?flag" << "http://h/p?flag";
        QTest::newRow("key twice") << "http://h/p?a=1&a=2" << "http://h/p?a=1,2";
        QTest::newRow("keys sorted, plus decoded") << "http://h/p?b=x+y&a=%41" << "http://h/p?a=A&b=x y";
        QTest::newRow("fragment hidden") << "http://h/p#secret" << "http://h/p#...";
        QTest::newRow("ipv6 without brackets") << "http://[::1]:8096/x" << "http://::1:8096/x";
        QTest::newRow("percent escapes kept") << "http://h/a%20b" << "http://h/a%20b";
        QTest::newRow("no scheme: still masked") << "host/path?token=abcdefghijkl" << "host/path?token=***";
        QTest::newRow("no scheme, user info") << "admin:hunter2@nas.lan:5005/dav?a=1"
                                              << "***@nas.lan:5005/dav?a=1";
        QTest::newRow("space: user info and token") << "http://admin:hunter2@h/a b?api_key=abcdefghijkl"
                                                    << "http://***@h/a b?api_key=***";
        QTest::newRow("braces") << "http://h/{x}?X-Emby-Token=abcdef&pw=hunter2"
                                << "http://h/{x}?X-Emby-Token=***&pw=***";
        QTest::newRow("brackets around") << "[https://h/p?password=hunter2]" << "[https://h/p?password=***]";
        QTest::newRow("pw pair") << "http://h/login?pw=hunter2&name=bob" << "http://h/login?name=bob&pw=***";
        QTest::newRow("password pair") << "http://h/login?Password=hunter2hunter2" << "http://h/login?Password=hu...r2";
        QTest::newRow("jsessionid path parameter") << "http://h/app;jsessionid=ABCDEF0123456789/x?a=1"
                                                   << "http://h/app;jsessionid=***?a=1";
        QTest::newRow("blank") << "  " << "";
    }
    void summarizeUrl()
    {
        QFETCH(QString, input);
        QFETCH(QString, expected);
        QCOMPARE(L::summarizeUrl(input), expected);
    }

    void maskSecrets_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected");
        QTest::newRow("json token") << R"({"AccessToken":"abc123secret","User":{"Name":"bob"}})"
                                    << R"({"AccessToken":"***","User":{"Name":"bob"}})";
        QTest::newRow("json password, spaced") << R"({"Username": "bob", "Pw" : "hunter2"})"
                                               << R"({"Username": "bob", "Pw" : "***"})";
        QTest::newRow("json escaped quote") << "{\"Password\":\"a\\\"b\\\"c\",\"x\":1}" << R"({"Password":"***","x":1})";
        QTest::newRow("form pairs") << "name=bob&pw=hunter2&password=swordfish"
                                    << "name=bob&pw=***&password=***";
        QTest::newRow("header line") << "Authorization: Basic YWRtaW46aHVudGVyMg==" << "Authorization: ***";
        QTest::newRow("emby header") << "X-Emby-Token: 0123456789abcdef, next" << "X-Emby-Token: ***, next";
        QTest::newRow("user info") << "open https://admin:hunter2@dav.example/x" << "open https://***@dav.example/x";
        QTest::newRow("password holding @") << "open https://user:p@ss@host/x" << "open https://***@host/x";
        QTest::newRow("password holding @, no scheme") << "mount user:p@ss@nas.lan/dav" << "mount ***@nas.lan/dav";
        QTest::newRow("json-escaped address")
            << "{\"url\":\"http:\\/\\/user:pw@host\\/x\"}" << "{\"url\":\"http:\\/\\/" "***@host\\/x\"}";
        QTest::newRow("sig value") << "GET /v.mp4?e=1&sig=0a1b2c3d failed" << "GET /v.mp4?e=1&sig=*** failed";
        QTest::newRow("json sig") << R"({"sig":"0a1b2c3d"})" << R"({"sig":"***"})";
        QTest::newRow("percent-encoded underscore") << "sent api%5Fkey=abc123 and access%5Ftoken%3Dxyz"
                                                    << "sent api%5Fkey=*** and access%5Ftoken%3D***";
        QTest::newRow("plain words kept") << "Playback failed: no such file" << "Playback failed: no such file";
        QTest::newRow("mail address kept") << "write to bob@example.org, or http://h/x" << "write to bob@example.org, or http://h/x";
        // Names match without regard to case, also where a letter folds from outside ASCII (the
        // Kelvin sign is a "k", the long s an "s").
        QTest::newRow("folded letters") << u"api\u212Aey=zzz \u017Fid=abc"_qs << u"api\u212Aey=*** \u017Fid=***"_qs;
    }
    void maskSecrets()
    {
        QFETCH(QString, input);
        QFETCH(QString, expected);
        QCOMPARE(L::maskSecrets(input), expected);
    }

    void maskNeverShowsMoreThanAThird_data()
    {
        QTest::addColumn<int>("length");
        for (int n : {9, 10, 11, 12, 13, 17, 18, 23, 24, 40, 64, 100})
            QTest::newRow(qPrintable(QString::number(n))) << n;
    }
    void maskNeverShowsMoreThanAThird()
    {
        QFETCH(int, length);
        QString value;
        for (int i = 0; i < length; ++i)
            value.append(QChar(u'a' + i % 26));
        const QString masked = L::maskMiddle(value);
        const qsizetype shown = masked == u"***" ? 0 : masked.size() - 3;
        QVERIFY2(shown * 3 <= std::min(length, 64), qPrintable(masked));
        if (length > 64)
            QVERIFY(masked.endsWith(value.mid(60, 1) + "..."));
    }

    void headerKeys()
    {
        QCOMPARE(L::summarizeHeaderKeys(QMap<QString, QString>{}), QStringLiteral("-"));
        QCOMPARE(L::summarizeHeaderKeys(QMap<QString, QString>{{" B", "1"}, {"A", "2"}}), QStringLiteral("A|B"));
        QCOMPARE(L::summarizeHeaderKeys(QMap<QString, QString>{{"x", "1"}, {"X", "2"}, {"", "3"}}),
                 QStringLiteral("X|x"));
        L::instance().info(u"cat", u"m",
                           {{QStringLiteral("h"), L::summarizeHeaderKeys(QMap<QString, QString>{{"A", ""}, {"B", ""}})}});
        QCOMPARE(last().data.value("h"), QStringLiteral("A/B"));
    }

    // Secrets inside free text (messages, error texts, text values) are masked too, also when
    // the text is longer than the limit that cuts it.
    void secretsInTextAreMasked_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("secret");
        QTest::newRow("query token") << "GET http://h/Items?api_key=tok-123456 failed" << "tok-123456";
        QTest::newRow("user info") << "cannot reach https://bob:pw-98765@h/dav" << "pw-98765";
        QTest::newRow("json token") << R"(answer {"AccessToken":"tok-abcdef","User":{}})" << "tok-abcdef";
        QTest::newRow("header") << "sent Authorization: MediaBrowser Token=tok-777777" << "tok-777777";
        QTest::newRow("past the limit") << QString(300, u'x') + u" X-Emby-Token: tok-cutcut" << "tok-cut";
    }
    void secretsInTextAreMasked()
    {
        QFETCH(QString, text);
        QFETCH(QString, secret);
        L::instance().warn(u"cat", text, {{QStringLiteral("detail"), text}, {QStringLiteral("list"), QStringList{text}}});
        const QString line = last().toTextLine();
        QVERIFY2(!line.contains(secret), qPrintable(line));
        L::instance().error(u"cat", u"failed", text);
        QVERIFY2(!last().toTextLine().contains(secret), qPrintable(last().toTextLine()));
    }

    void errorsAndStacks()
    {
        QCOMPARE(L::summarizeStackTrace(u"only frame"), QStringLiteral("only frame"));
        QCOMPARE(L::summarizeStackTrace(u"#0 a\n\n   \n#1 b\n#2 c"), QStringLiteral("#0 a <- #1 b"));
        L::instance().error(u"cat", u"failed", u"boom\nline", {{QStringLiteral("error"), QStringLiteral("mine")}},
                            u"f1\nf2\nf3");
        const auto e = last();
        QCOMPARE(e.level, AppDiagnosticsLogLevel::Error);
        QCOMPARE(e.data.value("error"), QStringLiteral("boom line"));
        QCOMPARE(e.data.value("stack"), QStringLiteral("f1 <- f2"));
    }

    void textLineFormat()
    {
        L::instance().info(u"fmt", u"hello", {{QStringLiteral("b"), 2}, {QStringLiteral("a"), 1}});
        const QString line = L::instance().dumpText(1);
        static const QRegularExpression re(
            QStringLiteral(R"(^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{3}(\d{3})? \[INFO\] fmt: hello \| a=1, b=2$)"));
        QVERIFY2(re.match(line).hasMatch(), qPrintable(line));
    }

    void isoTimes()
    {
        const qint64 us = QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5, 6), Qt::UTC).toMSecsSinceEpoch() * 1000;
        QCOMPARE(L::isoTime(us, true), QStringLiteral("2026-01-02T03:04:05.006Z"));
        QCOMPARE(L::isoTime(us + 7, true), QStringLiteral("2026-01-02T03:04:05.006007Z"));
        QCOMPARE(L::stringify(QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5, 6), Qt::UTC)),
                 QStringLiteral("2026-01-02T03:04:05.006Z"));
    }

    void dumpCounts()
    {
        L::instance().info(u"n", u"x1");
        L::instance().info(u"n", u"x2");
        QVERIFY(L::instance().dumpText(0).endsWith(u"n: x2"));
        QVERIFY(!L::instance().dumpText(0).contains(u'\n'));
        const int total = L::instance().snapshot().size();
        QCOMPARE(L::instance().dumpText(total + 100).count(u'\n'), total - 1);
    }

    // Last: fills the log.
    void keepsNewest4000()
    {
        const auto before = L::instance().snapshot();
        for (int i = 0; i < 4001; ++i)
            L::instance().info(u"fill", QString::number(i));
        const auto after = L::instance().snapshot();
        QCOMPARE(after.size(), 4000);
        QCOMPARE(after.first().message, QStringLiteral("1"));
        QCOMPARE(after.last().message, QStringLiteral("4000"));
        QVERIFY(before.size() < 4000); // snapshots do not follow later appends
    }
};

QTEST_GUILESS_MAIN(TestDiagnosticsLog)
#include "tst_diagnostics_log.moc"
