/*
 * Runs the real libmpv without video or sound output, to show that the library loads a file,
 * reports its length, seeks and reports errors. Each test makes its own handle, sets options,
 * initializes, sends a command and then waits for the event that shows its outcome.
 */
#include "test_clip.h"

#include <QElapsedTimer>
#include <QTest>

#include <mpv/client.h>

#include <clocale>

namespace {

struct Mpv
{
    mpv_handle *h = mpv_create();
    // Ends the player on each way out of a test, including the early return of a failed QCOMPARE.
    ~Mpv() { mpv_terminate_destroy(h); }

    // Waits for an event of the given kind; false on timeout or end of file with an error.
    bool waitFor(mpv_event_id wanted, int timeoutMs, int *endReason = nullptr)
    {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < timeoutMs) {
            // Waits at most 0.1 s at a time, so the loop can check its deadline even when no event
            // comes.
            mpv_event *e = mpv_wait_event(h, 0.1);
            if (e->event_id == MPV_EVENT_END_FILE && endReason)
                *endReason = static_cast<mpv_event_end_file *>(e->data)->reason;
            // Tested after the reason is stored, since the end of file may itself be the wanted
            // event. Other events are dropped.
            if (e->event_id == wanted)
                return true;
        }
        return false;
    }
};

} // namespace

class TestLibmpv : public QObject
{
    Q_OBJECT
private slots:
    // libmpv needs the C number format and refuses to create a handle otherwise; the Qt
    // application object may have set the user's locale before this runs.
    void initTestCase() { std::setlocale(LC_NUMERIC, "C"); }

    void opensReadsDurationAndSeeks()
    {
        const QString clip = tavimo::test::makeTestClip({.seconds = 4});
        Mpv mpv;
        QVERIFY(mpv.h);
        QCOMPARE(mpv_set_option_string(mpv.h, "vo", "null"), 0);
        QCOMPARE(mpv_set_option_string(mpv.h, "ao", "null"), 0);
        // Paused, so the position does not run on past the seek target.
        QCOMPARE(mpv_set_option_string(mpv.h, "pause", "yes"), 0);
        QCOMPARE(mpv_initialize(mpv.h), 0);

        // Kept in a variable because cmd points into its bytes.
        const QByteArray path = clip.toUtf8();
        const char *cmd[] = {"loadfile", path.constData(), nullptr};
        QCOMPARE(mpv_command(mpv.h, cmd), 0);
        QVERIFY(mpv.waitFor(MPV_EVENT_FILE_LOADED, 20000));

        double duration = 0;
        QCOMPARE(mpv_get_property(mpv.h, "duration", MPV_FORMAT_DOUBLE, &duration), 0);
        QVERIFY2(qAbs(duration - 4.0) < 0.2, qPrintable(QString::number(duration)));

        // "exact" asks for the precise time and not the nearest keyframe, which the 0.1 s
        // tolerance below relies on.
        const char *seek[] = {"seek", "2.5", "absolute", "exact", nullptr};
        QCOMPARE(mpv_command(mpv.h, seek), 0);
        QVERIFY(mpv.waitFor(MPV_EVENT_PLAYBACK_RESTART, 20000));
        double position = 0;
        QCOMPARE(mpv_get_property(mpv.h, "time-pos", MPV_FORMAT_DOUBLE, &position), 0);
        QVERIFY2(qAbs(position - 2.5) < 0.1, qPrintable(QString::number(position)));
    }

    void missingFileEndsWithError()
    {
        Mpv mpv;
        mpv_set_option_string(mpv.h, "vo", "null");
        mpv_set_option_string(mpv.h, "ao", "null");
        QCOMPARE(mpv_initialize(mpv.h), 0);
        const char *cmd[] = {"loadfile", "/nonexistent/clip.mkv", nullptr};
        // The command itself succeeds; the missing file shows up later, in the end event.
        QCOMPARE(mpv_command(mpv.h, cmd), 0);
        int reason = -1;
        QVERIFY(mpv.waitFor(MPV_EVENT_END_FILE, 20000, &reason));
        QCOMPARE(reason, int(MPV_END_FILE_REASON_ERROR));
    }
};

QTEST_GUILESS_MAIN(TestLibmpv)
#include "tst_libmpv.moc"
