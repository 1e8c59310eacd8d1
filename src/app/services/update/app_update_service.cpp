/*
 * Finds the newest release on GitHub, sets its version beside the installed one and brings its
 * installer to disk. readRelease() turns the JSON answer into a release whose version comes from
 * the notes or the name, and checkForUpdate() adds the package's version.
 * candidateAssetsForPlatform() orders the .exe files, downloadAssetToTemp() stores one in a
 * private folder, and startWindowsInstaller() passes it to the launcher. Failures are thrown, and
 * the service keeps no results: the caller carries the asset and the path from one call to the
 * next.
 */
#include "app/services/update/app_update_service.h"

#include "app/services/update/installer_launcher.h"
#include "app/services/update/unsupported_installer_launcher.h"
#include "core/errors.h"
#include "core/sort_by_key.h"
#include "core/trim_text.h"
#include "core/user_failure_text.h"
#include "server_api/network/http_client.h"
#include "server_api/network/reply_body_reader.h"
#include "server_api/network/tavimo_http_client_factory.h"

#include <QCoroNetworkReply>
#include <QCoroSignal>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <algorithm>

namespace tavimo {

namespace {

using namespace std::chrono_literals;

// One launcher for the whole process: services keep only a bare pointer to it, so it has to
// outlive them.
UnsupportedInstallerLauncher &platformLauncher()
{
    static UnsupportedInstallerLauncher launcher;
    return launcher;
}

[[noreturn]] void invalidResponse(QStringView detail)
{
    throw FormatError(u"Invalid GitHub API response: " + detail);
}

// A missing or null field reads as an empty string; a number or a list in its place fails the
// whole release.
QString textField(const QJsonObject &o, QStringView key)
{
    const QJsonValue v = o.value(key);
    if (v.isUndefined() || v.isNull())
        return QString();
    if (!v.isString())
        invalidResponse(QString(u'"' + key + u"\" is not text"));
    return v.toString();
}

// The frame is ours; the file system's reason inside it is worded where the failure is shown.
[[noreturn]] void throwCannotWrite(const QString &reason)
{
    throw WithFramedFailures<AppError>({{u"Cannot write the installer: "_qs, {}}, {{}, fileSystemFailure(reason)}});
}

} // namespace

AppUpdateService::AppUpdateService(std::unique_ptr<HttpClient> client, QString repoOwner, QString repoName,
                                   PackageInfo package, QUrl apiBaseUrl, InstallerLauncher *launcher)
    : m_client(std::move(client)), m_repoOwner(std::move(repoOwner)), m_repoName(std::move(repoName)),
      m_package(std::move(package)), m_apiBaseUrl(std::move(apiBaseUrl)),
      m_launcher(launcher ? launcher : &platformLauncher())
{
}

AppUpdateService::~AppUpdateService() = default;

bool AppUpdateService::canStartInstallers() const { return m_launcher->canStartInstallers(); }

QString AppUpdateService::unsupportedReason() const { return m_launcher->unsupportedReason(); }

QUrl AppUpdateService::latestTagReleaseUri() const
{
    QUrl url = m_apiBaseUrl;
    // Owner o and name r give /repos/o/r/releases/tags/latest, in place of any path the base
    // address had.
    url.setPath(u"/repos/" + m_repoOwner + u'/' + m_repoName + u"/releases/tags/latest");
    return url;
}

QUrl AppUpdateService::latestReleaseUri() const
{
    QUrl url = m_apiBaseUrl;
    url.setPath(u"/repos/" + m_repoOwner + u'/' + m_repoName + u"/releases/latest");
    return url;
}

QCoro::Task<AppUpdateCheckResult> AppUpdateService::checkForUpdate()
{
    AppUpdateCheckResult result;
    result.currentVersion = packageVersionFull(m_package);
    result.current = AppVersionFull::tryParse(result.currentVersion);
    result.release = co_await fetchLatestRelease();
    result.latestVersion = result.release.versionFull;
    if (result.latestVersion)
        result.latest = AppVersionFull::tryParse(*result.latestVersion);
    co_return result;
}

QCoro::Task<GitHubReleaseInfo> AppUpdateService::fetchLatestRelease()
{
    co_return co_await readRelease(latestTagReleaseUri(), latestReleaseUri());
}

QCoro::Task<GitHubReleaseInfo> AppUpdateService::readRelease(QUrl first, QUrl fallback)
{
    HttpRequest request;
    request.url = first;
    request.headers = {{"Accept", "application/vnd.github+json"},
                       {"User-Agent", TavimoHttpClientFactory::userAgent().toUtf8()}};
    request.timeout = releaseTimeout;
    HttpResponse response = co_await m_client->send(request, maxReleaseBytes);
    // Only 404 leads to the second address; any other status but 200, or a second 404, ends in the
    // ApiError below.
    if (response.status == 404) {
        request.url = fallback;
        response = co_await m_client->send(request, maxReleaseBytes);
    }
    if (response.status != 200)
        throw ApiError(u"GitHub API failed: HTTP " + QString::number(response.status) + u' '
                           + QString::fromUtf8(response.reason),
                       response.status);

    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(response.body, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        throw FormatError(QStringLiteral("Invalid GitHub API response."));
    const QJsonObject o = doc.object();

    GitHubReleaseInfo release;
    const QJsonValue assets = o.value(u"assets");
    if (!assets.isUndefined() && !assets.isNull() && !assets.isArray())
        invalidResponse(u"\"assets\" is not a list");
    for (const QJsonValue &item : assets.toArray()) {
        // An entry that is no object is passed over, but an object whose name or address is not
        // text still throws from textField().
        if (!item.isObject())
            continue;
        const QJsonObject a = item.toObject();
        GitHubReleaseAsset asset{textField(a, u"name"), textField(a, u"browser_download_url")};
        if (!trimText(asset.name).isEmpty() && !asset.browserDownloadUrl.isEmpty())
            release.assets.append(asset);
    }
    release.body = textField(o, u"body");
    release.htmlUrl = textField(o, u"html_url");
    release.versionFull = extractVersionFull(release.body, textField(o, u"name"));
    co_return release;
}

std::optional<QString> AppUpdateService::extractVersionFull(QStringView body, QStringView name)
{
    // Multiline mode lets ^ and $ match at every line of the notes, and the first matching line
    // wins. "- Version: 1.4.0+57" gives 1.4.0+57; without "+57" the line does not match and the
    // name is tried.
    static const QRegularExpression notesLine(
        QStringLiteral("^-\\s*Version:\\s*([0-9]+(?:\\.[0-9]+)*\\+[0-9]+)\\s*$"),
        QRegularExpression::MultilineOption | QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression inName(QStringLiteral("\\(([0-9]+(?:\\.[0-9]+)*\\+[0-9]+)\\)"));
    // Lines end at line breaks only; a carriage return before one is white space of the line.
    if (const auto m = notesLine.match(body); m.hasMatch())
        return trimText(m.captured(1));
    if (const auto m = inName.match(name); m.hasMatch())
        return m.captured(1);
    return std::nullopt;
}

QString AppUpdateService::packageVersionFull(const PackageInfo &info)
{
    const QString version = trimText(info.version);
    const QString build = trimText(info.buildNumber);
    // No version gives an empty text, which tryParse() rejects, so hasUpdate() stays false. 1.4.0
    // with build 57 gives 1.4.0+57.
    if (version.isEmpty())
        return QString();
    return build.isEmpty() ? version : QString(version + u'+' + build);
}

int AppUpdateService::windowsAssetScore(const GitHubReleaseAsset &asset)
{
    // tavimo-windows-x64-setup.exe scores 10 + 10 + 5 + 20 = 45, setup.exe 20. The number only
    // orders the candidates; a score of 0 does not exclude an asset.
    const QString name = asset.name.toLower();
    int score = 0;
    if (name.contains(u"tavimo"))
        score += 10;
    if (name.contains(u"windows"))
        score += 10;
    if (name.contains(u"setup"))
        score += 20;
    if (name.contains(u"x64") || name.contains(u"x86_64"))
        score += 5;
    return score;
}

QList<GitHubReleaseAsset> AppUpdateService::candidateAssetsForPlatform(const QList<GitHubReleaseAsset> &assets)
{
    QList<GitHubReleaseAsset> out;
    for (const GitHubReleaseAsset &asset : assets)
        if (asset.name.toLower().endsWith(u".exe"))
            out.append(asset);
    // Highest score first, because the update flow takes the first entry without asking.
    sortByKey(out, windowsAssetScore, std::greater<>());
    return out;
}

QStringList AppUpdateService::installerArguments()
{
    return {QStringLiteral("/VERYSILENT"), QStringLiteral("/SUPPRESSMSGBOXES"), QStringLiteral("/NORESTART")};
}

QString AppUpdateService::downloadFileName(QStringView assetName, qint64 nowMs)
{
    static const QRegularExpression unsafe(QStringLiteral("[\\\\/:*?\"<>|]+"));
    return QString::number(nowMs) + u'-' + assetName.toString().replace(unsafe, QStringLiteral("_"));
}

QCoro::Task<QString> AppUpdateService::downloadAssetToTemp(GitHubReleaseAsset asset, Progress onProgress)
{
    const QUrl url(trimText(asset.browserDownloadUrl));
    // Tested before any folder or request exists. The message leaves out user info and query,
    // which may carry credentials.
    if (url.scheme().toLower() != u"https" || url.host().isEmpty())
        throw ApiError(u"Download refused: the installer address is not HTTPS: "
                       + url.toDisplayString(QUrl::RemoveUserInfo | QUrl::RemoveQuery));

    // A fresh folder of mode 0700: nobody else can swap the file between its check and its start.
    QTemporaryDir folder(QDir::temp().filePath(QStringLiteral("tavimo-update-XXXXXX")));
    // The folder deletes itself when this object goes, so a failure further down also removes a
    // partly written file.
    if (!folder.isValid())
        throw WithFramedFailures<AppError>(
            {{u"Cannot create the download folder: "_qs, {}}, {{}, fileSystemFailure(folder.errorString())}});
    const QString path = folder.filePath(downloadFileName(asset.name, QDateTime::currentMSecsSinceEpoch()));
    QFile file(path);
    // NewOnly makes opening fail if the file already exists, rather than overwriting it.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        throwCannotWrite(file.errorString());
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    HttpRequest request;
    request.url = url;
    request.headers = {{"User-Agent", TavimoHttpClientFactory::userAgent().toUtf8()}};
    request.stallTimeout = 0ms; // the body may take its time
    request.readBufferBytes = bodyReadBufferBytes;
    auto starting = m_client->start(request);
    ReplyPtr reply = co_await std::move(starting);
    QNetworkReply *r = reply.get();

    const bool headInTime = co_await waitForReplyHead(r, downloadHeadTimeout);

    // Used twice: for a reply without a status, and after the body, since a connection lost midway
    // comes after the status was read. A late head is reported as a timeout before the reply's own
    // error. Should this throw nothing for status 0, the test for 200 below still ends the
    // download.
    auto failed = [&] {
        if (!headInTime)
            throw NetworkError(u"Timeout: no answer from " + url.host(), NetworkError::Kind::Timeout);
        HttpClient::throwIfTransportError(r);
    };
    const int status = r->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status == 0)
        failed();
    if (status != 200) {
        r->abort();
        throw ApiError(u"Download failed: HTTP " + QString::number(status), status);
    }
    // url() is the address after redirects, so an HTTPS link that led elsewhere is caught before
    // any of the body is written.
    if (r->url().scheme().toLower() != u"https") {
        r->abort();
        throw ApiError(QStringLiteral("Download refused: redirected away from HTTPS"));
    }

    const QVariant length = r->header(QNetworkRequest::ContentLengthHeader);
    const qint64 total = length.isValid() ? length.toLongLong() : -1;
    qint64 received = 0;
    QString writeError;
    // The callback returns false to stop reading after a failed or short write; the reason waits
    // in writeError until the file is closed.
    co_await readReplyBody(r, 256 * 1024, [&](const QByteArray &chunk) {
        if (file.write(chunk) != chunk.size()) {
            writeError = file.errorString();
            return false;
        }
        received += chunk.size();
        if (onProgress)
            onProgress(received, total);
        return true;
    });
    // The last piece may still sit in the file's buffer: a full disk shows only when it goes out.
    if (writeError.isEmpty() && !file.flush())
        writeError = file.errorString();
    file.close();
    // Tested before failed(), so a full disk is the error reported even if the reply has one too.
    if (!writeError.isEmpty())
        throwCannotWrite(writeError);
    failed();
    // Reached only when nothing above threw. From here the folder outlives this function, and the
    // caller has to remove it.
    folder.setAutoRemove(false);
    co_return path;
}

QCoro::Task<> AppUpdateService::verifyInstallerSignature(QString path)
{
    co_await m_launcher->verifyInstallerSignature(path);
}

QCoro::Task<> AppUpdateService::startWindowsInstaller(QString path)
{
    // A failed check throws here, so the installer is not started.
    co_await m_launcher->verifyInstallerSignature(path);
    co_await m_launcher->startInstaller(path, installerArguments());
}

} // namespace tavimo
