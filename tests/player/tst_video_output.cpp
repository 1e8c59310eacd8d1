#include "await.h"
#include "temp_app_dirs.h"
#include "test_clip.h"

#include "core/errors.h"
#include "player/anime4k.h"
#include "player/mpv_player.h"
#include "player/mpv_video_controller.h"
#include "player/player_service.h"
#include "player/video_render_mode.h"
#include "player/video_view.h"

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QOpenGLWidget>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace tavimo;
using tavimo::test::await;

namespace {

// Share of pixels that are clearly not black.
double litShare(const QImage &image)
{
    if (image.isNull())
        return 0;
    qsizetype lit = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qGray(image.pixel(x, y)) > 24)
                ++lit;
    return double(lit) / double(image.width() * image.height());
}

// The colour of the one-colour clip; far from grey so that a swapped channel shows.
const QColor clipColour(0x20, 0x80, 0xe0);

bool nearColour(QRgb pixel, const QColor &want)
{
    return std::abs(qRed(pixel) - want.red()) <= 12 && std::abs(qGreen(pixel) - want.green()) <= 12
        && std::abs(qBlue(pixel) - want.blue()) <= 12;
}

QString makeColourClip(const QString &dir)
{
    const QString path = dir + u"/colour.mkv";
    QProcess ffmpeg;
    ffmpeg.setProcessChannelMode(QProcess::MergedChannels);
    ffmpeg.start(u"ffmpeg"_qs, {u"-hide_banner"_qs, u"-loglevel"_qs, u"error"_qs, u"-y"_qs, u"-f"_qs, u"lavfi"_qs,
                                u"-i"_qs, u"color=c=0x2080e0:size=320x240:rate=25:duration=60"_qs, u"-c:v"_qs,
                                u"libx264"_qs, u"-pix_fmt"_qs, u"yuv420p"_qs, path});
    if (!ffmpeg.waitForFinished(120000) || ffmpeg.exitCode() != 0)
        qFatal("ffmpeg failed: %s", ffmpeg.readAll().constData());
    return path;
}

// Forces a render path for the players started while it lives.
struct ForcedPath
{
    explicit ForcedPath(const QString &path) { qputenv("TAVIMO_VIDEO_RENDER", path.toUtf8()); }
    ~ForcedPath() { qunsetenv("TAVIMO_VIDEO_RENDER"); }
};

} // namespace

// Needs a real X server (xvfb-run); the picture goes through libmpv's render API into the view.
class TestVideoOutput : public QObject
{
    Q_OBJECT
private slots:
    void choiceRule_data()
    {
        QTest::addColumn<bool>("context");
        QTest::addColumn<QString>("renderer");
        QTest::addColumn<QString>("override");
        QTest::addColumn<bool>("software");
        QTest::newRow("hardware") << true << u"Mesa Intel(R) UHD Graphics 620 (KBL GT2)"_qs << QString() << false;
        QTest::newRow("nvidia") << true << u"NVIDIA GeForce RTX 3060/PCIe/SSE2"_qs << QString() << false;
        QTest::newRow("llvmpipe") << true << u"llvmpipe (LLVM 15.0.6, 256 bits)"_qs << QString() << true;
        QTest::newRow("softpipe") << true << u"softpipe"_qs << QString() << true;
        QTest::newRow("swrast") << true << u"Mesa DRI swrast"_qs << QString() << true;
        QTest::newRow("classic software") << true << u"Software Rasterizer"_qs << QString() << true;
        QTest::newRow("windows without a driver") << true << u"GDI Generic"_qs << QString() << true;
        QTest::newRow("no context") << false << QString() << QString() << true;
        QTest::newRow("forced gl on llvmpipe") << true << u"llvmpipe"_qs << u"gl"_qs << false;
        QTest::newRow("forced gl without context") << false << QString() << u" GL "_qs << false;
        QTest::newRow("forced software on hardware") << true << u"AMD Radeon RX 6600"_qs << u"software"_qs << true;
        QTest::newRow("unknown override is ignored") << true << u"AMD Radeon RX 6600"_qs << u"vulkan"_qs << false;
    }

