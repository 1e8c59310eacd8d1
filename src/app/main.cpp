#include "core/app_config.h"
#include "core/app_diagnostics_logger.h"
#include "server_adapters/server_api_bootstrap.h"

#include <QApplication>
#include <QMainWindow>
#include <QSysInfo>

#include <clocale>

int main(int argc, char *argv[])
{
    using namespace tavimo;
    QApplication app(argc, argv);
    const AppConfig &config = AppConfig::current();
    QApplication::setApplicationName(toId(config.product()));
    QApplication::setApplicationDisplayName(config.displayName());
    // libmpv parses numbers with the C locale.
    std::setlocale(LC_NUMERIC, "C");

    AppDiagnosticsLogger::instance().info(u"app", u"Application bootstrap started",
                                          {{QStringLiteral("platform"), QSysInfo::prettyProductName()},
                                           {QStringLiteral("isTv"), false}});
    ServerApiBootstrap::configure(u"1.0.0", config.displayName(), config.displayName());

    QMainWindow window;
    window.setWindowTitle(config.displayName());
    window.resize(1280, 800);
    window.show();
    return app.exec();
}
