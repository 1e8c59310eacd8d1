#include "app/pages/plugins/web_engine_module.h"

#include "ui/shared_gl_context.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibrary>
#include <QLoggingCategory>

namespace tavimo::web_engine_module {

namespace {

Q_LOGGING_CATEGORY(lcWebEngineModule, "tavimo.webengine")

struct Module
{
    bool tried = false;
    WebEngineFrameFactory create = nullptr;
    WebEngineVersionFunction version = nullptr;
};

Module &module()
{
    static Module m;
    return m;
}

// Next to the program first (the installed layout), then where this build put it.
QStringList candidates()
{
    QStringList paths{QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral(TAVIMO_WEB_ENGINE_MODULE_NAME))};
#ifdef TAVIMO_WEB_ENGINE_MODULE_BUILD_PATH
    paths << QStringLiteral(TAVIMO_WEB_ENGINE_MODULE_BUILD_PATH);
#endif
    return paths;
}

} // namespace

bool load()
{
    Module &m = module();
    if (m.tried)
        return m.create && m.version;
    m.tried = true;
    // The engine composites through the application's shared context and expects it to exist
    // when its library is loaded.
    ensureSharedGlContext();
    QStringList errors;
    for (const QString &path : candidates()) {
        if (!QFileInfo::exists(path))
            continue;
        // Never unloaded: the engine keeps threads and atexit handlers of its own.
        QLibrary library(path);
        library.setLoadHints(QLibrary::PreventUnloadHint);
        if (!library.load()) {
            errors << library.errorString();
            continue;
        }
        m.create = reinterpret_cast<WebEngineFrameFactory>(library.resolve(webEngineFrameFactoryName));
        m.version = reinterpret_cast<WebEngineVersionFunction>(library.resolve(webEngineVersionName));
        if (m.create && m.version)
            return true;
        errors << library.errorString();
    }
    qCWarning(lcWebEngineModule) << "web engine module not available:" << (errors.isEmpty() ? candidates() : errors);
    m.create = nullptr;
    m.version = nullptr;
    return false;
}

QString chromiumVersion()
{
    if (!load())
        return {};
    return QString::fromLatin1(module().version());
}

WebEngineFrame *createFrame(const WebEngineFrame::Hooks &hooks)
{
    if (!load())
        return nullptr;
    return module().create(hooks);
}

} // namespace tavimo::web_engine_module
