/*
 * Checks when playback of an address goes through the user's own HTTP proxy. The choice rows
 * combine mode, proxy text and target address and expect either the trimmed proxy or none; the
 * second table tests the private IPv4 check by itself, with unusual spellings of the numbers.
 */
#include "streams/playback_proxy/playback_proxy.h"

#include <QTest>

using namespace tavimo;

class TestPlaybackProxy : public QObject
{
    Q_OBJECT
private slots:
    void choice_data()
    {
        QTest::addColumn<bool>("custom");
        QTest::addColumn<QString>("proxy");
        QTest::addColumn<QString>("uri");
        QTest::addColumn<QString>("expected"); // empty: none
        // The proxy's own address is private, which does not matter: just the target address
        // decides.
        const QString p = QStringLiteral("http://10.0.0.2:7890");
        QTest::newRow("system mode ignores a set URL") << false << p << "https://media.example.com/v" << "";
        // Custom mode with a blank address acts as if no proxy were set.
        QTest::newRow("custom with blank URL") << true << "   " << "https://media.example.com/v" << "";
        QTest::newRow("public host") << true << p << "https://media.example.com/v" << p;
        QTest::newRow("trimmed on the way out") << true << (u"  " + p + u" ") << "https://media.example.com/v" << p;
        QTest::newRow("192.168") << true << p << "http://192.168.1.20:8096/x" << "";
        QTest::newRow("10/8") << true << p << "http://10.0.0.5/x" << "";
        QTest::newRow("172.31 edge") << true << p << "http://172.31.255.1/x" << "";
        QTest::newRow("link local") << true << p << "http://169.254.3.4/x" << "";
        QTest::newRow("localhost") << true << p << "http://localhost:8096/x" << "";
        QTest::newRow("ipv6 loopback") << true << p << "http://[::1]:8096/x" << "";
        // With the next row this marks both ends of the private block, whose second number runs
        // from 16 to 31.
        QTest::newRow("172.32 is public") << true << p << "http://172.32.0.1/x" << p;
        QTest::newRow("172.15 is public") << true << p << "http://172.15.0.1/x" << p;
        QTest::newRow("ipv6 public") << true << p << "http://[2001:db8::1]/x" << p;
        QTest::newRow("file path") << true << p << "file:///tmp/a.mkv" << "";
        QTest::newRow("rtsp") << true << p << "rtsp://media.example.com/s" << "";
        QTest::newRow("no host") << true << p << "http:///x" << "";
        // A host must have exactly four parts from 0 to 255 to count as private; otherwise it is
        // treated like a public name and proxied, even when it starts with 10.
        QTest::newRow("five numbers count as public") << true << p << "http://10.1.2.3.4/x" << p;
        QTest::newRow("part 256 counts as public") << true << p << "http://10.1.2.256/x" << p;
    }
    void choice()
    {
        QFETCH(bool, custom);
        QFETCH(QString, proxy);
        QFETCH(QString, uri);
        QFETCH(QString, expected);
        const auto result = resolvePlaybackHttpProxyForUri(custom, proxy, QUrl(uri));
        QCOMPARE(result.value_or(QString()), expected);
    }

    void privateHosts_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<bool>("isPrivate");
        // Parts may be written in hex: 0xa is 10, so this is 10.1.2.3.
        QTest::newRow("hex octet") << "0xa.1.2.3" << true;
        QTest::newRow("signed octet") << "+10.1.2.3" << true;
        QTest::newRow("three parts") << "10.1.2" << false;
        QTest::newRow("name") << "nas.local" << false;
    }
    void privateHosts()
    {
        QFETCH(QString, host);
        QFETCH(bool, isPrivate);
        QCOMPARE(isPrivateIpv4Host(host), isPrivate);
    }
};

QTEST_GUILESS_MAIN(TestPlaybackProxy)
#include "tst_playback_proxy.moc"
