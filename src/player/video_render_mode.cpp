/*
 * Decides between OpenGL and CPU rendering of video. The environment override is read on each
 * call; without a valid one, the renderer string of a temporary GL context is compared with a list
 * of software rasterisers. The probe result is kept for the process, while the choice is worked
 * out anew each time.
 */
#include "player/video_render_mode.h"

#include "core/app_diagnostics_logger.h"

#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>

#include <array>
#include <optional>

namespace tavimo {

namespace {

constexpr std::array softwareRasterisers{
    QLatin1StringView("llvmpipe"),    QLatin1StringView("softpipe"),
    QLatin1StringView("swrast"),      QLatin1StringView("software rasterizer"),
    QLatin1StringView("swiftshader"), QLatin1StringView("gdi generic"), // Windows without a GL driver
    QLatin1StringView("microsoft basic render"),
};

// Unknown text gives nothing, so a misspelt override acts as if none were set.
std::optional<VideoRenderMode> parseOverride(QStringView text)
{
    const QString value = text.trimmed().toString().toLower();
    if (value == u"gl" || value == u"opengl")
        return VideoRenderMode::Gl;
    if (value == u"software" || value == u"sw")
        return VideoRenderMode::Software;
    return std::nullopt;
}

GlProbe runProbe()
{
    GlProbe probe;
    QOpenGLContext context;
    if (!context.create())
        return probe;
    // glGetString needs a current context, and a context needs a surface of a compatible format to
    // become current. If that step fails, the probe reports no context even though create()
    // succeeded.
    QOffscreenSurface surface;
    surface.setFormat(context.format());
    surface.create();
    if (!context.makeCurrent(&surface))
        return probe;
    probe.contextCreated = true;
    // glGetString may return null; the renderer then stays empty, matches no listed name and leads
    // to OpenGL.
    if (const auto *text = reinterpret_cast<const char *>(context.functions()->glGetString(GL_RENDERER)))
        probe.renderer = QString::fromUtf8(text);
    context.doneCurrent();
    return probe;
}

} // namespace

VideoRenderMode chooseVideoRenderMode(const GlProbe &probe, QStringView override)
{
    if (const auto forced = parseOverride(override))
        return *forced;
    if (!probe.contextCreated)
        return VideoRenderMode::Software;
    // Drivers add details around the name, hence the substring test: "LLVMPIPE (256 bits)" selects
    // software.
    for (QLatin1StringView name : softwareRasterisers)
        if (probe.renderer.contains(name, Qt::CaseInsensitive))
            return VideoRenderMode::Software;
    return VideoRenderMode::Gl;
}

const GlProbe &probeGl()
{
    // A failed probe is kept too and is not tried again.
    static const GlProbe probe = runProbe();
    return probe;
}

VideoRenderMode currentVideoRenderMode()
{
    const QString override = qEnvironmentVariable("TAVIMO_VIDEO_RENDER");
    // A forced path needs no probe (and no GL context at all in software mode).
    const GlProbe probe = parseOverride(override) ? GlProbe{} : probeGl();
    const VideoRenderMode mode = chooseVideoRenderMode(probe, override);
    static std::optional<VideoRenderMode> logged;
    // An empty optional differs from every mode, so the first call logs as well.
    if (logged != mode) {
        logged = mode;
        AppDiagnosticsLogger::instance().info(
            u"player", mode == VideoRenderMode::Gl ? u"Video renders through OpenGL" : u"Video renders in software",
            {{u"glRenderer"_qs, parseOverride(override) ? u"(not probed)"_qs
                                : probe.contextCreated              ? probe.renderer
                                                                    : u"(no context)"_qs},
             {u"override"_qs, override}});
    }
    return mode;
}

} // namespace tavimo
