/*
 * Feeds hand-built manifest bytes, paths, version strings and plugin ids to the plugin code and
 * pins down what is accepted, what is refused and with which exact message. Refusal rows start
 * from a working manifest, change one part of it through a small function, serialise the result
 * and pass it to the parser, whose exception is turned into a string for comparison. Because only
 * one message comes back per manifest, rows with two mistakes also fix the order of the checks.
 * Separate tests read a rich valid manifest field by field and exercise the path, version and id
 * helpers directly. The tests share no state, so they can run alone or in a different order.
 */
#include "plugins/plugin_install_exception.h"
#include "plugins/plugin_json.h"
#include "plugins/plugin_manifest_v1.h"
#include "plugins/plugin_paths.h"
#include "plugins/plugin_sem_ver.h"
#include "plugin_fixtures.h"

#include <QTest>

using namespace tavimo;
using namespace tavimo::test;

namespace {

using Change = std::function<void(QJsonObject &)>;

// Replaces the whole contributions object, so the manifest under test carries these pages and no
// slots. The list is captured by value because the returned function runs after this call has
// ended.
Change pages(QJsonArray list)
{
    return [list](QJsonObject &m) { m["contributions"] = QJsonObject{{"pages", list}}; };
}

// Same idea as pages(), for a manifest with slots and no pages. The plain name slots cannot be
// used for a function here: Qt defines it as a macro, which the "private slots:" section below
// relies on.
Change slotsOf(QJsonArray list)
{
    return [list](QJsonObject &m) { m["contributions"] = QJsonObject{{"slots", list}}; };
}

// Takes the object by value, so the caller's copy stays as it was and one valid page or slot can
// seed many rows. Calls nest to change several keys, as in with(with(p, "icon", " "), "order", 3).
QJsonObject with(QJsonObject o, const QString &key, const QJsonValue &value)
{
    o[key] = value;
    return o;
}

// Drops the key altogether, which lets a row test a missing member as opposed to a blank one.
// Works on its own copy, like with().
QJsonObject without(QJsonObject o, const QString &key)
{
    o.remove(key);
    return o;
}

// The message a manifest is refused with; "TypeError" for a member of the wrong JSON type.
QString refusal(const QByteArray &bytes)
{
    // The parsed manifest is thrown away; only the exception matters here. An exception of a third
    // kind is not caught and would surface as a test failure instead of being mistaken for a
    // refusal.
    try {
        PluginManifestV1::fromBytes(bytes);
    } catch (const PluginJsonTypeError &) {
        // A fixed word stands in for the exception's own text, so the rows expecting it depend on
        // the kind of error and not on its wording.
        return QStringLiteral("TypeError");
    } catch (const PluginInstallException &e) {
        return e.message();
    }
    // Reached only when the manifest was accepted. Since each row of refusedManifests expects a
    // non-empty message, an unexpected acceptance fails the comparison.
    return QString();
}

} // namespace

