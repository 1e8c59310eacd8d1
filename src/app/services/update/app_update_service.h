#pragma once

#include "app/services/update/app_update_check_result.h"
#include "app/package_info.h"

#include <QCoroTask>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>

namespace tavimo {

class HttpClient;
class InstallerLauncher;

// Reads the newest release of the product's repository, compares its version with the installed
// one, picks and downloads the installer, and hands it to the platform layer. A new service, with
// a new client, serves every check and every download.
class AppUpdateService
{
public:
    static constexpr QStringView defaultApiBaseUrl = u"https://api.github.com";
    static constexpr std::chrono::seconds releaseTimeout{10};
    // A release answer is tens of KiB; one far larger is not a release.
    static constexpr qint64 maxReleaseBytes = 4 * 1024 * 1024;
    static constexpr std::chrono::seconds downloadHeadTimeout{600};
    // Bytes received so far, total bytes or -1.
    using Progress = std::function<void(qint64 received, qint64 total)>;

    AppUpdateService(std::unique_ptr<HttpClient> client, QString repoOwner, QString repoName,
                     PackageInfo package = PackageInfo::current(), QUrl apiBaseUrl = QUrl(defaultApiBaseUrl.toString()),
                     InstallerLauncher *launcher = nullptr);
    ~AppUpdateService();

    QCoro::Task<AppUpdateCheckResult> checkForUpdate();
    // The release tagged "latest" first, so a rolling release wins; on 404 the newest release.
    QCoro::Task<GitHubReleaseInfo> fetchLatestRelease();
    QUrl latestTagReleaseUri() const;
    QUrl latestReleaseUri() const;

    // A "- Version: 1.2.3+45" line of the notes, else "(1.2.3+45)" in the name; never the tag.
    static std::optional<QString> extractVersionFull(QStringView body, QStringView name);
    static QString packageVersionFull(const PackageInfo &info);
    // The ".exe" assets, best first.
    static QList<GitHubReleaseAsset> candidateAssetsForPlatform(const QList<GitHubReleaseAsset> &assets);
    static int windowsAssetScore(const GitHubReleaseAsset &asset);
    // Silent-install switches of the installer.
    static QStringList installerArguments();
    // The asset's name with each run of \ / : * ? " < > | replaced by "_", after the time in ms.
    static QString downloadFileName(QStringView assetName, qint64 nowMs);

    // HTTPS only. Writes into a new folder that only this user can enter; returns the file path.
    QCoro::Task<QString> downloadAssetToTemp(GitHubReleaseAsset asset, Progress onProgress);
    QCoro::Task<> verifyInstallerSignature(QString path);
    // Verifies, then starts the installer with installerArguments().
    QCoro::Task<> startWindowsInstaller(QString path);
    // Whether this platform can start a downloaded installer at all, and if not, why.
    bool canStartInstallers() const;
    QString unsupportedReason() const;

private:
    QCoro::Task<GitHubReleaseInfo> readRelease(QUrl first, QUrl fallback);

    std::unique_ptr<HttpClient> m_client;
    QString m_repoOwner;
    QString m_repoName;
    PackageInfo m_package;
    QUrl m_apiBaseUrl;
    InstallerLauncher *m_launcher;
};

} // namespace tavimo
