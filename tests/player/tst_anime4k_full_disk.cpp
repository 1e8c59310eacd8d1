// The shader copies on a cache disk that cannot take them. Its own process: the extraction
// folder is chosen once per process, here on a small file system.
#include "await.h"
#include "small_file_system.h"
#include "temp_app_dirs.h"

#include "core/app_diagnostics_logger.h"
#include "player/anime4k.h"
#include "player/mpv_player.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cerrno>

using namespace tavimo;
using tavimo::test::await;

namespace {

// Every shader some preset runs: the extraction copies each of them.
QStringList allShaders()
{
    QStringList names;
    for (Anime4kPreset preset : {Anime4kPreset::A, Anime4kPreset::B, Anime4kPreset::C, Anime4kPreset::AA,
                                 Anime4kPreset::BB, Anime4kPreset::CA})
        for (const QString &file : Anime4k::shaderFiles(preset)) {
            const QString name = file.mid(8).chopped(5); // "Anime4K_" ... ".glsl"
            if (!names.contains(name))
                names.append(name);
        }
    return names;
}

// A pass-through shader as large as the real ones, so that a full disk cuts it off midway.
QByteArray shaderSource(const QString &name)
{
    return "//!DESC " + name.toUtf8() + " (test pass-through)\n" + QByteArray(48 * 1024, '/') + "\n"
           "//!HOOK MAIN\n//!BIND HOOKED\nvec4 hook() { return HOOKED_tex(HOOKED_pos); }\n";
}

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

class TestAnime4kFullDisk : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        m_fs = std::make_unique<test::SmallFileSystem>(1024 * 1024);
        REQUIRE_SMALL_FILE_SYSTEM(*m_fs);
        m_dirs = std::make_unique<test::TempAppDirs>();
        qputenv("XDG_CACHE_HOME", m_fs->path().toUtf8());
        QVERIFY(m_assets.isValid());
        qputenv("TAVIMO_SHADER_DIR", m_assets.path().toUtf8());
        for (const QString &name : allShaders()) {
            QFile f(m_assets.filePath(u"Anime4K_" + name + u".glsl"));
            QVERIFY(f.open(QIODevice::WriteOnly));
            QCOMPARE(f.write(shaderSource(name)), shaderSource(name).size());
        }
        m_player = std::make_unique<MpvPlayer>(QStringList{u"vo=null"_qs, u"ao=null"_qs}, MpvPlayerSettings{});
        QVERIFY(Anime4k::extractDirectory().startsWith(m_fs->path()));
    }

    // The preset fails with the system's reason and leaves no empty or cut-off shader, which a
    // later apply would take as extracted and hand to the player.
    void aFullDiskFailsThePresetAndLeavesNoBrokenShader_data()
    {
        QTest::addColumn<qint64>("leaveBytes");
        QTest::newRow("full to the last byte") << qint64(0);
        QTest::newRow("room for some shaders") << qint64(160 * 1024);
    }
    void aFullDiskFailsThePresetAndLeavesNoBrokenShader()
    {
        QFETCH(qint64, leaveBytes);
        QVERIFY(QDir().mkpath(Anime4k::extractDirectory()));
        QVERIFY(m_fs->fill(leaveBytes));
        const qsizetype logFrom = AppDiagnosticsLogger::instance().snapshot().size();
        try {
            await(Anime4k::apply(m_player.get(), Anime4kPreset::A));
            QFAIL("the preset was applied on a full disk");
        } catch (const std::exception &e) {
            const QString message = QString::fromUtf8(e.what());
            QVERIFY2(message.startsWith(u"Anime4K shader could not be written: "), e.what());
            QVERIFY2(message.contains(qt_error_string(ENOSPC)), e.what());
        }
        // The pages show one message for any failed preset; the reason is in the log.
        const QList<AppDiagnosticsLogEntry> log = AppDiagnosticsLogger::instance().snapshot().mid(logFrom);
        QVERIFY(std::any_of(log.cbegin(), log.cend(), [](const AppDiagnosticsLogEntry &e) {
            return e.category == u"anime4k" && e.toTextLine().contains(qt_error_string(ENOSPC))
                && e.toTextLine().contains(u"preset");
        }));
        QCOMPARE(m_player->propertyNode(u"glsl-shaders"_qs).toStringList(), QStringList());
        const QDir extracted(Anime4k::extractDirectory());
        for (const QString &file : extracted.entryList(QDir::Files | QDir::Hidden)) {
            const QString name = file.mid(8).chopped(5); // "Anime4K_" ... ".glsl"
            QVERIFY2(allShaders().contains(name), qPrintable(file));
            QVERIFY2(readAll(extracted.filePath(file)) == shaderSource(name), qPrintable(file));
        }
    }

    // Once there is room, the next apply extracts every shader whole.
    void withRoomAgainThePresetApplies()
    {
        await(Anime4k::apply(m_player.get(), Anime4kPreset::A));
        QCOMPARE(m_player->propertyNode(u"glsl-shaders"_qs).toStringList().size(), 6);
        for (const QString &name : allShaders())
            QCOMPARE(readAll(Anime4k::extractDirectory() + u"/Anime4K_" + name + u".glsl"), shaderSource(name));
    }

    // Room again after every case, also after a failed one.
    void cleanup()
    {
        if (m_fs)
            m_fs->makeRoom();
    }
    void cleanupTestCase() { m_player.reset(); }

private:
    std::unique_ptr<test::SmallFileSystem> m_fs;
    std::unique_ptr<test::TempAppDirs> m_dirs;
    QTemporaryDir m_assets;
    std::unique_ptr<MpvPlayer> m_player;
};

QTEST_GUILESS_MAIN(TestAnime4kFullDisk)
#include "tst_anime4k_full_disk.moc"
