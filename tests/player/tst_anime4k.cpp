/*
 * Checks that applying an Anime4K preset copies the shader assets into the cache folder and sets
 * the player's shader list to exactly that preset's files, in order. One player and one set of
 * folders serve every case, so each case starts from what the previous ones extracted and applied.
 * The first case needs an asset left out during set-up; the second supplies it and completes the
 * extraction on which the rest rely.
 */
#include "await.h"
#include "temp_app_dirs.h"
#include "test_clip.h"

#include "player/anime4k.h"
#include "player/mpv_player.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace tavimo;
using tavimo::test::await;

namespace {

// The presets' chains below draw on these ten files and no others; a name missing here would have
// no asset to extract.
const QStringList allShaders = {
    u"Clamp_Highlights"_qs,  u"Restore_CNN_M"_qs,    u"Restore_CNN_M_2"_qs,          u"Restore_CNN_Soft_M"_qs,
    u"Restore_CNN_Soft_M_2"_qs, u"Upscale_CNN_x2_M"_qs, u"Upscale_CNN_x2_M_2"_qs, u"Upscale_Denoise_CNN_x2_M"_qs,
    u"AutoDownscalePre_x2"_qs, u"AutoDownscalePre_x4"_qs};

// A minimal valid mpv user shader: passes the picture through.
QByteArray shaderSource(const QString &name)
{
    return "//!DESC " + name.toUtf8() + " (test pass-through)\n//!HOOK MAIN\n//!BIND HOOKED\n"
           "vec4 hook() { return HOOKED_tex(HOOKED_pos); }\n";
}

void writeShader(const QString &dir, const QString &name, const QByteArray &content)
{
    QFile f(dir + u"/Anime4K_" + name + u".glsl");
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(content);
}

QStringList shaderList(MpvPlayer &player)
{
    return player.propertyNode(u"glsl-shaders"_qs).toStringList();
}

} // namespace