// Qt Test runs the private slots as tests and pairs each X_data() with X(): the first fills a
// table, the second is called once per row and reads its columns with QFETCH. The column names and
// types in both must match, and the _data functions are not run as tests themselves.
class TestPluginManifest : public QObject
{
    Q_OBJECT
private slots:
    void refusedManifests_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("message");
        // Digest of the three bytes "ok;", which agrees with the size 3 used in the file rows
        // below, so the one member a row spoils is the only thing wrong with its entry.
        const QString sha = sha256Hex("ok;");
        auto row = [](const char *name, QByteArray bytes, QString message) {
            QTest::newRow(name) << bytes << message;
        };
        const QString notJson = QStringLiteral("manifest.json 格式错误，链接可能不是原始 JSON 文件");
        row("syntax error", "{\"id\":", notJson);
        // The byte 0xFF never occurs in UTF-8. The row demands a refusal, not a silent replacement
        // character inside the id.
        row("malformed utf-8", "{\"id\":\"a\xff\"}", notJson);
        // C0 AF is a two-byte spelling of the slash: the payload bits 00000 and 101111 give 0x2F.
        // UTF-8 forbids such overlong forms, so it must fail as bad JSON before the id is even
        // looked at.
        row("utf-8 overlong slash", "{\"id\":\"\xc0\xaf\"}", notJson);
        row("top-level array", "[]", "manifest.json 顶层格式错误（不是对象）");
        row("schemaVersion 2", manifestWith([](QJsonObject &m) { m["schemaVersion"] = 2; }), "仅支持 schemaVersion=1");
        // Qt writes a whole double without a fraction, so a QJsonObject number cannot produce the
        // spelling 1.0. The row puts a text marker in the member instead; the same marker serves
        // the other "written 1.0" rows.
        row("schemaVersion written 1.0", manifestWith([](QJsonObject &m) { m["schemaVersion"] = "__REAL__"; }),
            "仅支持 schemaVersion=1");
        row("schemaVersion as text", manifestWith([](QJsonObject &m) { m["schemaVersion"] = "1"; }), "仅支持 schemaVersion=1");
        row("apiVersion written 1.0", manifestWith([](QJsonObject &m) { m["apiVersion"] = "__REAL__"; }), "仅支持 apiVersion=1");
        // An absent version member gets the same message as a wrong one; there is no default of 1.
        row("apiVersion absent", manifestWith([](QJsonObject &m) { m.remove("apiVersion"); }), "仅支持 apiVersion=1");
        const QString badId = QStringLiteral("manifest.id 格式错误（建议反向域名，如 com.example.plugin）");
        row("id blank", manifestWith([](QJsonObject &m) { m["id"] = "  "; }), badId);
        row("id with slash", manifestWith([](QJsonObject &m) { m["id"] = "com/evil"; }), badId);
        row("id is ..", manifestWith([](QJsonObject &m) { m["id"] = ".."; }), badId);
        // Two mistakes at once: the message must be the one for the id, which fixes the id check
        // ahead of the name check.
        row("bad id before empty name", manifestWith([](QJsonObject &m) { m["id"] = "a b"; m["name"] = ""; }), badId);
        row("name blank", manifestWith([](QJsonObject &m) { m["name"] = " "; }), "manifest.name 不能为空");
        row("description absent", manifestWith([](QJsonObject &m) { m.remove("description"); }), "manifest.description 不能为空");
        row("version two parts", manifestWith([](QJsonObject &m) { m["version"] = "1.2"; }), "manifest.version 不是合法 SemVer：1.2");
        // Cutting this text at the hyphen would leave 1.0.0, a valid core, so the refusal requires
        // that the suffix be checked as well. The row's name gives the reason: the version can end
        // up in a folder name.
        row("version suffix escapes the folder",
            manifestWith([](QJsonObject &m) { m["version"] = "1.0.0-/../../x"; }),
            "manifest.version 不是合法 SemVer：1.0.0-/../../x");
        // The message ends right after the colon because a missing version is reported as an empty
        // string.
        row("minHostVersion absent", manifestWith([](QJsonObject &m) { m.remove("minHostVersion"); }),
            "manifest.minHostVersion 不是合法 SemVer：");
        row("targets not array", manifestWith([](QJsonObject &m) { m["targets"] = "pc"; }), "manifest.targets 格式错误（不是数组）");
        // Unknown names and null are skipped rather than refused, so this list ends up empty and
        // gets the "must not be empty" message. A number in the list is treated differently, see
        // the TypeError rows.
        row("targets none known", manifestWith([](QJsonObject &m) { m["targets"] = QJsonArray{"web", QJsonValue()}; }),
            "manifest.targets 不能为空");
        row("entry not object", manifestWith([](QJsonObject &m) { m["entry"] = QJsonArray{}; }), "manifest.entry 格式错误（不是对象）");
        // The entry object itself is fine, but it lacks the target the manifest declares. The
        // message holds the literal text <target>, not the name of the target.
        row("entry for pc missing", manifestWith([](QJsonObject &m) { m["entry"] = QJsonObject{{"tv", QJsonObject{{"script", "main.js"}}}}; }),
            "manifest.entry.<target> 格式错误（不是对象）");
        row("entry script blank", manifestWith([](QJsonObject &m) { m["entry"] = QJsonObject{{"pc", QJsonObject{{"script", " "}}}}; }),
            "manifest.entry.<target>.script 不能为空");
        row("entry script escapes", manifestWith([](QJsonObject &m) { m["entry"] = QJsonObject{{"pc", QJsonObject{{"script", "../main.js"}}}}; }),
            "禁止路径穿越：../main.js");
        row("files empty", manifestWith([](QJsonObject &m) { m["files"] = QJsonArray{}; }), "manifest.files 不能为空");
        // A wrong container type shares the message of the empty list here, unlike targets, which
        // has a message of its own for that case.
        row("files not array", manifestWith([](QJsonObject &m) { m["files"] = QJsonObject{}; }), "manifest.files 不能为空");
        row("file not object", manifestWith([](QJsonObject &m) { m["files"] = QJsonArray{"main.js"}; }), "manifest.files[] 格式错误（不是对象）");
        row("file path blank", manifestWith([sha](QJsonObject &m) { m["files"] = QJsonArray{QJsonObject{{"path", ""}, {"size", 3}, {"sha256", sha}}}; }),
            "manifest.files[].path 不能为空");
        const QString badSize = QStringLiteral("manifest.files[].size 格式错误");
        row("file size negative", manifestWith([sha](QJsonObject &m) { m["files"] = QJsonArray{QJsonObject{{"path", "main.js"}, {"size", -1}, {"sha256", sha}}}; }), badSize);
        row("file size written 1.0", manifestWith([sha](QJsonObject &m) { m["files"] = QJsonArray{QJsonObject{{"path", "main.js"}, {"size", "__REAL__"}, {"sha256", sha}}}; }), badSize);
        // Size in the wrong JSON type yields the size message, not a TypeError as with name or
        // priority.
        row("file size as text", manifestWith([sha](QJsonObject &m) { m["files"] = QJsonArray{QJsonObject{{"path", "main.js"}, {"size", "3"}, {"sha256", sha}}}; }), badSize);
        const QString badSha = QStringLiteral("manifest.files[].sha256 格式错误（需 64 位小写十六进制）");
        row("sha256 63 characters", manifestWith([sha](QJsonObject &m) { m["files"] = QJsonArray{QJsonObject{{"path", "main.js"}, {"size", 3}, {"sha256", sha.left(63)}}}; }), badSha);
        // Swapping the first character for g keeps the length at 64, so the row can only fail on
        // the character set and not on the length covered by the row above.
        row("sha256 not hex", manifestWith([sha](QJsonObject &m) { m["files"] = QJsonArray{QJsonObject{{"path", "main.js"}, {"size", 3}, {"sha256", QString("g" + sha.mid(1))}}}; }), badSha);
        row("file path absolute", manifestWith([sha](QJsonObject &m) { m["files"] = QJsonArray{QJsonObject{{"path", "/etc/passwd"}, {"size", 3}, {"sha256", sha}}}; }),
            "禁止绝对路径：/etc/passwd");

