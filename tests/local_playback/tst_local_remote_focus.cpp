#include "active_window.h"
#include "await.h"
#include "manual_clock.h"
#include "temp_app_dirs.h"
#include "test_clip.h"

#include "app/pages/local_playback/player_screen.h"
#include "core/secret_store.h"
#include "core/settings_store.h"
#include "player/playback_controls.h"
#include "state/app_state.h"

#include <QApplication>
#include <QKeyEvent>
#include <QTest>
#include <QToolButton>

using namespace tavimo;
using namespace tavimo::test;
using namespace std::chrono_literals;

namespace {

constexpr PlayerOutputs headless{.renderVideo = false, .audio = false};
constexpr int openLimitMs = 60000;

QString clip()
{
    return makeTestClip({.seconds = 30, .width = 160, .height = 120, .fps = 10});
}

// The phone layout of the local screen playing a paused clip, shown in an active window.
struct Fixture
{
    TempAppDirs dirs;
    SettingsStore store{dirs.root() + u"/settings.json"};
    InMemorySecretStore secrets;
    AppState state{store, secrets};
    ManualClock clock;
    std::unique_ptr<PlayerScreen> screen;

    explicit Fixture(bool remote)
    {
        await(state.loadFromStorage());
        await(state.interactionSettings().setForceRemoteControlKeys(remote));
        PlayerScreenController::Options o;
        o.clock = &clock;
        o.outputs = headless;
        o.setBorderlessFullscreen = [](bool) {};
        screen = std::make_unique<PlayerScreen>(state, true, o);
        screen->resize(420, 800);
        screen->show();
        if (!QTest::qWaitForWindowExposed(screen.get()))
            qWarning("window not exposed");
        activate();
    }

    // Without a window manager the window takes the X input focus itself.
    void activate()
    {
        if (!activateForKeys(screen.get()))
            qWarning("window not active");
    }

    PlayerScreenController &c() { return screen->controller(); }
    QToolButton *button(const char *name) const
    {
        return screen->phoneControls()->findChild<QToolButton *>(QString::fromLatin1(name));
    }
    QWidget *playPause() const { return screen->phoneControls()->playPauseButton(); }

    bool open()
    {
        await(c().playFile(LocalPlaylistEntry{clip(), u"a.mkv"_qs, 0, {}}, 0, std::nullopt, false), openLimitMs);
        // The first picture turns the window into a GL window, which X recreates unfocused.
        activate();
        return c().state().ready() && playPause()->isEnabled();
    }

    // A remote key pressed and released on whatever holds the focus, then the deferred focus
    // requests.
    void key(int key)
    {
        // A busy X server can take the activation back after open(); the window's own focus
        // child is where the key would land once it is active again.
        if (!QApplication::focusWidget())
            activate();
        QWidget *target = QApplication::focusWidget() ? QApplication::focusWidget() : screen->focusWidget();
        QVERIFY(target);
        QTest::keyClick(target, static_cast<Qt::Key>(key));
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }
};

const char *name(QWidget *w)
{
    static QByteArray text;
    text = w ? (w->objectName().isEmpty() ? QByteArray(w->metaObject()->className()) : w->objectName().toLatin1())
             : QByteArray("none");
    return text.constData();
}

#define COMPARE_FOCUS(expected)                                                                                        \
    QVERIFY2(QApplication::focusWidget() == (expected), name(QApplication::focusWidget()))

} // namespace

