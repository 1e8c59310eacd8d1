#include "core/app_config.h"

#include <QTest>

using namespace tavimo;

class TestEdition : public QObject
{
    Q_OBJECT
private slots:
    void serverTypeFromId_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<MediaServerType>("expected");
        QTest::newRow("mixed case with blanks") << " JellyFin " << MediaServerType::Jellyfin;
        QTest::newRow("brolt") << "brolt" << MediaServerType::Brolt;
        QTest::newRow("plex upper") << "PLEX" << MediaServerType::Plex;
        QTest::newRow("webdav ideographic space") << QString::fromUtf16(u"\u3000webdav\t") << MediaServerType::WebDav;
        QTest::newRow("emby") << "emby" << MediaServerType::Emby;
        QTest::newRow("unknown kind") << "smb" << MediaServerType::Emby;
        QTest::newRow("empty") << "" << MediaServerType::Emby;
        QTest::newRow("null") << QString() << MediaServerType::Emby;
    }
    void serverTypeFromId()
    {
        QFETCH(QString, id);
        QFETCH(MediaServerType, expected);
        QCOMPARE(mediaServerTypeFromId(id), expected);
    }

    void serverTypeTable()
    {
        // id round trip, label and Emby-likeness for every kind in declared order
        const QStringList ids = {"emby", "jellyfin", "brolt", "plex", "webdav"};
        const QStringList labels = {"Emby", "Jellyfin", "BROLT", "Plex", "WebDAV"};
        const QList<bool> embyLike = {true, true, true, false, false};
        int i = 0;
        for (MediaServerType t : allMediaServerTypes) {
            QCOMPARE(toId(t), ids[i]);
            QCOMPARE(label(t), labels[i]);
            QCOMPARE(isEmbyLike(t), embyLike[i]);
            QCOMPARE(mediaServerTypeFromId(toId(t)), t);
            ++i;
        }
    }

    void productFromId_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<AppProduct>("expected");
        QTest::newRow("BROLT with blanks") << "  BROLT " << AppProduct::Brolt;
        QTest::newRow("sorvane is not an id") << "sorvane" << AppProduct::Tavimo;
        QTest::newRow("tavimo") << "tavimo" << AppProduct::Tavimo;
        QTest::newRow("empty") << "" << AppProduct::Tavimo;
    }
    void productFromId()
    {
        QFETCH(QString, id);
        QFETCH(AppProduct, expected);
        QCOMPARE(appProductFromId(id), expected);
        QCOMPARE(isSecondEdition(appProductFromId(id)), expected == AppProduct::Brolt);
    }

    void displayNames()
    {
        QCOMPARE(displayName(AppProduct::Tavimo), QStringLiteral("Tavimo"));
        QCOMPARE(displayName(AppProduct::Brolt), QStringLiteral("Sorvane"));
        QCOMPARE(AppConfig::fromValues(u"brolt", u"", u"").displayName(), QStringLiteral("Sorvane"));
    }

    void blankRepoValuesFallBack()
    {
        const AppConfig c = AppConfig::fromValues(u"tavimo", u"   ", u"\t");
        QCOMPARE(c.repoOwner(), defaultRepoOwner.toString());
        QCOMPARE(c.repoName(), QStringLiteral("Tavimo"));
        QCOMPARE(c.repoUrl(), QStringLiteral("https://github.com/tavimo-app/Tavimo"));
        const AppConfig named = AppConfig::fromValues(u"tavimo", u" me ", u" Repo ");
        QCOMPARE(named.repoUrl(), QStringLiteral("https://github.com/me/Repo"));
    }

    void equalityAndHash()
    {
        const AppConfig a = AppConfig::fromValues(u"tavimo", u"o", u"n");
        const AppConfig b = AppConfig::fromValues(u"tavimo", u"o", u"n");
        const AppConfig c = AppConfig::fromValues(u"tavimo", u"o", u"other");
        QVERIFY(a == b);
        QCOMPARE(qHash(a), qHash(b));
        QVERIFY(!(a == c));
        QCOMPARE(a.featureFlags().orderedTypes().size(), 5);
    }

    void featureFlagHashIgnoresInsertionOrder()
    {
        AppFeatureFlags x, y;
        x.enabledServerTypes = {MediaServerType::Plex, MediaServerType::Emby};
        y.enabledServerTypes.insert(MediaServerType::Emby);
        y.enabledServerTypes.insert(MediaServerType::Plex);
        QVERIFY(x == y);
        QCOMPARE(qHash(x), qHash(y));
        QCOMPARE(x.orderedTypes(), (QList<MediaServerType>{MediaServerType::Emby, MediaServerType::Plex}));
    }

    void currentIsBuiltOnce()
    {
        QCOMPARE(&AppConfig::current(), &AppConfig::current());
        QCOMPARE(AppConfig::current().featureFlags(), AppFeatureFlags::all());
    }
};

QTEST_GUILESS_MAIN(TestEdition)
#include "tst_edition.moc"
