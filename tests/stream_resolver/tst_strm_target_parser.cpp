/*
 * Checks, row by row, how STRM text becomes a list of targets with HTTP headers, without files or
 * network. Headers come from option lines before a target or from the part after a pipe on its own
 * line. Option lines wait until the next valid target takes them, so the order of lines matters.
 * Each result is written as text and compared as a list, which covers number, order and header
 * spelling.
 */
#include "streams/strm/strm_target_parser.h"
#include "describe_targets.h"

#include <QTest>

using namespace tavimo;

class TestStrmTargetParser : public QObject
{
    Q_OBJECT
private slots:
    void parse_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("limit");
        // Each target as "url" or "url => Name: value | Name: value".
        QTest::addColumn<QStringList>("expected");

        // The byte order mark must go before the first line is judged, or "#EXTM3U" would not be
        // seen as a comment. The CR of each CRLF must not end up in the address.
        QTest::newRow("mark, CRLF, comment lines")
            << QStringLiteral("\uFEFF#EXTM3U\r\n#EXTINF:-1,Show\r\nhttp://a.test/v.mkv\r\n") << 20
            << QStringList{"http://a.test/v.mkv"};
        // Both headers go to the first target and the second gets none. The option spelling
        // "http-referrer" leads to the header name Referer.
        QTest::newRow("option lines apply to the next target only")
            << QStringLiteral("#EXTVLCOPT:http-user-agent=Box/1\n#EXTVLCOPT:http-referrer=http://r.test/\n"
                              "http://a.test/1\nhttp://a.test/2")
            << 20 << QStringList{"http://a.test/1 => User-Agent: Box/1 | Referer: http://r.test/", "http://a.test/2"};
        QTest::newRow("lower-case option prefix, later option wins")
            << QStringLiteral("#extvlcopt:http-referer=one\n#extvlcopt:HTTP-REFERER=two\nhttp://a.test/1") << 20
            << QStringList{"http://a.test/1 => Referer: two"};
        // The prefix is accepted fully in capitals or fully in lower case; this mix of both is
        // skipped like an ordinary comment.
        QTest::newRow("other capitalisation is a comment")
            << QStringLiteral("#ExtVlcOpt:http-user-agent=x\nhttp://a.test/1") << 20 << QStringList{"http://a.test/1"};
        // Both %20 and "+" stand for a blank in a pipe value, and lower-case names come out in
        // their usual spelling.
        QTest::newRow("pipe: escaped blank")
            << QStringLiteral("http://a.test/1|User-Agent=My%20Player\nhttp://a.test/2|user-agent=My+Player&referer=http://r")
            << 20
            << QStringList{"http://a.test/1 => User-Agent: My Player",
                           "http://a.test/2 => User-Agent: My Player | Referer: http://r"};
        // The pair is split at the first "=", so the value is "a=b".
        QTest::newRow("pipe: value holding '='") << QStringLiteral("http://a.test/1|Cookie=a=b") << 20
                                                  << QStringList{"http://a.test/1 => Cookie: a=b"};
        QTest::newRow("pipe: malformed escape kept") << QStringLiteral("http://a.test/1|X-Token=%zz") << 20
                                                      << QStringList{"http://a.test/1 => X-Token: %zz"};
        // Three unusable pairs: an empty value, a name without "=", and an empty name. They are
        // dropped without losing the target.
        QTest::newRow("pipe: empty value or no '='") << QStringLiteral("http://a.test/1|Referer=&Origin&=x") << 20
                                                     << QStringList{"http://a.test/1"};
        QTest::newRow("pipe wins over option line")
            << QStringLiteral("#EXTVLCOPT:http-user-agent=Opt\nhttp://a.test/1|USER-AGENT=Pipe") << 20
            << QStringList{"http://a.test/1 => User-Agent: Pipe"};
        // The name may be separated from the value by a colon or by "=". The later ": abc" has no
        // name, so the second target gets no header.
        QTest::newRow("http-header option")
            << QStringLiteral("#EXTVLCOPT:http-header=X-Api-Key: abc\n#EXTVLCOPT:http-header=authorization=Bearer t\n"
                              "http://a.test/1\n#EXTVLCOPT:http-header=: abc\nhttp://a.test/2")
            << 20 << QStringList{"http://a.test/1 => X-Api-Key: abc | Authorization: Bearer t", "http://a.test/2"};
        // Quotes are removed as a matching pair; the third line opens and closes with different
        // marks and stays untouched.
        QTest::newRow("quotes") << QStringLiteral("\"http://a.test/1\"\n'http://a.test/2'\n\"http://a.test/3'") << 20
                                << QStringList{"http://a.test/1", "http://a.test/2", "\"http://a.test/3'"};
        // A line without an address before the pipe is no target, so it must not use up the
        // pending Origin.
        QTest::newRow("bare pipe line loses its options, option lines stay pending")
            << QStringLiteral("#EXTVLCOPT:http-origin=http://o.test\n|Referer=x\nhttp://a.test/1") << 20
            << QStringList{"http://a.test/1 => Origin: http://o.test"};
        QTest::newRow("limit") << QStringLiteral("http://a.test/1\nhttp://a.test/2") << 1
                               << QStringList{"http://a.test/1"};
        QTest::newRow("comment styles")
            << QStringLiteral("; x\n// http://a.test/1\n/* x */\n* x\n# x\nrelative/v.mkv") << 20
            << QStringList{"relative/v.mkv"};
        // Lines end at LF, so a CR in the middle stays part of the address.
        QTest::newRow("lone CR stays inside a line") << QStringLiteral("http://a.test/1\rhttp://a.test/2") << 20
                                                     << QStringList{"http://a.test/1\rhttp://a.test/2"};
        // The check has to follow decoding: "1%0D%0AX-Injected:%202" would turn into a second
        // header line. Four pairs are dropped whole, one of them for its name, and just the
        // User-Agent remains.
        QTest::newRow("pipe: escaped CR/LF or NUL drops the pair")
            << QStringLiteral("http://a.test/1|X-A=1%0D%0AX-Injected:%202&User-Agent=ok&X-B=on%0Aly"
                              "&X%0D%0AInjected=3&X-C=nul%00")
            << 20 << QStringList{"http://a.test/1 => User-Agent: ok"};
        // The CR does not end the line, so it lands inside the header value, and the whole header
        // is dropped instead of being shortened.
        QTest::newRow("lone CR inside an option line drops the header")
            << QStringLiteral("#EXTVLCOPT:http-header=X-A: 1\rX-Injected: 2\nhttp://a.test/1")
            << 20 << QStringList{"http://a.test/1"};
        // The literal carries its length, so the NULs do not end the text. The second and third
        // lines are discarded, one for a NUL in the address and one for a NUL after the pipe, and
        // the Referer waits for the fourth.
        QTest::newRow("a line holding a NUL is no target and takes no options")
            << QString(u"#EXTVLCOPT:http-referrer=http://r.test/\nhttp://a.test/\0x\nhttp://a.test/1|\0\nhttp://a.test/2"_qs)
            << 20 << QStringList{"http://a.test/2 => Referer: http://r.test/"};
        QTest::newRow("pending headers after the last target are dropped")
            << QStringLiteral("http://a.test/1\n#EXTVLCOPT:http-cookie=c=1") << 20 << QStringList{"http://a.test/1"};
    }

    void parse()
    {
        QFETCH(QString, text);
        QFETCH(int, limit);
        QFETCH(QStringList, expected);
        QStringList got;
        // A target without headers is written as its bare address, so an unexpected header shows
        // up as an extra " => " part.
        for (const StrmTarget &t : StrmTargetParser::parse(text, limit))
            got.append(t.httpHeaders().isEmpty() ? t.url() : t.url() + u" => " + test::describe(t.httpHeaders()));
        QCOMPARE(got, expected);
    }
};

QTEST_GUILESS_MAIN(TestStrmTargetParser)
#include "tst_strm_target_parser.moc"
