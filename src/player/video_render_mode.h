#pragma once

#include <QString>
#include <QStringView>

namespace tavimo {

// How a player's picture reaches the screen. Gl renders through libmpv's OpenGL API into a
// texture that a QOpenGLWidget shows. Software renders through libmpv's CPU renderer into an image
// that a plain raster widget paints: on a software GL rasteriser that is far cheaper, because any
// QOpenGLWidget switches its whole window to GL composition, which the rasteriser then does on the
// CPU for every frame.
enum class VideoRenderMode { Gl, Software };

struct GlProbe
{
    bool contextCreated = false;
    QString renderer; // GL_RENDERER of a fresh context; empty when none was made
};

// The choice: $TAVIMO_VIDEO_RENDER ("gl" or "software") when set to one of those, else software
// when no GL context could be made or its renderer is a known software rasteriser, else GL.
VideoRenderMode chooseVideoRenderMode(const GlProbe &probe, QStringView override);

// Probes GL once per process (needs a QGuiApplication) and applies the rule with the override
// read now, so tests may switch it between players. Logs the path whenever it changes.
VideoRenderMode currentVideoRenderMode();

// A fresh context's renderer; the result of the first call is kept.
const GlProbe &probeGl();

} // namespace tavimo