        const QJsonObject page = validPage();
        row("page not object", manifestWith(pages({1})), "manifest.contributions.pages[] 格式错误（不是对象）");
        row("page id empty", manifestWith(pages({without(page, "id")})), "manifest.contributions.pages[].id 不能为空");
        row("page title empty", manifestWith(pages({with(page, "title", " ")})), "manifest.contributions.pages[].title 不能为空");
        row("page route empty", manifestWith(pages({without(page, "route")})), "manifest.contributions.pages[].route 不能为空");
        row("page route outside /plugin/", manifestWith(pages({with(page, "route", "/home")})), "manifest.contributions.pages[].route 必须以 /plugin/ 开头");
        row("page render empty", manifestWith(pages({without(page, "render")})), "manifest.contributions.pages[].render 不能为空");
        row("page onEvent empty", manifestWith(pages({without(page, "onEvent")})), "manifest.contributions.pages[].onEvent 不能为空");
        // The path holds both a parent segment and an empty last one. Traversal must be reported,
        // which also shows that icons go through the same path rules as files and scripts.
        row("page icon escapes", manifestWith(pages({with(page, "icon", "a/../")})), "禁止路径穿越：a/../");
        row("page targets not array", manifestWith(pages({with(page, "targets", "pc")})), "manifest.contributions.pages[].targets 格式错误（不是数组）");
        // A page's list without a known target is refused with a format message, where the
        // manifest's own list is called empty. Compare "targets none known" above.
        row("page targets unknown", manifestWith(pages({with(page, "targets", QJsonArray{"web"})})), "manifest.contributions.pages[].targets 格式错误");
        // Both names are known targets, but the fixture manifest offers only pc, so a page may not
        // add tv by itself.
        row("page targets not subset", manifestWith(pages({with(page, "targets", QJsonArray{"pc", "tv"})})),
            "manifest.contributions.pages[].targets 必须是 manifest.targets 的子集");
        // The second page gets a different route so that only the id collides; the next row does
        // the reverse. Both keys must therefore be unique on their own.
        row("page id repeated", manifestWith(pages({page, with(page, "route", "/plugin/other")})), "manifest.contributions.pages[].id 不能重复：home");
        row("page route repeated", manifestWith(pages({page, with(page, "id", "other")})), "manifest.contributions.pages[].route 不能重复：/plugin/home");
        // The path is well formed, so the refusal comes from the cross-check: an icon has to be
        // listed in files[] too.
        row("page icon not in files", manifestWith(pages({with(page, "icon", "img/icon.png")})), "页面图标未出现在 files[]：img/icon.png");