// The extraction is process-wide state, so the cases run in this order: a missing asset first,
// then a stale empty file, then the presets.
class TestAnime4k : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        m_dirs = std::make_unique<tavimo::test::TempAppDirs>();
        QVERIFY(m_assets.isValid());
        qputenv("TAVIMO_SHADER_DIR", m_assets.path().toUtf8());
        m_player = std::make_unique<MpvPlayer>(QStringList{u"vo=null"_qs, u"ao=null"_qs}, MpvPlayerSettings{});
        // One shader of preset A is held back for the first case to miss.
        for (const QString &name : allShaders)
            if (name != u"Upscale_CNN_x2_M_2")
                writeShader(m_assets.path(), name, shaderSource(name));
    }

    void missingAssetFailsApply()
    {
        try {
            await(Anime4k::apply(m_player.get(), Anime4kPreset::A));
            QFAIL("apply succeeded without the shader asset");
        } catch (const std::exception &e) {
            QVERIFY2(QString::fromUtf8(e.what()).contains(u"Anime4K_Upscale_CNN_x2_M_2.glsl"), e.what());
        }
        // Five of preset A's six assets were there, yet none may reach the player: a preset
        // applies whole or not at all.
        QCOMPARE(shaderList(*m_player), QStringList());
    }

    void emptyFileFromAnEarlierRunIsRewritten()
    {
        // With the asset now in place, the earlier failure must not stick in the process.
        writeShader(m_assets.path(), u"Upscale_CNN_x2_M_2"_qs, shaderSource(u"Upscale_CNN_x2_M_2"_qs));
        const QString extracted = Anime4k::extractDirectory();
        QVERIFY(extracted.startsWith(m_dirs->cacheHome()));
        QVERIFY(QDir().mkpath(extracted));
        // An empty file passes a check for mere existence, so extraction has to look further than
        // that.
        QFile empty(extracted + u"/Anime4K_Restore_CNN_M.glsl");
        QVERIFY(empty.open(QIODevice::WriteOnly | QIODevice::Truncate));
        empty.close();

        // Two applies before any extraction finished share one.
        auto first = Anime4k::apply(m_player.get(), Anime4kPreset::A);
        auto second = Anime4k::apply(m_player.get(), Anime4kPreset::B);
        await(std::move(first));
        await(std::move(second));
        QCOMPARE(QFileInfo(empty.fileName()).size(), shaderSource(u"Restore_CNN_M"_qs).size());
        // All ten are copied although A and B together use seven, and a visible leftover file
        // would also break the count.
        QCOMPARE(QDir(extracted).entryList(QDir::Files).size(), allShaders.size());
    }

    void presets_data()
    {
        QTest::addColumn<Anime4kPreset>("preset");
        QTest::addColumn<QStringList>("chain");
        // An empty chain: applying Off has to empty the player's list.
        QTest::newRow("off") << Anime4kPreset::Off << QStringList{};
        QTest::newRow("a") << Anime4kPreset::A
                           << QStringList{u"Clamp_Highlights"_qs, u"Restore_CNN_M"_qs, u"Upscale_CNN_x2_M"_qs,
                                          u"AutoDownscalePre_x2"_qs, u"AutoDownscalePre_x4"_qs, u"Upscale_CNN_x2_M_2"_qs};
        QTest::newRow("b") << Anime4kPreset::B
                           << QStringList{u"Clamp_Highlights"_qs, u"Restore_CNN_Soft_M"_qs, u"Upscale_CNN_x2_M"_qs,
                                          u"AutoDownscalePre_x2"_qs, u"AutoDownscalePre_x4"_qs, u"Upscale_CNN_x2_M_2"_qs};
        // One denoising upscaler stands where A and B run a restore and an upscale step, so this
        // chain has five files, not six.
        QTest::newRow("c") << Anime4kPreset::C
                           << QStringList{u"Clamp_Highlights"_qs, u"Upscale_Denoise_CNN_x2_M"_qs, u"AutoDownscalePre_x2"_qs,
                                          u"AutoDownscalePre_x4"_qs, u"Upscale_CNN_x2_M_2"_qs};
        // A's chain with a second restore pass between the first upscale and the downscale steps;
        // BB does the same to B's.
        QTest::newRow("aa") << Anime4kPreset::AA
                            << QStringList{u"Clamp_Highlights"_qs, u"Restore_CNN_M"_qs, u"Upscale_CNN_x2_M"_qs,
                                           u"Restore_CNN_M_2"_qs, u"AutoDownscalePre_x2"_qs, u"AutoDownscalePre_x4"_qs,
                                           u"Upscale_CNN_x2_M_2"_qs};
        QTest::newRow("bb") << Anime4kPreset::BB
                            << QStringList{u"Clamp_Highlights"_qs, u"Restore_CNN_Soft_M"_qs, u"Upscale_CNN_x2_M"_qs,
                                           u"Restore_CNN_Soft_M_2"_qs, u"AutoDownscalePre_x2"_qs,
                                           u"AutoDownscalePre_x4"_qs, u"Upscale_CNN_x2_M_2"_qs};
        // Here the added restore pass comes after the downscale steps, not before them as in AA
        // and BB.
        QTest::newRow("ca") << Anime4kPreset::CA
                            << QStringList{u"Clamp_Highlights"_qs, u"Upscale_Denoise_CNN_x2_M"_qs,
                                           u"AutoDownscalePre_x2"_qs, u"AutoDownscalePre_x4"_qs, u"Restore_CNN_M"_qs,
                                           u"Upscale_CNN_x2_M_2"_qs};
    }
    void presets()
    {
        QFETCH(Anime4kPreset, preset);
        QFETCH(QStringList, chain);
        // Start from another chain: apply replaces, it never adds to what was there.
        await(Anime4k::apply(m_player.get(), Anime4kPreset::BB));
        await(Anime4k::apply(m_player.get(), preset));
        QStringList expected;
        for (const QString &name : chain)
            expected << Anime4k::extractDirectory() + u"/Anime4K_" + name + u".glsl";
        // Compared as lists, so a wrong order fails as well as a wrong file.
        QCOMPARE(shaderList(*m_player), expected);
        QCOMPARE(anime4kPresetFromId(toId(preset)), preset);
    }

    void clearAndStoredIds()
    {
        await(Anime4k::apply(m_player.get(), Anime4kPreset::C));
        await(Anime4k::clear(m_player.get()));
        QCOMPARE(shaderList(*m_player), QStringList());
        // Spaces around a stored id are ignored, and an unknown one means Off rather than an
        // error.
        QCOMPARE(anime4kPresetFromId(u" ca "), Anime4kPreset::CA);
        QCOMPARE(anime4kPresetFromId(u"x"), Anime4kPreset::Off);
    }

    // Ends the player while the folders with its shader files still exist; those go with the test
    // object.
    void cleanupTestCase() { m_player.reset(); }

private:
    std::unique_ptr<tavimo::test::TempAppDirs> m_dirs;
    QTemporaryDir m_assets;
    std::unique_ptr<MpvPlayer> m_player;
};

QTEST_GUILESS_MAIN(TestAnime4k)
#include "tst_anime4k.moc"
