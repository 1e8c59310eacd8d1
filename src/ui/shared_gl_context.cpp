#include "ui/shared_gl_context.h"

#include <QGuiApplication>
#include <QOpenGLContext>
#include <QSurfaceFormat>

// Qt's own hooks for the application-wide share context: QGuiApplication makes one at its
// construction only when Qt::AA_ShareOpenGLContexts was set before, which would put the driver
// on the start path.
QOpenGLContext *qt_gl_global_share_context();
void qt_gl_set_global_share_context(QOpenGLContext *context);

namespace tavimo {

QOpenGLContext *ensureSharedGlContext()
{
    if (QOpenGLContext *existing = qt_gl_global_share_context())
        return existing;
    auto *context = new QOpenGLContext(qGuiApp);
    context->setFormat(QSurfaceFormat::defaultFormat());
    if (!context->create()) {
        delete context;
        return nullptr;
    }
    qt_gl_set_global_share_context(context);
    QObject::connect(context, &QObject::destroyed, [] { qt_gl_set_global_share_context(nullptr); });
    return context;
}

} // namespace tavimo
