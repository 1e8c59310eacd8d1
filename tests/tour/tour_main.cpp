// The page tour: the real app, started the way the app starts itself, driven through one step
// per page by the table in tour_steps.cpp. scripts/tour runs it with the demo servers, a fresh
// settings folder and a Secret Service; it saves OUT_DIR/<step>.png per step and exits non-zero
// when a page fails to show what it should.
#include "tour_contrast.h"
#include "tour_context.h"
#include "tour_step.h"
#include "painted_texts.h"

#include "app/app_bootstrap.h"
#include "app/tavimo_app.h"
#include "core/app_config.h"
#include "core/failure_message.h"
#include "build_config.h"
#include "core/errors.h"
#include "core/secret_store.h"
#include "core/settings_store.h"
#include "state/app_state.h"
#include "state/settings_edits.h"
#include "ui/components/chrome_fade.h"
#include "ui/desktop_page_route.h"

#include <QApplication>
#include <QCoroSignal>
#include <QCoroTimer>
#include <QDir>
#include <QVariantAnimation>
#include <QMenu>
#include <QTimer>

#include <cstdio>

using namespace std::chrono_literals;
using namespace tavimo;
using namespace tavimo::tour;

namespace {

// How long a step may take to be complete; a step goes on as soon as it is, so a loaded machine
// (the first libmpv start under the sanitizers) only waits longer.
constexpr auto stepLimit = 60s;
constexpr auto settleTime = 600ms; // animations and late images after the page is complete

struct TourOptions
{
    QString outDir;
    QString uiTemplate; // blank: the default
    QString theme;      // blank: the default
    TourDemo demo;
};

// Whether a page is still sliding in, the picture of a page taken off still moves out over the
// one below it, or chrome still fades in or out.
bool pageMoving(const TourContext &ctx)
{
    for (QWidget *top : ctx.shownWindows()) {
        if (top->findChild<QWidget *>(u"desktopPageRouteExit"_qs))
            return true;
        for (const DesktopPageRoute *route : top->findChildren<DesktopPageRoute *>())
            if (route->isVisible() && route->progress() < 1)
                return true;
        // Chrome fading over the picture: what is grabbed then is neither look.
        for (const ChromeFade *fade : top->findChildren<ChromeFade *>())
            if (fade->animation() && fade->animation()->state() == QAbstractAnimation::Running)
                return true;
    }
    return false;
}

void say(const QString &line)
{
    std::printf("tour: %s\n", qPrintable(line));
    std::fflush(stdout);
}

QCoro::Task<int> runTour(AppBootstrap &bootstrap, TourOptions options)
{
    co_await bootstrap.bootstrapApp();
    TavimoApp *window = bootstrap.window();
    AppState &state = *bootstrap.appState();
    if (const auto shown = co_await qCoro(window, &TavimoApp::firstFrameShown, 30s); !shown) {
        say(u"the window never showed its first frame"_qs);
        co_return 1;
    }
    if (!options.uiTemplate.isEmpty()) {
        // The stored id ("hud") or the name ("neonHud").
        std::optional<UiTemplate> chosen;
        for (int i = 0; i <= int(UiTemplate::ProTool); ++i) {
            const auto t = UiTemplate(i);
            if (options.uiTemplate == toId(t) || textForm(t).endsWith(u'.' + options.uiTemplate))
                chosen = t;
        }
        if (!chosen) {
            say(u"unknown template \"%1\""_qs.arg(options.uiTemplate));
            co_return 2;
        }
        co_await state.appearanceSettings().setUiTemplate(*chosen);
    }
    if (!options.theme.isEmpty())
        co_await state.appearanceSettings().setThemeMode(settings_edits::decodeThemeMode(options.theme));
    // Pages that play load danmaku from the demo's fake API, never from a public one.
    QStringList danmakuUrls;
    if (!options.demo.danmakuUrl.isEmpty())
        danmakuUrls.append(options.demo.danmakuUrl);
    co_await state.danmakuSettings().setDanmakuApiUrls(danmakuUrls);

    TourContext ctx(state, *window, options.demo);
    QDir().mkpath(options.outDir);
    int failures = 0;
    for (const TourStep &step : tourSteps()) {
        QString missing;
        // A step that fails is entered once more: on a loaded machine a stream can miss the
        // player's 5 s network timeout. The first failure stays in the log.
        for (int attempt = 0; attempt < 2; ++attempt) {
            if (attempt > 0)
                say(step.name + u": retrying after: " + missing);
            try {
                // A menu left open by the step before would hold every click of this one.
                co_await closeOpenMenu();
                co_await step.enter(ctx);
                const auto deadline = std::chrono::steady_clock::now() + stepLimit;
                while (!(missing = step.missing(ctx)).isEmpty() && std::chrono::steady_clock::now() < deadline)
                    co_await QCoro::sleepFor(100ms);
            } catch (...) {
                missing = failureText();
            }
            if (missing.isEmpty())
                break;
        }
        // A theme change fades the old look out over the new one; on a busy machine that can
        // outlast the settle time below.
        const auto fadeDeadline = std::chrono::steady_clock::now() + stepLimit;
        while ((ctx.window().isCrossFading() || pageMoving(ctx)) && std::chrono::steady_clock::now() < fadeDeadline)
            co_await QCoro::sleepFor(50ms);
        co_await QCoro::sleepFor(settleTime);
        const QString file = options.outDir + u'/' + step.name + u".png";
        QPixmap picture = ctx.screenshot();
        if (missing.isEmpty() && symbolsChecked(step.name)) {
            const auto faultsOf = [&ctx, &step](const QPixmap &shot) {
                QStringList faults = contrastChecked(step.name) ? contrastFailures(ctx, shot) : QStringList();
                for (const QString &text : symbolIconTexts(ctx))
                    faults.append(u"a symbol as icon in \"" + text + u'"');
                // A menu shows each entry's whole label.
                for (QWidget *top : ctx.shownWindows())
                    if (auto *menu = qobject_cast<QMenu *>(top))
                        for (const QString &label : test::cutMenuLabels(menu))
                            faults.append(u"a cut menu label \"" + label + u'"');
                return faults;
            };
            QStringList faults = faultsOf(picture);
            if (!faults.isEmpty()) {
                // On a loaded machine a sheet's last rows can reach the screen after the grab
                // (an unpainted row reads as about 1:1); a second look a moment later decides.
                say(step.name + u": looking again after: " + faults.join(u"; "));
                co_await QCoro::sleepFor(settleTime);
                picture = ctx.screenshot();
                faults = faultsOf(picture);
            }
            if (!faults.isEmpty())
                missing = u"too faint, symbol icons or cut labels: " + faults.join(u"; ");
        }
        if (!picture.save(file, "PNG"))
            missing += u" (and " + file + u" could not be written)";
        if (missing.isEmpty()) {
            say(step.name + u": ok");
        } else {
            ++failures;
            say(step.name + u": FAILED: " + missing);
        }
    }
    co_return failures == 0 ? 0 : 1;
}

QCoro::Task<> tourAndExit(AppBootstrap &bootstrap, TourOptions options)
{
    int code = 1;
    try {
        code = co_await runTour(bootstrap, std::move(options));
    } catch (...) {
        say(u"the tour stopped: "_qs + failureText());
    }
    QCoreApplication::exit(code);
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s OUT_DIR [template] [theme]\n"
                             "The demo server comes from TAVIMO_TOUR_SERVER_URL, TAVIMO_TOUR_USER, "
                             "TAVIMO_TOUR_PASSWORD and TAVIMO_TOUR_SERVER_NAME.\n", argv[0]);
        return 2;
    }
    AppBootstrap::installDiagnosticsHooks();
    QApplication app(argc, argv);
    const AppConfig &config = AppConfig::current();
    QApplication::setApplicationName(toId(config.product()));
    QApplication::setApplicationDisplayName(config.displayName());
    QApplication::setApplicationVersion(QString::fromLatin1(build::version));

    TourOptions options;
    const QStringList args = app.arguments();
    options.outDir = QDir(args.value(1)).absolutePath();
    options.uiTemplate = args.value(2);
    options.theme = args.value(3);
    options.demo = {qEnvironmentVariable("TAVIMO_TOUR_SERVER_URL"), qEnvironmentVariable("TAVIMO_TOUR_USER"),
                    qEnvironmentVariable("TAVIMO_TOUR_PASSWORD"), qEnvironmentVariable("TAVIMO_TOUR_SERVER_NAME"),
                    qEnvironmentVariable("TAVIMO_TOUR_ROUTE_URL"), qEnvironmentVariable("TAVIMO_TOUR_DANMAKU_URL")};
    if (options.demo.serverUrl.isEmpty()) {
        std::fprintf(stderr, "TAVIMO_TOUR_SERVER_URL is not set; run the tour through scripts/tour\n");
        return 2;
    }

    SettingsStore store;
    KeychainSecretStore secrets(toId(config.product()));
    AppBootstrap bootstrap(store, secrets);
    QTimer::singleShot(0, &app, [&] { tourAndExit(bootstrap, options); });
    return app.exec();
}