        const QJsonObject slot = validSlot();
        row("slot not object", manifestWith(slotsOf({"x"})), "manifest.contributions.slots[] 格式错误（不是对象）");
        row("slot id empty", manifestWith(slotsOf({without(slot, "id")})), "manifest.contributions.slots[].id 不能为空");
        row("slot title empty", manifestWith(slotsOf({without(slot, "title")})), "manifest.contributions.slots[].title 不能为空");
        row("slot slotId empty", manifestWith(slotsOf({without(slot, "slotId")})), "manifest.contributions.slots[].slotId 不能为空");
        row("slot slotId unknown", manifestWith(slotsOf({with(slot, "slotId", "home.sidebar")})),
            "manifest.contributions.slots[].slotId 不受宿主 V1 支持：home.sidebar");
        row("slot render empty", manifestWith(slotsOf({without(slot, "render")})), "manifest.contributions.slots[].render 不能为空");
        row("slot onEvent empty", manifestWith(slotsOf({without(slot, "onEvent")})), "manifest.contributions.slots[].onEvent 不能为空");
        row("slot targets not array", manifestWith(slotsOf({with(slot, "targets", 1)})), "manifest.contributions.slots[].targets 格式错误（不是数组）");
        row("slot targets only web", manifestWith(slotsOf({with(slot, "targets", QJsonArray{"web"})})), "manifest.contributions.slots[].targets 格式错误");
        row("slot targets tv on pc-only", manifestWith(slotsOf({with(slot, "targets", QJsonArray{"tv"})})),
            "manifest.contributions.slots[].targets 必须是 manifest.targets 的子集");
        row("slot id repeated", manifestWith(slotsOf({slot, slot})), "manifest.contributions.slots[].id 不能重复：s1");
        // The pages repeat an id and a route while the slot has an empty title, and the slot's
        // title is what gets reported. So each page and slot is first checked by itself, and the
        // search for repeated values follows only after both lists have passed. Merging the two
        // steps would change this message.
        row("pages checked before slots", manifestWith([&](QJsonObject &m) {
                m["contributions"] = QJsonObject{{"pages", QJsonArray{page, page}}, {"slots", QJsonArray{with(slot, "title", "")}}};
            }),
            "manifest.contributions.slots[].title 不能为空");
        // As with icons, a valid path is not enough: the script must also appear in files[].
        row("entry script not in files", manifestWith([](QJsonObject &m) { m["entry"] = QJsonObject{{"pc", QJsonObject{{"script", "other.js"}}}}; }),
            "入口脚本未出现在 files[]：other.js");

