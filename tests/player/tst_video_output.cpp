#include "await.h"
#include "temp_app_dirs.h"
#include "test_clip.h"

#include "player/anime4k.h"
#include "player/mpv_video_controller.h"
#include "player/mpv_video_widget.h"
#include "player/player_service.h"

#include <QApplication>
#include <QFile>
#include <QImage>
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

} // namespace

// Needs a real X server (xvfb-run); the picture goes through libmpv's render API into the widget.
class TestVideoOutput : public QObject
{
    Q_OBJECT
private slots:
    void widgetShowsThePicture()
    {
        PlayerService service(PlayerOutputs{.renderVideo = true, .audio = false});
        PlayerInitOptions o;
        // Long enough that a loaded machine does not reach the end before the shader check.
        o.filePath = tavimo::test::makeTestClip({.seconds = 60});
        o.hardwareDecoding = false;
        await(service.initialize(o));
        QVERIFY(service.controller());
        QCOMPARE(service.player()->propertyString(u"vo"_qs), std::optional(u"libmpv"_qs));

        MpvVideoWidget widget;
        widget.resize(320, 240);
        widget.setController(service.controller());
        widget.show();
        QVERIFY(QTest::qWaitForWindowExposed(&widget));
        QTRY_VERIFY_WITH_TIMEOUT(service.controller()->renderedFrames() > 3, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(litShare(widget.grabFramebuffer()) > 0.5, 10000);
        if (const QString out = qEnvironmentVariable("TAVIMO_VIDEO_SNAPSHOT"); !out.isEmpty())
            widget.grabFramebuffer().save(out);

        // User shaders run in the same output.
        tavimo::test::TempAppDirs dirs;
        QTemporaryDir assets;
        qputenv("TAVIMO_SHADER_DIR", assets.path().toUtf8());
        for (const QString &file : Anime4k::shaderFiles(Anime4kPreset::AA) + Anime4k::shaderFiles(Anime4kPreset::BB)
                                       + Anime4k::shaderFiles(Anime4kPreset::C)) {
            QFile f(assets.path() + u'/' + file);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("//!HOOK MAIN\n//!BIND HOOKED\nvec4 hook() { return HOOKED_tex(HOOKED_pos); }\n");
        }
        await(Anime4k::apply(service.player(), Anime4kPreset::C));
        const quint64 before = service.controller()->renderedFrames();
        QTRY_VERIFY_WITH_TIMEOUT(service.controller()->renderedFrames() > before + 3, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(litShare(widget.grabFramebuffer()) > 0.5, 10000);

        widget.setController(nullptr);
        await(service.dispose());
        QVERIFY(litShare(widget.grabFramebuffer()) < 0.01);
    }
};

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        fprintf(stderr, "tst_video_output needs an X server: run it under xvfb-run\n");
        return 1;
    }
    // The player's GL context renders into textures that the widgets' contexts draw.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    TestVideoOutput test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_video_output.moc"
