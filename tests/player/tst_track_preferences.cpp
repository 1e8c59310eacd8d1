/*
 * Checks the rules that pick a subtitle or audio track from a language preference, using data
 * tables whose rows feed the test function of the same name. With an empty or "default" preference
 * the two pickers differ: subtitles fall back to a Chinese track, audio picks nothing. An empty
 * result is mapped to id 0, so the tracks in the tables must have non-zero ids.
 */
#include "player/track_preferences.h"

#include <QTest>

using namespace tavimo;

namespace {
PlayerTrack track(qint64 id, const QString &lang, const QString &title = {})
{
    PlayerTrack t;
    t.id = id;
    t.lang = lang;
    t.title = title;
    return t;
}
} // namespace

class TestTrackPreferences : public QObject
{
    Q_OBJECT
private slots:
    void subtitles_data()
    {
        QTest::addColumn<QList<PlayerTrack>>("tracks");
        QTest::addColumn<QString>("preference");
        QTest::addColumn<qint64>("picked"); // 0: none

        // Tracks 2 and 3 share the language chi, so only the title tells traditional from
        // simplified. The simplified one comes last, so picking it can't be a result of list
        // order.
        const QList<PlayerTrack> mixed = {track(1, u"eng"_qs), track(2, u"chi"_qs, u"繁体"_qs), track(3, u"chi"_qs, u"简体"_qs)};
        QTest::newRow("no preference prefers simplified") << mixed << "" << qint64(3);
        QTest::newRow("default prefers simplified") << mixed << "default" << qint64(3);
        QTest::newRow("traditional") << mixed << "zht" << qint64(2);
        // An explicit preference without a match does not fall back to Chinese as an empty one
        // does.
        QTest::newRow("unmatched preference picks nothing") << mixed << "jpn" << qint64(0);
        // The trailing space and the capitals check that the preference is trimmed and compared
        // without case.
        QTest::newRow("off in capitals") << mixed << "OFF " << qint64(0);
        QTest::newRow("zh-CN uses the simplified list") << mixed << " zh-CN" << qint64(3);
        QTest::newRow("no preference falls back to any chinese")
            << QList<PlayerTrack>{track(1, u"eng"_qs), track(2, u"zho"_qs)} << "" << qint64(2);
        QTest::newRow("no preference, no chinese") << QList<PlayerTrack>{track(1, u"eng"_qs)} << "" << qint64(0);
        // The track has no language, so the title alone must give the match.
        QTest::newRow("japanese by title") << QList<PlayerTrack>{track(1, {}, u"日本語"_qs)} << "ja" << qint64(1);
        QTest::newRow("other code matches language exactly") << QList<PlayerTrack>{track(1, u"fre"_qs), track(2, u"ger"_qs)} << "ger" << qint64(2);
    }
    void subtitles()
    {
        QFETCH(QList<PlayerTrack>, tracks);
        QFETCH(QString, preference);
        const std::optional<PlayerTrack> picked = pickPreferredSubtitleTrack(tracks, preference);
        QTEST(picked ? picked->id : qint64(0), "picked");
    }

    void audio_data()
    {
        QTest::addColumn<QList<PlayerTrack>>("tracks");
        QTest::addColumn<QString>("preference");
        QTest::addColumn<qint64>("picked");
        const QList<PlayerTrack> tracks = {track(1, u"fre"_qs, u"French"_qs), track(2, u"eng"_qs)};
        // Substring matching: "en" is inside "French".
        QTest::newRow("en matches French title first") << tracks << "en" << qint64(1);
        QTest::newRow("default picks nothing") << tracks << "default" << qint64(0);
        QTest::newRow("empty picks nothing") << tracks << "" << qint64(0);
        QTest::newRow("english keyword") << QList<PlayerTrack>{track(1, u"jpn"_qs), track(2, {}, u"English commentary"_qs)} << "eng" << qint64(2);
    }
    void audio()
    {
        QFETCH(QList<PlayerTrack>, tracks);
        QFETCH(QString, preference);
        const std::optional<PlayerTrack> picked = pickPreferredAudioTrack(tracks, preference);
        QTEST(picked ? picked->id : qint64(0), "picked");
    }

    void matching_data()
    {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("preference");
        QTest::addColumn<bool>("matches");
        QTest::newRow("track without language or title") << "" << "" << "en" << false;
        QTest::newRow("zh matches zh-hant") << "zh-hant" << "" << "zh" << true;
        QTest::newRow("chinese keyword in title") << "" << "Chinese (Simplified)" << "chi" << true;
        // The language chi alone isn't enough for chs when the title marks the track as
        // traditional.
        QTest::newRow("simplified does not match traditional") << "chi" << "繁中" << "chs" << false;
        // Even an identical language string is refused, because "default" stands for no preference
        // and not for a language.
        QTest::newRow("default never matches") << "default" << "" << "default" << false;
    }
    void matching()
    {
        QFETCH(QString, lang);
        QFETCH(QString, title);
        QFETCH(QString, preference);
        // The preference comes before the title here, unlike the column order. All three are
        // strings, so a swap would still compile.
        QTEST(matchesPreferredLanguage(lang, preference, title), "matches");
    }

    void offPreference()
    {
        QVERIFY(isSubtitleOffPreference(u" OFF "));
        // A mere prefix of the keyword must not switch subtitles off.
        QVERIFY(!isSubtitleOffPreference(u"of"));
    }
};

QTEST_GUILESS_MAIN(TestTrackPreferences)
#include "tst_track_preferences.moc"