        // A member that is present with the wrong JSON type raises the type error, whereas a
        // missing or blank one gets the "must not be empty" message.
        row("name as number", manifestWith([](QJsonObject &m) { m["name"] = 5; }), "TypeError");
        row("target element a number", manifestWith([](QJsonObject &m) { m["targets"] = QJsonArray{"pc", 5}; }), "TypeError");
        // Text is not converted to a boolean, so "true" in quotes cannot switch network access on.
        row("network enabled as text", manifestWith([](QJsonObject &m) {
                m["permissions"] = QJsonObject{{"network", QJsonObject{{"enabled", "true"}}}};
            }),
            "TypeError");
        // An integer member has to be spelled as an integer; a value with a fraction part is a
        // type error even if the fraction is zero.
        row("slot priority written 1.0", manifestWith(slotsOf({with(slot, "priority", "__REAL__")})), "TypeError");
        row("page order as text", manifestWith(pages({with(page, "order", "1")})), "TypeError");
        row("page entry as number", manifestWith(pages({with(page, "entry", 1)})), "TypeError");
    }
    void refusedManifests()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, message);
        // Compares the entire message, so a change in wording or in the order of checks shows up
        // here.
        QCOMPARE(refusal(bytes), message);
    }

    // Collects the tolerated variations in one manifest: stray spaces, upper case, nulls, unknown
    // targets and omitted optional members. The assertions then show what each is normalised to.
    void readsAValidManifest()
    {
        const QByteArray js = "main();";
        QJsonObject m = baseManifest("com.example.full", "2.1.0", {{"main.js", js}, {"img/icon.png", "png"}});
        // Shows trimming, case folding and skipping in one list: " PC " becomes Pc, tv stays, and
        // web and null vanish, leaving exactly Pc and Tv in that order.
        m["targets"] = QJsonArray{" PC ", "tv", "web", QJsonValue()};
        m["entry"] = QJsonObject{{"pc", QJsonObject{{"script", "main.js"}}},
                                 {"tv", QJsonObject{{"script", " main.js "}}},
                                 {"mobile", 42}}; // undeclared target: never read
        // Qt's JSON containers hand out copies, so the changed object must be written back into
        // the array and the array into the manifest; otherwise the edit would be lost.
        QJsonArray files = m["files"].toArray();
        QJsonObject first = files[0].toObject();
        // An upper-case digest must load, although the refusal message for a bad one asks for
        // lower case.
        first["sha256"] = first["sha256"].toString().toUpper();
        files[0] = first;
        m["files"] = files;
        // The four entries are a padded name, an empty string, a null and a repeat. Trimming and
        // dropping blanks and nulls leaves a.com twice, because repeats are kept.
        QJsonArray domains{" a.com ", ""};
        domains.append(QJsonValue());
        domains.append("a.com");
        QJsonObject network{{"enabled", true}};
        network["domains"] = domains;
        m["permissions"] = QJsonObject{{"network", network}};
        // A page and a slot both use the id "shared", which is allowed: ids must be unique within
        // their own list, not across the two. The blank icon counts as no icon, and the first page
        // and slot name no targets of their own.
        m["contributions"] = QJsonObject{
            {"pages", QJsonArray{with(with(validPage("shared"), "icon", " "), "order", 3), with(with(validPage("p2", "/plugin/p2"), "icon", "img/icon.png"), "targets", QJsonArray{"tv"})}},
            {"slots", QJsonArray{validSlot("shared"), with(with(validSlot("s2", "player.appbar.trailing"), "priority", 7), "targets", QJsonArray{"PC"})}}};

        const PluginManifestV1 manifest = PluginManifestV1::fromBytes(jsonBytes(m));
        QCOMPARE(manifest.id, "com.example.full");
        QCOMPARE(manifest.targets, (QList<PluginTarget>{PluginTarget::Pc, PluginTarget::Tv}));
        QCOMPARE(manifest.entry.entryForTarget(PluginTarget::Tv).script, "main.js");
        // Mobile is not among the declared targets, so its entry stays unset and the number 42
        // raises no type error.
        QVERIFY(!manifest.entry.mobile);
        QCOMPARE(manifest.files.size(), 2);
        // The icon precedes main.js in files[], though the call above names main.js first. Size 3
        // at index 0 belongs to the content "png"; "main();" would be 7.
        QCOMPARE(manifest.files[1].path, "main.js");
        QCOMPARE(manifest.files[1].sha256, sha256Hex(js));
        QCOMPARE(manifest.files[0].size, 3);
        QVERIFY(manifest.permissions.network.enabled);
        QCOMPARE(manifest.permissions.network.domains, (QStringList{"a.com", "a.com"}));

        QCOMPARE(manifest.contributions.pages.size(), 2);
        QVERIFY(!manifest.contributions.pages[0].icon);
        // Without targets of its own, a page takes over the manifest's list; the slot check
        // further down expects the same.
        QCOMPARE(manifest.contributions.pages[0].targets, manifest.targets);
        QCOMPARE(manifest.contributions.pages[1].icon, QString("img/icon.png"));
        QCOMPARE(manifest.contributions.pages[1].targets, QList<PluginTarget>{PluginTarget::Tv});
        QCOMPARE(manifest.contributions.slotContributions.size(), 2);
        // Priority defaults to 0 when the slot leaves it out.
        QCOMPARE(manifest.contributions.slotContributions[0].priority, 0);
        QCOMPARE(manifest.contributions.slotContributions[0].targets, manifest.targets);
        QCOMPARE(manifest.contributions.slotContributions[1].priority, 7);
        QCOMPARE(manifest.contributions.slotContributions[1].targets, QList<PluginTarget>{PluginTarget::Pc});

        try {
            manifest.entry.entryForTarget(PluginTarget::Mobile);
            // Reached only if the lookup did not throw. QFAIL records the failure, so a silently
            // returned empty entry cannot pass.
            QFAIL("mobile has no entry");
        } catch (const PluginInstallException &e) {
            QCOMPARE(e.message(), "插件不支持当前端：mobile");
            QCOMPARE(e.toString(), "PluginInstallException: 插件不支持当前端：mobile");
        }
    }

    // A container of the wrong shape reads as if it were absent, in contrast to a wrongly typed
    // scalar such as enabled, which is refused.
    void permissionsAndContributionsOfOtherShapesReadAsNone()
    {
        const PluginManifestV1 m = PluginManifestV1::fromBytes(manifestWith([](QJsonObject &o) {
            o["permissions"] = QJsonArray{};
            o["contributions"] = QJsonObject{{"pages", QJsonObject{}}, {"slots", "x"}};
        }));
        QVERIFY(!m.permissions.network.enabled);
        QVERIFY(m.permissions.network.domains.isEmpty());
        QVERIFY(m.contributions.pages.isEmpty() && m.contributions.slotContributions.isEmpty());
        // The faulty domains value affects only itself: the list becomes empty while enabled keeps
        // its value true.
        const PluginManifestV1 n = PluginManifestV1::fromBytes(manifestWith([](QJsonObject &o) {
            o["permissions"] = QJsonObject{{"network", QJsonObject{{"enabled", true}, {"domains", "a.com"}}}};
        }));
        QVERIFY(n.permissions.network.enabled);
        QVERIFY(n.permissions.network.domains.isEmpty());
    }

    // An empty message column means the path is accepted.
    void relativePaths_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("message");
        QTest::newRow("plain") << "a/b.js" << "";
        QTest::newRow("spaces, dots and non-ASCII") << " 目录/my file.v2.js " << "";
        // Two spaces count as empty, so blanks are trimmed before that test. The row above shows
        // that outer spaces around a real path are tolerated.
        QTest::newRow("empty") << "  " << "路径不能为空";
        // The leading slash must be recognised before the path is split, or this would be reported
        // as an empty segment.
        QTest::newRow("absolute") << "/x" << "禁止绝对路径：/x";
        QTest::newRow("backslash") << "a\\b" << "路径必须使用 / 分隔：a\\b";
        QTest::newRow("drive letter") << "C:x" << "禁止盘符/协议前缀：C:x";
        // Built from pieces because a plain literal with an embedded zero would end at it when
        // converted to QString. The message must carry the zero character through as well.
        QTest::newRow("nul") << QString(QString("a") + QChar(0) + "b") << QString(QString("路径包含非法字符：a") + QChar(0) + "b");
        // A single dot is refused with the traversal message, just like two dots.
        QTest::newRow("dot segment") << "a/./b" << "禁止路径穿越：a/./b";
        QTest::newRow("double slash") << "a//b" << "路径包含空段：a//b";
        QTest::newRow("trailing slash") << "a/b/" << "路径包含空段：a/b/";
        QTest::newRow("parent first") << "../x" << "禁止路径穿越：../x";
        // Segments are a, .. and an empty one; the parent segment comes first and decides the
        // message.
        QTest::newRow("parent before empty") << "a/../" << "禁止路径穿越：a/../";
    }
    void relativePaths()
    {
        QFETCH(QString, path);
        QFETCH(QString, message);
        // Stays a null string when nothing is thrown. QString treats null and empty as equal, so
        // it matches the "" of the accepted rows.
        QString got;
        try {
            validateRelativePath(path);
        } catch (const PluginInstallException &e) {
            got = e.message();
        }
        QCOMPARE(got, message);
    }

    // Invalid text is reported through the flag with all three parts at zero, not through an
    // exception.
    void semVer_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QList<qint64>>("parts");
        QTest::newRow("plain") << "1.2.3" << true << QList<qint64>{1, 2, 3};
        QTest::newRow("suffixes ignored") << "1.2.3-beta.1+exp" << true << QList<qint64>{1, 2, 3};
        QTest::newRow("build only") << " 1.2.3+x " << true << QList<qint64>{1, 2, 3};
        QTest::newRow("leading zeros") << "01.002.3" << true << QList<qint64>{1, 2, 3};
        QTest::newRow("spaces around parts") << "1. 2 .3" << true << QList<qint64>{1, 2, 3};
        // Everything from the plus sign on is dropped as build data, which leaves an empty core
        // here. The plus is not read as a number's sign.
        QTest::newRow("plus cuts like a build suffix") << "+1.2.3" << false << QList<qint64>{0, 0, 0};
        // Parts accept a 0x prefix: 1F is 1 * 16 + 15 = 31. Leading zeros, on the other hand, do
        // not switch to octal, as 002 reads as 2 above.
        QTest::newRow("hex part") << "0x1F.0.0" << true << QList<qint64>{31, 0, 0};
        QTest::newRow("two parts") << "1.2" << false << QList<qint64>{0, 0, 0};
        QTest::newRow("four parts") << "1.2.3.4" << false << QList<qint64>{0, 0, 0};
        QTest::newRow("v prefix") << "v1.2.3" << false << QList<qint64>{0, 0, 0};
        QTest::newRow("empty part") << "1..3" << false << QList<qint64>{0, 0, 0};
        // The 20-digit number exceeds the qint64 maximum of 9223372036854775807, and the whole
        // version becomes invalid instead of wrapping around.
        QTest::newRow("overflow") << "99999999999999999999.0.0" << false << QList<qint64>{0, 0, 0};
        QTest::newRow("word") << "latest" << false << QList<qint64>{0, 0, 0};
    }
    void semVer()
    {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QFETCH(QList<qint64>, parts);
        const SemVer v = SemVer::tryParse(text);
        QCOMPARE(v.isValid, valid);
        QCOMPARE((QList<qint64>{v.major, v.minor, v.patch}), parts);
        // The original text is kept exactly, including outer spaces and for invalid versions too.
        QCOMPARE(v.text, text);
    }

    void semVerComparison_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<int>("sign");
        // Compared as text, "1.10.0" would sort before "1.9.9"; as numbers, 10 beats 9 in the
        // second part.
        QTest::newRow("numeric, not lexical") << "1.10.0" << "1.9.9" << 1;
        QTest::newRow("suffix ignored") << "1.0.0-rc" << "1.0.0" << 0;
        QTest::newRow("major decides") << "1.99.99" << "2.0.0" << -1;
        QTest::newRow("only a invalid") << "x" << "0.0.1" << -1;
        // An invalid version also has the parts 0, 0, 0, so comparing numbers alone would give a
        // tie. Validity must be considered first for 0.0.0 to win.
        QTest::newRow("only b invalid") << "0.0.0" << "x" << 1;
        QTest::newRow("both invalid") << "x" << "y" << 0;
    }
    void semVerComparison()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(int, sign);
        const int got = comparePluginSemVerV1(a, b);
        // Reduces the result to -1, 0 or 1, so the comparison may return other magnitudes: 5 gives
        // 1 - 0 = 1 and -3 gives 0 - 1 = -1.
        QCOMPARE((got > 0) - (got < 0), sign);
    }

    // Outer spaces are tolerated and a single word passes, so the reverse-domain form in the
    // refusal message is a recommendation. Names made only of one or two dots are refused even
    // though the dot is a permitted character, since file systems give them a special meaning.
    void pluginIds_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<bool>("valid");
        QTest::newRow("reverse domain") << " com.example-x_1 " << true;
        QTest::newRow("single word") << "demo" << true;
        QTest::newRow("dot") << "." << false;
        QTest::newRow("dot dot") << ".." << false;
        QTest::newRow("space inside") << "com example" << false;
        QTest::newRow("colon") << "c:x" << false;
        QTest::newRow("non-ASCII") << "插件" << false;
    }
    void pluginIds()
    {
        QFETCH(QString, id);
        QFETCH(bool, valid);
        QCOMPARE(validPluginId(id), valid);
    }
};

// Starts the tests with a QCoreApplication, so no display is needed. The .moc include after it is
// required because a class with Q_OBJECT is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestPluginManifest)
#include "tst_plugin_manifest.moc"
