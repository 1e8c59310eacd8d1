/*
 * Runs one update check from its trigger to the start of the installer. Both entry points lead
 * into check(), which asks a new service for the release, records the time and, once the user
 * agrees, passes the sorted installers to performUpdate() for download and start. s_checking,
 * shared by the whole class, turns away a second check while one is running. The window may vanish
 * during a co_await, so ui is tested again before it is used after one.
 */
#include "app/services/update/app_update_flow.h"

#include "app/services/update/app_update_flow_ui.h"
#include "app/services/update/app_update_service.h"
#include "app/services/update/installer_launcher.h"
#include "app/services/update/update_progress_model.h"
#include "core/trim_text.h"
#include "server_api/services/url_launcher.h"
#include "core/app_diagnostics_logger.h"
#include "core/clock.h"
#include "core/failure_message.h"
#include "core/user_failure_text.h"
#include "state/app_state.h"

#include <QDir>
#include <QFileInfo>
#include <QScopeGuard>

namespace tavimo {

namespace {

inline constexpr QStringView updateLogCategory = u"update";

// Carries a failed install out of the catch blocks: C++ forbids co_await inside a handler, and
// offering the release page needs one.
struct InstallOutcome
{
    std::exception_ptr failure;
    bool unsupportedHere = false;
};

} // namespace

QCoro::Task<> AppUpdateFlow::maybeAutoCheck(QPointer<AppUpdateFlowUi> ui, AppState &appState, bool force,
                                            AppUpdateEnvironment env)
{
    if (!appState.settings().autoUpdateEnabled)
        co_return;
    co_await check(ui, appState, force, /*interactive=*/false, std::move(env));
}

QCoro::Task<> AppUpdateFlow::manualCheck(QPointer<AppUpdateFlowUi> ui, AppState &appState, AppUpdateEnvironment env)
{
    co_await check(ui, appState, /*force=*/true, /*interactive=*/true, std::move(env));
}

void AppUpdateFlow::openUrlOrSnack(QPointer<AppUpdateFlowUi> ui, const AppUpdateEnvironment &env, const QString &url)
{
    const bool opened = env.urlLauncher && env.urlLauncher->openUrl(QUrl(url));
    if (!opened && ui)
        ui->showSnackBar(QStringLiteral("无法打开链接，请检查系统浏览器/网络设置"));
}

QCoro::Task<> AppUpdateFlow::check(QPointer<AppUpdateFlowUi> ui, AppState &appState, bool force, bool interactive,
                                   AppUpdateEnvironment env)
{
    // 1-3.
    if (s_checking)
        co_return;
    Clock &clock = env.clock ? *env.clock : Clock::system();
    // A forced check does not read the stored time. Otherwise a check 23 hours ago gives
    // 82,800,000 ms, below the interval's 86,400,000, and ends here; exactly 24 hours goes on, as
    // does a first check with nothing stored.
    if (!force) {
        const std::optional<QDateTime> last = appState.autoUpdateLastCheckedAt();
        // A stored time in the future counts as recent.
        if (last && last->msecsTo(clock.now()) < std::chrono::milliseconds(autoCheckInterval).count())
            co_return;
    }
    // Nothing suspends between the test of s_checking and this line, so two calls on one thread
    // cannot both get past it. The guard clears the flag on every way out; until then it stays
    // set, through the dialogs and the download too.
    s_checking = true;
    const auto clearChecking = qScopeGuard([] { s_checking = false; });

    std::exception_ptr failure;
    try {
        // 4-5.
        std::unique_ptr<AppUpdateService> service = env.makeService();
        const AppUpdateCheckResult result = co_await service->checkForUpdate();
        if (!ui)
            co_return;
        const QDateTime now = clock.now();
        // Stored once a release was read, for manual checks too and even when its version is
        // unreadable. A failed request skips this line, so it does not hold back the next
        // automatic check.
        co_await appState.appearanceSettings().setAutoUpdateLastCheckedAt(now);
        if (!ui)
            co_return;

        // 6.
        const QString releasePage =
            trimText(result.release.htmlUrl).isEmpty() ? env.repoUrl : trimText(result.release.htmlUrl);
        const QString latest = trimText(result.latestVersion.value_or(QString()));
        if (latest.isEmpty()) {
            if (!interactive)
                co_return;
            const bool open = co_await ui->askOpenReleasePage();
            if (open && ui)
                openUrlOrSnack(ui, env, releasePage);
            co_return;
        }

        // 7.
        const QString current = trimText(result.currentVersion);
        if (!result.hasUpdate()) {
            if (interactive)
                ui->showSnackBar(current.isEmpty() ? QStringLiteral("已经是最新版本")
                                                   : QString(u"已经是最新版本（" + current + u"）"));
            co_return;
        }

        // 8-10.
        const QList<GitHubReleaseAsset> candidates = AppUpdateService::candidateAssetsForPlatform(result.release.assets);
        const QString notes = trimText(result.release.body);
        const bool install = co_await ui->confirmUpdate(current, latest, notes);
        if (!install || !ui)
            co_return;
        // Awaited inside the try, so a failure that performUpdate() does not handle itself, such
        // as one from creating its probe, is reported below.
        co_await performUpdate(ui, candidates, releasePage, env);
    } catch (...) {
        failure = std::current_exception();
    }
    // 11.
    if (failure) {
        AppDiagnosticsLogger::instance().warn(updateLogCategory, u"Update check failed",
                                              {{u"error"_qs, failureText(failure)}});
        if (ui && interactive)
            ui->showSnackBar(u"检查更新失败：" + shownFailureMessage(failure, FailureLanguage::zh, updateLogCategory));
    }
}

QCoro::Task<> AppUpdateFlow::performUpdate(QPointer<AppUpdateFlowUi> ui, QList<GitHubReleaseAsset> candidates,
                                           QString releasePage, AppUpdateEnvironment env)
{
    // The best-scoring installer; the user is offered no choice.
    if (!ui)
        co_return;
    if (candidates.isEmpty()) {
        openUrlOrSnack(ui, env, releasePage);
        co_return;
    }
    const GitHubReleaseAsset asset = candidates.first();

    // Where no installer can run, say so before downloading one.
    {
        const std::unique_ptr<AppUpdateService> probe = env.makeService();
        if (!probe->canStartInstallers()) {
            const bool open = co_await ui->offerReleasePage(probe->unsupportedReason());
            if (open && ui)
                openUrlOrSnack(ui, env, releasePage);
            co_return;
        }
    }

    UpdateProgressModel model;
    ui->showProgress(&model);
    InstallOutcome outcome;
    QString path;
    try {
        std::unique_ptr<AppUpdateService> service = env.makeService();
        QPointer<UpdateProgressModel> shownModel(&model);
        AppUpdateService::Progress onProgress = [ui, shownModel](qint64 received, qint64 total) {
            if (!ui || !ui->isProgressShown() || !shownModel)
                return;
            // 5 of 20 MB shows as 0.25; an unknown size arrives as -1 and gives no fraction.
            shownModel->setProgress(total > 0 ? std::optional<double>(double(received) / double(total)) : std::nullopt);
        };
        path = co_await service->downloadAssetToTemp(asset, onProgress);
        // Closing the dialog does not stop the transfer; it is noticed here, before anything is
        // started. The download has a folder of its own, which the service leaves to this
        // function, so the whole folder goes and not just the file.
        if (!ui || !ui->isProgressShown()) {
            QDir(QFileInfo(path).absolutePath()).removeRecursively();
            co_return;
        }
        model.setStatus(UpdateProgressModel::startingStatus);
        co_await service->startWindowsInstaller(path);
        // The installer replaces this application.
        if (env.exitApplication)
            env.exitApplication();
        co_return;
    } catch (const InstallerUnsupportedError &) {
        outcome.failure = std::current_exception();
        outcome.unsupportedHere = true;
    } catch (...) {
        outcome.failure = std::current_exception();
    }
    // Filled only when the download finished and a later step failed; a failed download leaves it
    // empty and its folder to the service. Without the test, an empty path would not lead to the
    // download's folder.
    if (!path.isEmpty())
        QDir(QFileInfo(path).absolutePath()).removeRecursively();
    if (!ui)
        co_return;
    if (ui->isProgressShown())
        ui->closeProgress();
    if (outcome.unsupportedHere) {
        const bool open = co_await ui->offerReleasePage(failureText(outcome.failure));
        if (open && ui)
            openUrlOrSnack(ui, env, releasePage);
        co_return;
    }
    ui->showSnackBar(u"更新失败：" + shownFailureMessage(outcome.failure, FailureLanguage::zh, updateLogCategory));
}

} // namespace tavimo
