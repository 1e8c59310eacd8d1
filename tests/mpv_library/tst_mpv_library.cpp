/*
 * Checks that libmpv enters the process only when it is asked for, that a failed load gives a
 * readable AppError, and that a real load can play a clip. Qt Test runs the slots in declaration
 * order and the tests depend on it: a mapped library would spoil the earlier checks, so the real
 * load comes last.
 */
#include "await.h"
#include "test_clip.h"

#include "core/errors.h"
#include "player/mpv_library.h"
#include "player/mpv_player.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace tavimo;
using tavimo::test::await;

namespace {

// The kernel lists each file mapped into the process here, so this sees libmpv however it was
// loaded, including versioned names such as libmpv.so.2. It works only where /proc exists.
bool libmpvMapped()
{
    QFile maps(u"/proc/self/maps"_qs);
    if (!maps.open(QIODevice::ReadOnly))
        qFatal("cannot read /proc/self/maps");
    return maps.readAll().contains("/libmpv.so");
}

} // namespace

class TestMpvLibrary : public QObject
{
    Q_OBJECT
private slots:
    // Runs first: nothing before the player's first use may pull libmpv into the process.
    void notMappedBeforeFirstUse() { QVERIFY(!libmpvMapped()); }

    void failsWithAClearMessage_data()
    {
        QTest::addColumn<QString>("library");
        QTest::addColumn<QString>("reasonMentions");
        QTest::newRow("missing") << u"libtavimo-missing-mpv.so.2"_qs << u"libtavimo-missing-mpv.so.2"_qs;
        QTest::newRow("not a library") << u"<text file>"_qs << u"not-a-library.so"_qs;
        // A genuine shared library that opens but has no mpv functions, so the failure comes from
        // looking up a symbol and the message must name it.
        QTest::newRow("no libmpv functions") << u"libz.so.1"_qs << u"mpv_client_api_version"_qs;
    }
    void failsWithAClearMessage()
    {
        QFETCH(QString, library);
        QFETCH(QString, reasonMentions);
        QTemporaryDir dir;
        // The row holds a placeholder because the temporary directory's path is known only when
        // the test runs.
        if (library == u"<text file>") {
            library = dir.filePath(u"not-a-library.so"_qs);
            QFile file(library);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("not an ELF file\n");
        }
        try {
            MpvLibrary::load(library);
            QFAIL("loading succeeded");
        } catch (const AppError &e) {
            QVERIFY2(e.message().startsWith(u"libmpv could not be loaded: "), qPrintable(e.message()));
            QVERIFY2(e.message().contains(reasonMentions), qPrintable(e.message()));
        }
        QVERIFY(!libmpvMapped());
    }

    void realLibraryPlaysThroughThePlayer()
    {
        await(MpvLibrary::loadInBackground());
        QVERIFY(libmpvMapped());
        const MpvLibrary &mpv = MpvLibrary::instance();
        // The client API version keeps its major number in the upper 16 bits: 0x20003 >> 16 gives
        // 2. The shift binds tighter than the comparison.
        QVERIFY(mpv.client_api_version() >> 16 >= MpvLibrary::minimumApiMajor);

        const QString clip = test::makeTestClip({.seconds = 2});
        MpvPlayerSettings settings;
        // The null output plays without a sound device.
        settings.audioOutput = u"null"_qs;
        MpvPlayer player({}, settings);
        await(player.open(clip, {}, false));
        QTRY_VERIFY(player.duration() > 1.5);
        QCOMPARE(player.propertyString(u"path"_qs), std::optional<QString>(clip));
        player.seek(1.0);
        QTRY_VERIFY(qAbs(player.position() - 1.0) < 0.2);
        // A failing command reports libmpv's own reason through the table as well.
        try {
            player.commandOrThrow({u"no-such-command"_qs});
            QFAIL("the command succeeded");
        } catch (const AppError &e) {
            QVERIFY2(e.message().startsWith(u"mpv command no-such-command failed: "), qPrintable(e.message()));
        }
        player.dispose();
    }
};

QTEST_GUILESS_MAIN(TestMpvLibrary)
#include "tst_mpv_library.moc"
