/*
 * Feeds pasted share texts to the parser and compares the groups it finds: a password each, with
 * named addresses that are preselected or not. render() flattens the groups into short text lines,
 * so a row of the main table shows input and full outcome side by side. Further tests run very
 * long inputs, where only the line count and first name are compared, and check the keys of the
 * JSON form. The parser is called as a static function and keeps nothing between rows that the
 * tests rely on.
 */
#include "server_api/services/server_share_text_parser.h"

#include <QTest>

using namespace tavimo;

namespace {

// One line per group ("# password") and per address ("name | url | +" when preselected).
QStringList render(const QList<ServerShareTextGroup> &groups)
{
    QStringList out;
    // A group without a password becomes a bare "# ", which is why that line opens so many
    // expected lists.
    for (const ServerShareTextGroup &g : groups) {
        out.append(u"# " + g.password);
        for (const ServerShareTextLine &l : g.lines)
            out.append(l.name + u" | " + l.url + (l.selectedByDefault ? u" | +" : u" | -"));
    }
    return out;
}

} // namespace

class TestServerShareTextParser : public QObject
{
    Q_OBJECT

private slots:
    void parse_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("expected");

        // Addresses before the first password line form their own group with an empty password.
        // Both the full-width and the ASCII colon are accepted, and "\r\n" ends a line like "\n".
        // An address without a label is named after its host.
        QTest::newRow("groups per password, leading group first")
            << "https://lead.example.com\n用户密码：pw1\n主线 https://a.example.com:8096\r\n用户密码: pw2\nhttp://b.example.com"
            << QStringList{"# ", "lead.example.com | https://lead.example.com | +",
                           "# pw1", "主线 | https://a.example.com:8096 | +",
                           "# pw2", "b.example.com | http://b.example.com | +"};
        // The password "old" has no address before the next password line, so its group vanishes.
        // The ideographic space before "new" is trimmed.
        QTest::newRow("password line after password line drops the empty group")
            << "用户密码：old\n用户密码：\u3000new\nhttps://a.example.com"
            << QStringList{"# new", "a.example.com | https://a.example.com | +"};
        // A port line also serves addresses below it. With 8096 known before the host is read, the
        // bare host becomes http.
        QTest::newRow("port line before a bare host decides the scheme")
            << "端口：8096\nemby.example.com" << QStringList{"# ", "emby.example.com | http://emby.example.com:8096 | +"};
        // The same two lines swapped: the port is still added to the host above, but the scheme
        // was already settled as https.
        QTest::newRow("bare host before the port line stays https")
            << "emby.example.com\n端口：8096" << QStringList{"# ", "emby.example.com | https://emby.example.com:8096 | +"};
        QTest::newRow("trailing 443 gives https without port")
            << "media.example.org 443" << QStringList{"# ", "media.example.org | https://media.example.org | +"};
        // 70000 is above 65535, the highest port, so the address is kept as if no number followed
        // it.
        QTest::newRow("trailing 70000 is ignored")
            << "media.example.org 70000" << QStringList{"# ", "media.example.org | https://media.example.org | +"};
        QTest::newRow("trailing port before Chinese text")
            << "线路 10.0.0.5 8096端口" << QStringList{"# ", "线路 | http://10.0.0.5:8096 | +"};
        // Tabs and ideographic spaces may stand before a trailing port. Six digits, 0, or digits
        // running into a letter or underscore are no port, yet "8096.5" counts as 8096. A port in
        // the address wins: 8443 stays although 80 follows. Hosts left without a port end in "-"
        // because others in the group have one.
        QTest::newRow("trailing port edges")
            << "a.example.com\u3000\t8096\nb.example.com 123456\nc.example.com 8096abc\nd.example.com 8920_x\n"
               "e.example.com 8096.5\nhttps://f.example.com 8920\nhttps://g.example.com:8443 80\nh.example.com 0"
            << QStringList{"# ", "a.example.com | http://a.example.com:8096 | +", "b.example.com | https://b.example.com | -",
                           "c.example.com | https://c.example.com | -", "d.example.com | https://d.example.com | -",
                           "e.example.com | http://e.example.com:8096 | +", "f.example.com | https://f.example.com:8920 | +",
                           "g.example.com | https://g.example.com:8443 | +", "h.example.com | https://h.example.com | -"};
        // Once a line holds full URLs, its bare hosts are not listed, so b and d are missing. The
        // label goes to the first address only; c is named after its host and keeps 8920 over the
        // trailing 443.
        QTest::newRow("ports trailing each address of one line")
            << "线路 https://a.example.com 8096 b.example.com 80 https://c.example.com:8920 443 d.example.com"
            << QStringList{"# ", "线路 | https://a.example.com:8096 | +", "c.example.com | https://c.example.com:8920 | +"};
        // The full-width bracket and full stop end the address. The colon is taken off the label,
        // but the opening bracket stays in it.
        QTest::newRow("closing punctuation is cut off")
            << "（备用：https://a.example.com/emby）\n见 https://b.example.com。"
            << QStringList{"# ", "（备用 | https://a.example.com/emby | +", "见 | https://b.example.com | +"};
        // An ASCII full stop is legal in a path and is kept. The path "/x." is neither empty nor
        // "/emby", so the address is not preselected.
        QTest::newRow("ascii comma and full stop stay")
            << "https://a.example.com/x." << QStringList{"# ", "a.example.com | https://a.example.com/x. | -"};
        // The double space inside the label shrinks to one, and the colon goes together with the
        // space before it.
        QTest::newRow("label on the previous line, colon removed")
            << "香港  线路 ：\nhttps://hk.example.com" << QStringList{"# ", "香港 线路 | https://hk.example.com | +"};
        // The long line is refused as a name and also clears the waiting 电信, so the host is used
        // instead.
        QTest::newRow("overlong label line leaves no label")
            << "电信\n这是一段很长很长的说明文字，超过了四十个字符的长度限制，所以不能作为名称使用，请直接看下面的地址。\nhttps://a.example.com"
            << QStringList{"# ", "a.example.com | https://a.example.com | +"};
        // Lines that open with a bracket, dot or bar, and one that states a port, neither replace
        // nor clear the label 电信.
        QTest::newRow("parenthesised line keeps the pending label")
            << "电信\n(仅限晚上)\n· 说明\n▎ 提示\n端口说明 端口：443\nhttps://a.example.com"
            << QStringList{"# ", "电信 | https://a.example.com | +"};
        // The trailing slash and the case of the host do not count when addresses are compared.
        // The second label is dropped with its duplicate.
        QTest::newRow("same address under two labels merges to the first")
            << "主\nhttps://a.example.com/\n备\nhttps://A.example.com"
            << QStringList{"# ", "主 | https://a.example.com | +"};
        // The path has to be exactly "/emby", in lower case: "/emby/web" and "/Emby" are listed
        // but not selected.
        QTest::newRow("no port anywhere: emby path and bare host selected")
            << "https://a.example.com/emby\nhttps://b.example.com\nhttps://c.example.com/emby/web\nhttps://d.example.com/Emby"
            << QStringList{"# ", "a.example.com | https://a.example.com/emby | +", "b.example.com | https://b.example.com | +",
                           "c.example.com | https://c.example.com/emby/web | -", "d.example.com | https://d.example.com/Emby | -"};
        // One stated port makes the group stricter. An address without a port then needs "/emby"
        // as its path or "emby" in its host to stay selected.
        QTest::newRow("one port in the group: portless plain host not selected")
            << "https://a.example.com:8920\nhttps://b.example.com\nhttps://myemby.example.com\nhttps://c.example.com/emby"
            << QStringList{"# ", "a.example.com | https://a.example.com:8920 | +", "b.example.com | https://b.example.com | -",
                           "myemby.example.com | https://myemby.example.com | +", "c.example.com | https://c.example.com/emby | +"};
        QTest::newRow("port line selects every plain address")
            << "端口：8920\nhttps://a.example.com\nb.example.com"
            << QStringList{"# ", "a.example.com | https://a.example.com:8920 | +", "b.example.com | https://b.example.com:8920 | +"};
        // These hosts do not affect the rest of the group; a.example.com is still selected.
        QTest::newRow("deny-listed hosts listed, never selected")
            << "群 https://t.me/somegroup\nhttps://github.com\nhttps://a.example.com"
            << QStringList{"# ", "群 | https://t.me/somegroup | -", "github.com | https://github.com | -",
                           "a.example.com | https://a.example.com | +"};
        // 443 is dropped for https and 80 for http, as each is the default of its scheme.
        QTest::newRow("query, fragment and default port dropped")
            << "https://a.example.com:443/emby?x=1#top\nhttp://b.example.com:80"
            << QStringList{"# ", "a.example.com | https://a.example.com/emby | +", "b.example.com | http://b.example.com | +"};
        QTest::newRow("full-width slash and colon")
            << "地址：https:／／a.example.com／emby" << QStringList{"# ", "地址 | https://a.example.com/emby | +"};
        // 70000 and 0 do not count as ports of the group either: both addresses stay without a
        // port and are still selected.
        QTest::newRow("port line out of range says nothing")
            << "端口：70000\nmedia.example.com\n端口：0\nhttp://b.example.com"
            << QStringList{"# ", "media.example.com | https://media.example.com | +",
                           "b.example.com | http://b.example.com | +"};
        // A bad port written into the address itself discards the address, unlike a bad trailing
        // number, which is just ignored. 65535 is the highest one accepted.
        QTest::newRow("stated port zero or out of range skipped")
            << "http://a.example.com:0\nb.example.com:0\nc.example.com:99999\nhttps://d.example.com:65535"
            << QStringList{"# ", "d.example.com | https://d.example.com:65535 | +"};
        // Here and in the next two rows the list is entirely empty: without an address there is no
        // group, not even "# ".
        QTest::newRow("broken tokens skipped") << "https://\nhttps://exa..mple.com" << QStringList{};
        QTest::newRow("unrelated text") << "你好\n今天天气不错\n" << QStringList{};
        QTest::newRow("empty text") << "" << QStringList{};
    }
    void parse()
    {
        QFETCH(QString, text);
        QTEST(render(ServerShareTextParser::parse(text)), "expected");
    }

    // Long hostile lines: many addresses after a long text, and long runs the host pattern reads.
    void longLines_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("lines");
        QTest::addColumn<QString>("firstName");
        // All 8000 copies are the same address and merge into one line, which takes the label in
        // front of the first.
        QTest::newRow("many addresses on one line")
            << QString(u"label " + QStringLiteral("http://h.example.com/x ").repeated(8000)) << 1 << "label";
        // The 100000 letters are far too long for a label, so the name falls back to the host.
        QTest::newRow("many hosts after a long text")
            << QString(QString(100000, u'x') + u' ' + QStringLiteral("a.example.com ").repeated(8000)) << 1
            << "a.example.com";
        QTest::newRow("one long word") << QString(200000, u'a') << 0 << "";
        // 180000 characters that look like the start of a host name all the way through but never
        // yield an address.
        QTest::newRow("long dotted word") << QStringLiteral("a1.").repeated(60000) << 0 << "";
    }
    void longLines()
    {
        QFETCH(QString, text);
        QFETCH(int, lines);
        QFETCH(QString, firstName);
        const QList<ServerShareTextGroup> groups = ServerShareTextParser::parse(text);
        // No group counts as zero lines, since first() must not be called on an empty list. Time
        // is not measured, so a slow parse shows only as a long run.
        QCOMPARE(groups.isEmpty() ? 0 : int(groups.first().lines.size()), lines);
        if (lines > 0)
            QCOMPARE(groups.first().lines.first().name, firstName);
    }

    void jsonShape()
    {
        const QList<ServerShareTextGroup> groups = ServerShareTextParser::parse(QStringLiteral("用户密码：pw\nhttps://a.example.com"));
        QCOMPARE(groups.size(), 1);
        const QJsonObject json = groups.first().toJson();
        // QJsonObject returns its keys sorted, so the expected names are in alphabetical order.
        // Comparing the whole list also catches an added key.
        QCOMPARE(json.keys(), (QStringList{"lines", "password"}));
        QCOMPARE(json[u"lines"][0].toObject().keys(), (QStringList{"name", "selectedByDefault", "url"}));
        QCOMPARE(json[u"lines"][0][u"selectedByDefault"], QJsonValue(true));
    }
};

QTEST_GUILESS_MAIN(TestServerShareTextParser)
#include "tst_server_share_text_parser.moc"