class TestLocalRemoteFocus : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { clip(); }

    // The remote's direction pad walks the screen: the screen takes focus when shown, Up shows
    // the controls on the play/pause, Left and Right walk the transport row, Down with nothing
    // below hides the controls and gives the focus back to the screen.
    void directionPad()
    {
        Fixture f(true);
        QWidget *screen = f.screen.get();
        QCOMPARE(screen->focusPolicy(), Qt::ClickFocus);
        COMPARE_FOCUS(screen);
        QVERIFY(f.open());
        // Remote mode holds the controls.
        QVERIFY(f.c().chrome().controlsVisible());
        QVERIFY(!f.c().chrome().controlsHideTimerActive());

        f.key(Qt::Key_Down);
        QVERIFY(!f.c().chrome().controlsVisible());
        COMPARE_FOCUS(screen);
        f.key(Qt::Key_Down); // nothing left to hide
        QVERIFY(!f.c().chrome().controlsVisible());
        COMPARE_FOCUS(screen);

        f.key(Qt::Key_Up);
        QVERIFY(f.c().chrome().controlsVisible());
        COMPARE_FOCUS(f.playPause());
        QVERIFY(!f.c().chrome().controlsHideTimerActive());

        f.key(Qt::Key_Left);
        COMPARE_FOCUS(f.button("stepBackButton"));
        f.key(Qt::Key_Right);
        COMPARE_FOCUS(f.playPause());
        f.key(Qt::Key_Right);
        COMPARE_FOCUS(f.button("stepForwardButton"));
        f.key(Qt::Key_Left);
        COMPARE_FOCUS(f.playPause());

        // Up leaves the transport row for a control above it; Down comes back into the row.
        f.key(Qt::Key_Up);
        QWidget *above = QApplication::focusWidget();
        QVERIFY(above && screen->isAncestorOf(above));
        QVERIFY2(above->mapTo(screen, QPoint()).y() < f.playPause()->mapTo(screen, QPoint()).y(), name(above));
        QVERIFY(f.c().chrome().controlsVisible());
        f.key(Qt::Key_Down);
        QWidget *back = QApplication::focusWidget();
        QVERIFY2(back && back->parentWidget() == f.screen->phoneControls()
                     && back->mapTo(screen, QPoint()).y() > above->mapTo(screen, QPoint()).y(),
                 name(back));
        QVERIFY(f.c().chrome().controlsVisible());

        // Down in the bottom row: nothing lies below, so the controls go and the screen has the focus.
        f.playPause()->setFocus();
        f.key(Qt::Key_Down);
        QVERIFY(!f.c().chrome().controlsVisible());
        COMPARE_FOCUS(screen);

        // The keys on the screen still seek while it has the focus.
        f.key(Qt::Key_Right);
        QTRY_COMPARE(f.c().chrome().gestureOverlayText().value_or(QString()), u"快进 20s"_qs);
        COMPARE_FOCUS(screen);
    }

    // A tap that hides the controls in remote mode puts the focus back on the screen; a request
    // for the play/pause that finds the controls hidden again by the time it runs does nothing.
    void tapAndOvertakenRequests()
    {
        Fixture f(true);
        QWidget *screen = f.screen.get();
        QVERIFY(f.open());
        f.key(Qt::Key_Up);
        COMPARE_FOCUS(f.playPause());
        f.c().chrome().toggleControls();
        QVERIFY(!f.c().chrome().controlsVisible());
        QCoreApplication::processEvents();
        COMPARE_FOCUS(screen);
        f.c().chrome().toggleControls();
        QVERIFY(f.c().chrome().controlsVisible());
        QCoreApplication::processEvents();
        COMPARE_FOCUS(screen);

        // Up then Down before the next turn of the event loop: the controls end hidden, and the
        // play/pause never takes the focus.
        QKeyEvent up(QEvent::KeyPress, Qt::Key_Up, {});
        QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, {});
        QApplication::sendEvent(screen, &up);
        QApplication::sendEvent(screen, &down);
        QVERIFY(!f.c().chrome().controlsVisible());
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        COMPARE_FOCUS(screen);
    }

    // Without remote mode the phone layout's screen never takes the focus, and the arrows on a
    // focused control are the control's own.
    void withoutRemoteMode()
    {
        Fixture f(false);
        QWidget *screen = f.screen.get();
        QCOMPARE(screen->focusPolicy(), Qt::NoFocus);
        QVERIFY(QApplication::focusWidget() != screen);
        QVERIFY(f.open());
        f.c().chrome().showControls(false);
        QKeyEvent up(QEvent::KeyPress, Qt::Key_Up, {});
        QApplication::sendEvent(screen, &up);
        QCoreApplication::processEvents();
        QVERIFY(!f.playPause()->hasFocus());
        f.playPause()->setFocus();
        f.key(Qt::Key_Down);
        QVERIFY(f.c().chrome().controlsVisible());
        f.c().chrome().focusTvSurface();
        QCoreApplication::processEvents();
        QVERIFY(!screen->hasFocus());
    }
};

QTEST_MAIN(TestLocalRemoteFocus)
#include "tst_local_remote_focus.moc"
