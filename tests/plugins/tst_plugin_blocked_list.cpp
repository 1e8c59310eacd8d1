/*
 * Checks how a blocked list is read, how a single rule is matched and where the list of a source
 * is found. Shape rows pass JSON text through parsePluginJson and parseBlockRules, then compare
 * the rules as short strings; shapes that fit no known form must throw. Matching rows build one
 * rule and ask it about a fixed plugin on the pc target. Location rows derive the list's URL from
 * a manifest URL. No network or files are involved.
 */
#include "plugins/block_rule.h"
#include "plugins/plugin_install_exception.h"
#include "plugins/plugin_json.h"

#include <QTest>

using namespace tavimo;

namespace {

// QSet has no fixed order, so the values are sorted before a rule is compared as text.
QStringList sorted(const QSet<QString> &set)
{
    QStringList list(set.begin(), set.end());
    list.sort();
    return list;
}

// "id v=.. t=.. r=.." with absent parts left out.
QString describe(const BlockRule &rule)
{
    // An absent part prints nothing, while a present but empty set would still print its " v=" or
    // " t=", so the two cases stay distinguishable in a failed comparison.
    QString out = rule.id;
    if (rule.versions)
        out += u" v=" + sorted(*rule.versions).join(u',');
    if (rule.targets)
        out += u" t=" + sorted(*rule.targets).join(u',');
    if (rule.reason)
        out += u" r=" + *rule.reason;
    return out;
}

// The text must be well-formed JSON, because the parse result is dereferenced without a check. The
// rules keep the parser's order, which the rows also pin.
QStringList rulesOf(const QByteArray &json)
{
    QStringList out;
    for (const BlockRule &rule : parseBlockRules(*parsePluginJson(json)))
        out.append(describe(rule));
    return out;
}

} // namespace

