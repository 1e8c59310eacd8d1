/*
 * Loads one WebDAV folder and turns a chosen file into a playlist of proxy URLs. The constructor
 * prepares the base address and the API client, load() fills the entries and reports through
 * changed(), and openEntry() builds its playlist from those entries. Both coroutines can outlive
 * the controller, so they hold a QPointer to it and test it after their last suspension before
 * going on.
 */
#include "app/pages/webdav/webdav_browser_controller.h"

#include "core/errors.h"
#include "core/user_failure_text.h"
#include "server_api/services/webdav_api.h"
#include "state/app_state.h"
#include "streams/relay/webdav_proxy.h"

#include <QPointer>

namespace tavimo {

namespace {

// Lower case and without the dot, as isProbablyPlayable() compares them.
const QStringList playableExtensions{
    u"mp4"_qs, u"mkv"_qs, u"avi"_qs,  u"mov"_qs,  u"flv"_qs, u"ts"_qs,   u"m2ts"_qs, u"webm"_qs,
    u"wmv"_qs, u"mpg"_qs, u"mpeg"_qs, u"m4v"_qs,  u"3gp"_qs, u"strm"_qs, u"rm"_qs,   u"rmvb"_qs,
    u"mp3"_qs, u"flac"_qs, u"aac"_qs, u"m4a"_qs,  u"wav"_qs, u"ogg"_qs,  u"opus"_qs,
};

int webDavEffectivePort(const QUrl &u)
{
    return u.port(u.scheme() == u"https" ? 443 : 80);
}

} // namespace

WebDavBrowserController::WebDavBrowserController(AppState &appState, ServerProfile server, std::optional<QUrl> folder,
                                                 Options options, QObject *parent)
    : QObject(parent), m_appState(appState), m_server(std::move(server)), m_folder(std::move(folder)),
      m_options(options)
{
    // A failure is kept as text, not thrown, so the page can still be built; load() reports it
    // later. m_api is set last, so whenever it exists m_base does too, which load() relies on.
    try {
        m_base = WebDavApi::normalizeBaseUri(m_server.baseUrl);
        m_api = std::make_unique<WebDavApi>(*m_base, m_server.token, m_server.username);
    } catch (const std::exception &e) {
        m_baseError = shownFailureText(e, FailureLanguage::zh, u"webdav");
    }
}

WebDavBrowserController::~WebDavBrowserController() = default;

// Uses steps of 1024: 1023 gives "1023 B", 1536 gives "1.5 KB" and 5242880 gives "5.00 MB". An
// unknown, zero or negative size gives an empty string, which subtitle() leaves out.
QString WebDavBrowserController::formatSize(std::optional<qint64> bytes)
{
    const qint64 b = bytes.value_or(0);
    if (b <= 0)
        return {};
    if (b < 1024)
        return QString::number(b) + u" B";
    if (b < 1048576)
        return QString::number(b / 1024.0, 'f', 1) + u" KB";
    if (b < 1073741824)
        return QString::number(b / 1048576.0, 'f', 2) + u" MB";
    return QString::number(b / 1073741824.0, 'f', 2) + u" GB";
}

QString WebDavBrowserController::subtitle(const WebDavEntry &entry)
{
    if (entry.isDir)
        return u"文件夹"_qs;
    QStringList parts;
    if (const QString size = formatSize(entry.size); !size.isEmpty())
        parts.append(size);
    if (entry.modified && entry.modified->isValid())
        parts.append(entry.modified->toLocalTime().toString(u"yyyy-MM-dd HH:mm:ss"_qs));
    return parts.join(u" · "_qs);
}

// The content type decides first; the extension is the fallback for servers that send none or a
// generic one. "Film.MKV" sent as application/octet-stream is therefore playable.
bool WebDavBrowserController::isProbablyPlayable(const WebDavEntry &entry)
{
    const QString type = entry.contentType.value_or(QString()).trimmed().toLower();
    if (type.startsWith(u"video/") || type.startsWith(u"audio/"))
        return true;
    const QString name = entry.name.toLower();
    const qsizetype dot = name.lastIndexOf(u'.');
    // A name without a dot, or ending in one, has no extension to look up.
    if (dot < 0 || dot == name.size() - 1)
        return false;
    return playableExtensions.contains(name.mid(dot + 1));
}

WebDavBrowserController::Playlist WebDavBrowserController::playlistFor(const QList<WebDavEntry> &entries,
                                                                       const WebDavEntry &tapped)
{
    QList<WebDavEntry> files;
    for (const WebDavEntry &e : entries)
        if (!e.isDir)
            files.append(e);
    QList<WebDavEntry> playable;
    for (const WebDavEntry &e : files)
        if (isProbablyPlayable(e))
            playable.append(e);
    Playlist list;
    // When nothing looks playable, all the files are offered, so a tap on an unknown type still
    // has neighbours.
    list.files = playable.isEmpty() ? files : playable;
    list.startIndex = -1;
    for (int i = 0; i < list.files.size(); ++i)
        if (list.files[i].uri == tapped.uri) {
            list.startIndex = i;
            break;
        }
    // The tapped file may have been filtered out or be absent from the listing. It is then added
    // at the end: tapping b.txt above gives a.mkv, c.mp4, b.txt starting at 2.
    if (list.startIndex < 0) {
        list.files.append(tapped);
        list.startIndex = int(list.files.size()) - 1;
    }
    return list;
}

// Scheme, host and effective port must all match before the paths are compared.
bool WebDavBrowserController::isUnderBase(const QUrl &uri, const QUrl &base)
{
    if (uri.scheme().toLower() != base.scheme().toLower() || uri.host().toLower() != base.host().toLower()
        || webDavEffectivePort(uri) != webDavEffectivePort(base))
        return false;
    // Decoded, so that servers spelling percent escapes in another case still match.
    QString basePath = base.path(QUrl::FullyDecoded);
    // The closing slash makes the prefix end at a whole segment: base /dav accepts /dav/a but not
    // /davx/a. The base itself, spelled without its slash, does not match.
    if (!basePath.endsWith(u'/'))
        basePath += u'/';
    const QString path = uri.path(QUrl::FullyDecoded);
    const QStringList segments = path.split(u'/');
    // A listing must not reach above the base with dot segments.
    if (segments.contains(u".."_qs) || segments.contains(u"."_qs))
        return false;
    return path.startsWith(basePath);
}

// Falls back to the base address for the root page, and to an empty URL when there is no base
// either.
QUrl WebDavBrowserController::folderUri() const
{
    if (m_folder)
        return *m_folder;
    return m_base.value_or(QUrl());
}

// The root folder shows the server's name, or "WebDAV" when that is blank. A sub-folder shows its
// last decoded segment, so /dav/My%20Films/ becomes "My Films".
QString WebDavBrowserController::title() const
{
    const QString name = m_server.name.trimmed();
    const QString rootTitle = name.isEmpty() ? u"WebDAV"_qs : name;
    if (!m_base)
        return rootTitle;
    const QString folderPath = folderUri().path();
    const QString basePath = m_base->path();
    if (folderPath == basePath || folderPath == basePath + u'/')
        return rootTitle;
    const QStringList segments = folderUri().path(QUrl::FullyDecoded).split(u'/', Qt::SkipEmptyParts);
    return segments.isEmpty() ? u"WebDAV"_qs : segments.last();
}

// Emits changed() once with loading set and once with the outcome, unless the controller is
// destroyed in between. Failures end up in m_error and do not escape as exceptions from the
// listing.
QCoro::Task<> WebDavBrowserController::load()
{
    m_loading = true;
    m_error.reset();
    emit changed();
    QPointer<WebDavBrowserController> self(this);
    if (!m_api) {
        m_loading = false;
        m_error = m_baseError.value_or(u"WebDAV"_qs);
        emit changed();
        co_return;
    }
    QList<WebDavEntry> listed;
    std::optional<QString> failure;
    try {
        QCoro::Task<QList<WebDavEntry>> listing = m_api->listDirectory(folderUri());
        listed = co_await std::move(listing);
    } catch (const std::exception &e) {
        failure = shownFailureText(e, FailureLanguage::zh, u"webdav");
    }
    // The page may have been closed during the request; members must not be touched before this
    // test.
    if (!self)
        co_return;
    m_loading = false;
    if (failure) {
        m_error = failure;
    } else {
        // Replaced only on success, so a failed refresh leaves the earlier entries in place beside
        // the error.
        m_entries.clear();
        for (const WebDavEntry &e : listed)
            if (isUnderBase(e.uri, *m_base))
                m_entries.append(e);
    }
    emit changed();
}

QCoro::Task<std::optional<LocalPlaybackHandoff>> WebDavBrowserController::openEntry(WebDavEntry entry)
{
    if (entry.isDir) {
        emit folderRequested(entry.uri);
        co_return std::nullopt;
    }
    QPointer<WebDavBrowserController> self(this);
    // Refers to the AppState itself, not to the member, so it stays usable if the controller dies
    // during the loop. The playlist, proxy and credentials are taken into locals for the same
    // reason.
    AppState &appState = m_appState;
    const Playlist list = playlistFor(m_entries, entry);
    WebDavProxyServer &proxy = m_options.proxy ? *m_options.proxy : WebDavProxyServer::instance();
    const QString username = m_server.username;
    const QString password = m_server.token;
    LocalPlaybackHandoff handoff;
    for (const WebDavEntry &file : list.files) {
        // A failure here escapes to the caller's guard: nothing is parked and nothing opens.
        QCoro::Task<QUrl> registering = proxy.registerFile(file.name, file.uri, username, password);
        const QUrl url = co_await std::move(registering);
        // One item for each file, in playlist order, so that list.startIndex also fits
        // handoff.items. An unknown size is passed as 0.
        handoff.items.append(LocalPlaybackItem{file.name, url.toString(), file.size.value_or(0)});
    }
    handoff.startIndex = list.startIndex;
    handoff.startPosition = std::chrono::milliseconds(0);
    handoff.autoPlay = true;
    appState.pendingLocalPlaybackHandoff = handoff;
    if (!self)
        co_return std::nullopt;
    co_return handoff;
}

} // namespace tavimo