    void choiceRule()
    {
        QFETCH(bool, context);
        QFETCH(QString, renderer);
        QFETCH(QString, override);
        QFETCH(bool, software);
        const VideoRenderMode mode = chooseVideoRenderMode(GlProbe{context, renderer}, override);
        QCOMPARE(mode == VideoRenderMode::Software, software);
    }

    // This X server has no GPU: its GL is a software rasteriser, so the application renders in software.
    void thisDisplayChoosesSoftware()
    {
        qunsetenv("TAVIMO_VIDEO_RENDER");
        QVERIFY(probeGl().contextCreated);
        QCOMPARE(currentVideoRenderMode(), VideoRenderMode::Software);
    }

    void viewShowsThePicture_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("gl") << u"gl"_qs;
        QTest::newRow("software") << u"software"_qs;
    }

    void viewShowsThePicture()
    {
        QFETCH(QString, path);
        const bool software = path == u"software";
        ForcedPath forced(path);
        PlayerService service(PlayerOutputs{.renderVideo = true, .audio = false});
        PlayerInitOptions o;
        // Long enough that a loaded machine does not reach the end before the shader check.
        o.filePath = tavimo::test::makeTestClip({.seconds = 60});
        o.hardwareDecoding = false;
        await(service.initialize(o));
        QVERIFY(service.controller());
        QCOMPARE(service.controller()->rendersInSoftware(), software);
        QCOMPARE(service.player()->propertyString(u"vo"_qs), std::optional(u"libmpv"_qs));

        VideoView view;
        view.resize(320, 240);
        view.setController(service.controller());
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        // The software path keeps the window free of GL widgets, which would switch it to GL composition.
        QCOMPARE(view.findChildren<QOpenGLWidget *>().isEmpty(), software);
        QTRY_VERIFY_WITH_TIMEOUT(service.controller()->renderedFrames() > 3, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(litShare(view.grabFramebuffer()) > 0.5, 10000);
        if (const QString out = qEnvironmentVariable("TAVIMO_VIDEO_SNAPSHOT"); !out.isEmpty())
            view.grabFramebuffer().save(out);

        // User shaders run in the GL output; the software output refuses them instead of ignoring them.
        tavimo::test::TempAppDirs dirs;
        QTemporaryDir assets;
        qputenv("TAVIMO_SHADER_DIR", assets.path().toUtf8());
        for (const QString &file : Anime4k::shaderFiles(Anime4kPreset::AA) + Anime4k::shaderFiles(Anime4kPreset::BB)
                                       + Anime4k::shaderFiles(Anime4kPreset::C)) {
            QFile f(assets.path() + u'/' + file);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("//!HOOK MAIN\n//!BIND HOOKED\nvec4 hook() { return HOOKED_tex(HOOKED_pos); }\n");
        }
        if (software) {
            QVERIFY_THROWS_EXCEPTION(AppError, await(Anime4k::apply(service.player(), Anime4kPreset::C)));
            await(Anime4k::apply(service.player(), Anime4kPreset::Off));
        } else {
            await(Anime4k::apply(service.player(), Anime4kPreset::C));
        }
        const quint64 before = service.controller()->renderedFrames();
        QTRY_VERIFY_WITH_TIMEOUT(service.controller()->renderedFrames() > before + 3, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(litShare(view.grabFramebuffer()) > 0.5, 10000);

        view.setController(nullptr);
        await(service.dispose());
        QVERIFY(litShare(view.grabFramebuffer()) < 0.01);
    }

    // The software path draws the clip's own colours at the view's size, and follows its resizes.
    void softwareFramesAreTheClipsAtTheViewsSize()
    {
        ForcedPath forced(u"software"_qs);
        QTemporaryDir dir;
        PlayerService service(PlayerOutputs{.renderVideo = true, .audio = false});
        PlayerInitOptions o;
        o.filePath = makeColourClip(dir.path());
        // Asked for, hardware decoding can only copy frames back to memory here (none exists on
        // this machine: libmpv decodes in software then).
        o.hardwareDecoding = true;
        await(service.initialize(o));
        QVERIFY(service.controller()->rendersInSoftware());
        QCOMPARE(service.player()->propertyString(u"hwdec"_qs), std::optional(u"auto-copy-safe"_qs));

        VideoView view;
        view.resize(320, 240);
        view.setController(service.controller());
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        const qreal dpr = view.devicePixelRatioF();
        QTRY_COMPARE_WITH_TIMEOUT(service.controller()->frameImage().size(), QSize(320, 240) * dpr, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(nearColour(view.grabFramebuffer().pixel(160, 120), clipColour), 10000);

        // Wider than the clip: libmpv letterboxes into the new size, the picture stays in the middle.
        view.resize(640, 240);
        QTRY_COMPARE_WITH_TIMEOUT(service.controller()->frameImage().size(), QSize(640, 240) * dpr, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(nearColour(view.grabFramebuffer().pixel(320, 120), clipColour), 10000);
        const QImage grabbed = view.grabFramebuffer();
        QCOMPARE(grabbed.size(), QSize(640, 240) * dpr);
        QVERIFY(qGray(grabbed.pixel(4, 120)) < 16); // the bar left of the picture

        view.setController(nullptr);
        await(service.dispose());
    }

    // A 4:3 stream whose frame was rendered for a 4:3 view is shown in a 16:9 window before the
    // next frame comes at the new size: the picture is fitted inside and centred, with black bars
    // left and right, never stretched over the window.
    void frameOfAnEarlierSizeIsFittedAndCentred()
    {
        ForcedPath forced(u"software"_qs);
        QTemporaryDir dir;
        PlayerService service(PlayerOutputs{.renderVideo = true, .audio = false});
        PlayerInitOptions o;
        o.filePath = makeColourClip(dir.path());
        o.hardwareDecoding = false;
        await(service.initialize(o));
        MpvVideoController *controller = service.controller();
        QVERIFY(controller->rendersInSoftware());
        controller->setTargetSize(QSize(320, 240));
        QTRY_COMPARE_WITH_TIMEOUT(controller->frameImage().size(), QSize(320, 240), 20000);

        // The window as the touch layout shows it, painted from the frame it has.
        QImage window(640, 360, QImage::Format_RGB32);
        window.fill(Qt::white);
        {
            QPainter painter(&window);
            QVERIFY(controller->paintFrame(painter, QRectF(window.rect())));
        }
        QVERIFY(nearColour(window.pixel(320, 180), clipColour));
        QVERIFY(qGray(window.pixel(20, 180)) < 16);  // bar left of the picture
        QVERIFY(qGray(window.pixel(619, 180)) < 16); // and right of it
        // The picture is 480 wide, from 80 to 560.
        QVERIFY(nearColour(window.pixel(84, 180), clipColour));
        QVERIFY(nearColour(window.pixel(555, 180), clipColour));
        QVERIFY(qGray(window.pixel(76, 180)) < 16);
        QVERIFY(nearColour(window.pixel(320, 2), clipColour)); // full height

        QCOMPARE(MpvVideoController::fittedFrame(QSizeF(320, 240), QRectF(0, 0, 640, 360)), QRectF(80, 0, 480, 360));
        QCOMPARE(MpvVideoController::fittedFrame(QSizeF(641, 360), QRectF(0, 0, 640, 360)), QRectF(0, 0, 640, 360));
        await(service.dispose());
    }
};

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        fprintf(stderr, "tst_video_output needs an X server: run it under xvfb-run\n");
        return 1;
    }
    QApplication app(argc, argv);
    TestVideoOutput test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_video_output.moc"