class TestPluginBlockedList : public QObject
{
    Q_OBJECT
private slots:
    void shapes_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QStringList>("rules");
        // Items without a usable id are skipped one by one instead of failing the list: the blank
        // string, the number 5 and the object with an empty id vanish, so five items give two
        // rules.
        QTest::newRow("array of items")
            << QByteArray("[\"com.a.b\", \" \", {\"pluginId\": \"com.c.d\", \"version\": \"2.0.0\", \"target\": \"tv\"}, 5, {\"id\": \"\"}]")
            << QStringList{"com.a.b", "com.c.d v=2.0.0 t=tv"};
        // The versions come first in the text, yet the whole-plugin rule is expected first: the
        // order of the rules follows the member names, not their place in the file.
        QTest::newRow("blockedPlugins then blockedVersions")
            << QByteArray("{\"blockedVersions\": {\"com.c.d\": [\"1.0.0\"]}, \"blockedPlugins\": [\"com.a.b\"]}")
            << QStringList{"com.a.b", "com.c.d v=1.0.0"};
        QTest::newRow("blockedPlugins of another type adds nothing")
            << QByteArray("{\"blockedPlugins\": 5, \"blockedVersions\": [{\"id\": \"com.a.b\", \"versions\": [\"1.0.0\", \" \"]}]}")
            << QStringList{"com.a.b v=1.0.0"};
        QTest::newRow("blocked array")
            << QByteArray("{\"blocked\": [{\"pluginId\": \"com.a.b\", \"version\": \"2.0.0\", \"target\": \"tv\"}]}")
            << QStringList{"com.a.b v=2.0.0 t=tv"};
        // Only one of the two lists is used: com.r.r under rules is dropped because blocked takes
        // precedence, although rules is written first.
        QTest::newRow("first list member wins") << QByteArray("{\"rules\": [\"com.r.r\"], \"blocked\": [\"com.b.b\"]}")
                                                << QStringList{"com.b.b"};
        QTest::newRow("object holding a list") << QByteArray("{\"rules\": {\"items\": [\"com.a.b\"]}}") << QStringList{"com.a.b"};
        QTest::newRow("object holding an id map") << QByteArray("{\"plugins\": {\"blockList\": {\"com.a.b\": true}}}")
                                                  << QStringList{"com.a.b"};
        QTest::newRow("object that is an id map")
            << QByteArray("{\"plugins\": {\"com.a.b\": true, \"com.e.f\": \"原因\"}}") << QStringList{"com.a.b", "com.e.f r=原因"};
        // In an id map the value decides. False drops the entry, a list gives versions, and
        // non-blank text is a trimmed reason. True, null, a number, a blank text or an empty list
        // block the plugin as a whole. A key that is no valid id is ignored, so nine keys give
        // seven rules.
        QTest::newRow("top-level id map")
            << QByteArray("{\"com.a.b\": true, \"com.c.d\": [\"1.0.0\"], \"com.e.f\": \" 原因 \", \"com.g.h\": false, \"com.i.j\": [],"
                          " \"com.k.l\": 3, \"com.m.n\": null, \"com.o.p\": \" \", \"bad key!\": true}")
            << QStringList{"com.a.b", "com.c.d v=1.0.0", "com.e.f r=原因", "com.i.j", "com.k.l", "com.m.n", "com.o.p"};
        // The map key is the id, whatever id or pluginId the object holds. A list of objects gives
        // one rule per object, a list without usable versions such as [1, 2] blocks the plugin as
        // a whole, and the padded member name " targets " is still recognised.
        QTest::newRow("id map with objects")
            << QByteArray("{\"com.a.b\": [{\"version\": \"1.0.0\", \"id\": \"other\"}, {\"versions\": [\"2.0.0\"], \"reason\": \"x\"}],"
                          " \"com.c.d\": [1, 2], \"com.e.f\": {\"versions\": \"*\", \" targets \": [\"pc\"], \"pluginId\": \"z\"}}")
            << QStringList{"com.a.b v=1.0.0", "com.a.b v=2.0.0 r=x", "com.c.d", "com.e.f v=* t=pc"};
        // An empty object is a valid list that blocks nothing, unlike the shapes below, which must
        // be refused.
        QTest::newRow("empty object") << QByteArray("{}") << QStringList{};
    }
    void shapes()
    {
        QFETCH(QByteArray, json);
        QFETCH(QStringList, rules);
        QCOMPARE(rulesOf(json), rules);
    }

    void unrecognisedShapes_data()
    {
        QTest::addColumn<QByteArray>("json");
        // A list that parses as JSON but fits no known form must raise an error. Read as empty, it
        // would silently let blocked plugins through.
        QTest::newRow("member with a number") << QByteArray("{\"foo\": 1}");
        QTest::newRow("keys without a dot") << QByteArray("{\"demo\": true}");
        QTest::newRow("text") << QByteArray("\"com.a.b\"");
        QTest::newRow("number") << QByteArray("5");
    }
    void unrecognisedShapes()
    {
        QFETCH(QByteArray, json);
        try {
            parseBlockRules(*parsePluginJson(json));
            // Reached only when the parser returned without throwing.
            QFAIL("accepted");
        } catch (const PluginInstallException &e) {
            QCOMPARE(e.message(), "blocked.json 格式无法识别");
        }
    }

    void matching_data()
    {
        QTest::addColumn<QByteArray>("item");
        QTest::addColumn<QString>("version");
        QTest::addColumn<bool>("matches");
        // A rule without versions or targets applies to any of them, so an unlisted 3.0.0 is
        // blocked too.
        QTest::newRow("every version") << QByteArray("\"com.a.b\"") << "3.0.0" << true;
        QTest::newRow("listed version") << QByteArray("{\"id\": \"com.a.b\", \"versions\": [\"1.0.0\"]}") << "1.0.0" << true;
        QTest::newRow("other version") << QByteArray("{\"id\": \"com.a.b\", \"versions\": [\"1.0.0\"]}") << "1.0.1" << false;
        // Versions are compared as plain text: "1.x" matches the literal version "1.x" and not
        // 1.0.0. The star is the one wildcard, and it works beside ordinary entries.
        QTest::newRow("no ranges") << QByteArray("{\"id\": \"com.a.b\", \"versions\": [\"1.x\"]}") << "1.0.0" << false;
        QTest::newRow("star version") << QByteArray("{\"id\": \"com.a.b\", \"versions\": [\"0.1.0\", \"*\"]}") << "9.9.9" << true;
        QTest::newRow("tv only") << QByteArray("{\"id\": \"com.a.b\", \"targets\": \"tv\"}") << "1.0.0" << false;
        // Targets are compared with case, so "PC" does not cover the pc target.
        QTest::newRow("PC in capitals") << QByteArray("{\"id\": \"com.a.b\", \"targets\": [\"PC\"]}") << "1.0.0" << false;
        QTest::newRow("star target") << QByteArray("{\"id\": \"com.a.b\", \"targets\": [\"*\"]}") << "1.0.0" << true;
        QTest::newRow("id compared exactly") << QByteArray("\"com.A.b\"") << "1.0.0" << false;
    }
    void matching()
    {
        QFETCH(QByteArray, item);
        QFETCH(QString, version);
        QFETCH(bool, matches);
        const std::optional<BlockRule> rule = BlockRule::tryFromJson(*parsePluginJson(item));
        // An item that gives no rule fails the test here, before the rule is dereferenced.
        QVERIFY(rule);
        QCOMPARE(rule->matches("com.a.b", version, PluginTarget::Pc), matches);
    }

    void blockedListLocation_data()
    {
        QTest::addColumn<QString>("manifest");
        QTest::addColumn<QString>("blocked");
        // The path is cut at the plugins segment and blocked.json is put in its place:
        // /repo/plugins/com.a.b/1.0.0/manifest.json becomes /repo/blocked.json. Port and query are
        // carried over.
        QTest::newRow("source root") << "https://h:8443/repo/plugins/com.a.b/1.0.0/manifest.json?ref=main"
                                     << "https://h:8443/repo/blocked.json?ref=main";
        // With two such segments the first one counts, so the result lies at the host's root and
        // not under /plugins/x.
        QTest::newRow("first plugins segment") << "http://h/plugins/x/plugins/m.json" << "http://h/blocked.json";
        QTest::newRow("case-sensitive") << "http://h/Plugins/x/m.json" << "";
        QTest::newRow("no plugins segment") << "http://h/x/m.json" << "";
    }
    void blockedListLocation()
    {
        QFETCH(QString, manifest);
        QFETCH(QString, blocked);
        const std::optional<QUrl> url = deriveBlockedUrl(QUrl(manifest));
        // An absent URL is compared as an empty string, which is how the rows write "no blocked
        // list".
        QCOMPARE(url ? url->toString() : QString(), blocked);
    }
};

QTEST_GUILESS_MAIN(TestPluginBlockedList)
#include "tst_plugin_blocked_list.moc"
