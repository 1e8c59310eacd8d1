#pragma once

class QOpenGLContext;

namespace tavimo {

// The process-wide OpenGL context that video textures, the windows' GL composition and the web
// engine share. Made on the first call, not at start-up: creating a context loads the GL driver
// (on a software rasteriser about half a second and tens of megabytes), which only video on the
// OpenGL path and the web engine need. Call it before the first QOpenGLWidget joins a window, so
// that the window's compositor shares with it. Needs a QGuiApplication; null when no context
// could be made.
QOpenGLContext *ensureSharedGlContext();

} // namespace tavimo
