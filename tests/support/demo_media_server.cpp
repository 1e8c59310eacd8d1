/*
 * Runs the demo server from start-up to each answer. Every listener hands its requests to
 * handle(), which strips the API prefix, logs the request and picks at most one fault; unless that
 * fault sets a status, route() builds a Call and offers the request to its answer groups in turn.
 * All listeners share one library, token set, fault list and request log, so an added route
 * behaves as the same server. The clips and subtitles are made before the first listener opens.
 */
#include "demo_media_server.h"
#include "demo_media_server_call.h"
#include "demo_media_server_plugins.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUrlQuery>

namespace tavimo::test {

using namespace demo_server;

namespace {

// Writes under a name holding the process id and then renames, so a reader of the final path finds
// a complete file or none. The result is true whenever the final file exists, even if another
// process put it there.
bool writeFileAtomically(const QString &path, const QByteArray &bytes)
{
    const QString partial = path + u".part" + QString::number(QCoreApplication::applicationPid());
    QFile f(partial);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        return false;
    // Closing flushes the buffered bytes, which must be on disk before the file gets its final
    // name.
    f.close();
    // Another process may have made the same file meanwhile; either copy will do.
    if (!QFile::rename(partial, path))
        QFile::remove(partial);
    return QFile::exists(path);
}

// Only the seconds field varies, so the argument must stay below 60: 6 gives 00:00:06,000.
QString cueTime(int seconds)
{
    return QStringLiteral("00:00:%1,000").arg(seconds, 2, 10, QLatin1Char('0'));
}

// Numbers the cues from 1 and gives each four seconds, followed by a one-second gap. The second
// line runs from 6 to 10 s, and the fifth ends at 25 s, inside the 30 s clip.
QByteArray subtitleText(const QStringList &lines)
{
    QByteArray out;
    for (int i = 0; i < lines.size(); ++i) {
        const int start = 1 + i * 5;
        out += QByteArray::number(i + 1) + '\n' + cueTime(start).toLatin1() + " --> " + cueTime(start + 4).toLatin1()
            + '\n' + lines[i].toUtf8() + "\n\n";
    }
    return out;
}

} // namespace


// ---------------------------------------------------------------- helpers of the public API

bool demoPathMatches(const QString &pattern, const QString &apiPath)
{
    if (!pattern.contains(u'*'))
        return apiPath.compare(pattern, Qt::CaseInsensitive) == 0;
    QStringList parts;
    for (const QString &part : pattern.split(u'*'))
        parts.append(QRegularExpression::escape(part));
    const QRegularExpression glob(QRegularExpression::anchoredPattern(parts.join(u".*")),
                                  QRegularExpression::CaseInsensitiveOption);
    return glob.match(apiPath).hasMatch();
}

QString DemoMediaServer::Request::queryValue(const QString &name) const
{
    const QUrlQuery query(QString::fromLatin1(rawQuery));
    for (const auto &[key, value] : query.queryItems(QUrl::FullyDecoded))
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    // A missing parameter and one sent with a blank value both give an empty string.
    return {};
}

// ---------------------------------------------------------------- life

DemoMediaServer::DemoMediaServer(Options options, QObject *parent)
    : QObject(parent), m_options(std::move(options))
{
    // Two 16-digit hashes with swapped arguments make a 32-digit id, which stays the same between
    // runs for the same server id and user name.
    m_userId = tagFor(m_options.serverId, m_options.username) + tagFor(m_options.username, m_options.serverId);
    if (m_options.makeClips)
        makeClips();
    listen(QStringLiteral("主线路"));
}

DemoMediaServer::~DemoMediaServer() = default;

void DemoMediaServer::listen(const QString &name)
{
    Listener l;
    l.http = std::make_unique<FakeHttpServer>();
    l.name = name;
    // The handler captures the port by value because the listener is moved into the vector below;
    // a reference to the local would dangle.
    const quint16 port = l.http->port();
    l.http->onHandler("*", QStringLiteral("/*"), [this, port](const RecordedRequest &r) { return handle(r, port); });
    m_listeners.push_back(std::move(l));
}

QUrl DemoMediaServer::baseUrl() const
{
    return m_listeners.front().http->baseUrl();
}

quint16 DemoMediaServer::port() const
{
    return m_listeners.front().http->port();
}

QString DemoMediaServer::apiPrefix() const
{
    return m_options.dialect == Dialect::Emby ? QStringLiteral("emby") : QString();
}

QString DemoMediaServer::issueToken()
{
    // Neither half is padded with zeros, so a token has at most 32 hex digits and its length can
    // vary.
    const QString token = QString::number(QRandomGenerator::global()->generate64(), 16)
        + QString::number(QRandomGenerator::global()->generate64(), 16);
    m_tokens.insert(token);
    return token;
}

QUrl DemoMediaServer::addRoute(const QString &name)
{
    // The count is taken before the new listener is added. With only the main one open it is 1, so
    // the first unnamed route gets number 1.
    listen(name.isEmpty() ? QStringLiteral("备用线路 %1").arg(m_listeners.size()) : name);
    return m_listeners.back().http->baseUrl();
}

QList<QUrl> DemoMediaServer::routeUrls() const
{
    QList<QUrl> out;
    // Index 0 is the main address, which is not a route.
    for (size_t i = 1; i < m_listeners.size(); ++i)
        out.append(m_listeners[i].http->baseUrl());
    return out;
}

void DemoMediaServer::setFault(const QString &pathPattern, Fault fault)
{
    m_faults.removeIf([&](const auto &f) { return f.first.compare(pathPattern, Qt::CaseInsensitive) == 0; });
    m_faults.append({pathPattern, fault});
}

int DemoMediaServer::releaseHeld()
{
    // The new hold is in place before the old one is released, so an answer held from then on
    // waits for the next release.
    const std::shared_ptr<FakeHold> held = std::exchange(m_hold, std::make_shared<FakeHold>());
    return held->release();
}

QList<DemoMediaServer::Request> DemoMediaServer::requestsTo(const QString &pathPattern) const
{
    QList<Request> out;
    for (const Request &r : m_requests)
        if (demoPathMatches(pathPattern, r.apiPath))
            out.append(r);
    return out;
}

// ---------------------------------------------------------------- clips

void DemoMediaServer::makeClips()
{
    QString dir = m_options.cacheDir;
    if (dir.isEmpty())
        dir = qEnvironmentVariable("TAVIMO_TEST_CLIP_DIR");
    if (dir.isEmpty()) {
        // Static, so the servers of one process share the folder and its clips; it is deleted when
        // the process exits.
        static QTemporaryDir temp;
        dir = temp.path();
    }
    QDir().mkpath(dir);

    m_embeddedSubtitle = dir + u"/demo-embedded-zh-v1.srt";
    m_externalSubtitle = dir + u"/demo-external-en-v1.srt";
    // The embedded subtitle must exist before make() runs, because ffmpeg reads it as an input.
    if (!QFile::exists(m_embeddedSubtitle))
        writeFileAtomically(m_embeddedSubtitle,
                            subtitleText({QStringLiteral("欢迎来到演示媒体库。"), QStringLiteral("这是内嵌的中文字幕。"),
                                          QStringLiteral("片头到此结束。"), QStringLiteral("正片开始。"),
                                          QStringLiteral("感谢观看。")}));
    if (!QFile::exists(m_externalSubtitle))
        writeFileAtomically(m_externalSubtitle,
                            subtitleText({QStringLiteral("Welcome to the demo library."),
                                          QStringLiteral("This is the external English subtitle."),
                                          QStringLiteral("The opening ends here."), QStringLiteral("The story begins."),
                                          QStringLiteral("Thanks for watching.")}));

    // A clip is reused by name alone. Size and length are part of the name, but after any other
    // change to the ffmpeg arguments a cached clip stays in use until the "v1" in the name changes
    // too.
    auto make = [&](int width, int height) {
        const QString path = dir + QStringLiteral("/demo-%1p-%2s-v1.mkv").arg(height).arg(DemoLibrary::clipSeconds);
        if (QFile::exists(path))
            return path;
        // The partial name also ends in .mkv because ffmpeg chooses the container from the
        // extension.
        const QString partial =
            path + QStringLiteral(".part%1.mkv").arg(QCoreApplication::applicationPid());
        const QString seconds = QString::number(DemoLibrary::clipSeconds);
        // Inputs 0 to 3 are the picture, two tones and the subtitle. The order of the -map options
        // fixes the stream order that the language, title and disposition options refer to. The
        // keyframe interval equals the frame rate, which gives a keyframe at least once a second
        // for seeking.
        const QStringList args = {
            u"-hide_banner"_qs, u"-loglevel"_qs, u"error"_qs, u"-y"_qs,
            u"-f"_qs, u"lavfi"_qs, u"-i"_qs,
            QStringLiteral("testsrc2=size=%1x%2:rate=%3:duration=%4").arg(width).arg(height).arg(clipFps).arg(seconds),
            u"-f"_qs, u"lavfi"_qs, u"-i"_qs, u"sine=frequency=440:sample_rate=48000:duration="_qs + seconds,
            u"-f"_qs, u"lavfi"_qs, u"-i"_qs, u"sine=frequency=660:sample_rate=48000:duration="_qs + seconds,
            u"-i"_qs, m_embeddedSubtitle,
            u"-map"_qs, u"0:v"_qs, u"-map"_qs, u"1:a"_qs, u"-map"_qs, u"2:a"_qs, u"-map"_qs, u"3:s"_qs,
            u"-c:v"_qs, u"libx264"_qs, u"-preset"_qs, u"ultrafast"_qs, u"-crf"_qs, u"32"_qs,
            u"-g"_qs, QString::number(clipFps), u"-pix_fmt"_qs, u"yuv420p"_qs,
            u"-c:a"_qs, u"aac"_qs, u"-b:a"_qs, u"48k"_qs, u"-ac"_qs, u"2"_qs, u"-c:s"_qs, u"srt"_qs,
            u"-metadata:s:a:0"_qs, u"language=chi"_qs, u"-metadata:s:a:0"_qs, u"title=国语"_qs,
            u"-metadata:s:a:1"_qs, u"language=eng"_qs, u"-metadata:s:a:1"_qs, u"title=English"_qs,
            u"-metadata:s:s:0"_qs, u"language=chi"_qs, u"-metadata:s:s:0"_qs, u"title=简体中文"_qs,
            u"-disposition:a:0"_qs, u"default"_qs, u"-disposition:a:1"_qs, u"0"_qs,
            u"-t"_qs, seconds, partial};
        QProcess ffmpeg;
        ffmpeg.setProcessChannelMode(QProcess::MergedChannels);
        ffmpeg.start(u"ffmpeg"_qs, args);
        // Covers a failed start, a run longer than five minutes and an error exit. The merged
        // channels put ffmpeg's own message into the fatal text.
        if (!ffmpeg.waitForFinished(300000) || ffmpeg.exitCode() != 0)
            qFatal("DemoMediaServer: ffmpeg failed to make %s: %s", qPrintable(path), ffmpeg.readAll().constData());
        if (!QFile::rename(partial, path))
            QFile::remove(partial); // another process made it meanwhile
        return path;
    };
    m_clip1080 = make(1920, 1080);
    m_clip720 = make(1280, 720);
}

// ---------------------------------------------------------------- dispatch

FakeResponse DemoMediaServer::handle(const RecordedRequest &raw, quint16 port)
{
    Request request;
    static_cast<RecordedRequest &>(request) = raw;
    request.port = port;
    QString path = raw.path;
    for (const QString prefix : {QStringLiteral("emby"), QStringLiteral("jellyfin")}) {
        // Jellyfin servers also answer the legacy "/emby" prefix that Emby clients use.
        const bool served = prefix == u"emby" || m_options.dialect == Dialect::Jellyfin;
        // The slash after the prefix is required unless the path ends there, so "/embyfoo" is left
        // whole. "/emby/Users" becomes "/Users", and a bare "/emby" becomes "/" below.
        if (served && (path.compare(u'/' + prefix, Qt::CaseInsensitive) == 0
                       || path.startsWith(u'/' + prefix + u'/', Qt::CaseInsensitive))) {
            request.apiPrefix = prefix;
            path = path.mid(prefix.size() + 1);
            break;
        }
    }
    request.apiPath = path.isEmpty() ? QStringLiteral("/") : path;
    // Logged before faults are looked up, so requests that get an injected error appear in the log
    // too.
    m_requests.append(request);
    emit requestReceived(request.apiPath);

    std::optional<Fault> fault;
    // The newest matching fault wins. One with times = 2 serves two requests, then stands at 0 and
    // is skipped, which lets an older match apply; a negative count is never reduced.
    for (qsizetype i = m_faults.size() - 1; i >= 0; --i) {
        auto &[pattern, f] = m_faults[i];
        if (f.times == 0 || !demoPathMatches(pattern, request.apiPath))
            continue;
        if (f.times > 0)
            --f.times;
        fault = f;
        break;
    }
    // A status fault answers without calling route(), so the request changes no library state, and
    // the fault's malformedBody and ignorePaging have no effect.
    if (fault && fault->status) {
        FakeResponse r = FakeResponse::json(*fault->status, "{\"error\":\"injected\"}");
        r.delayMs = fault->delayMs;
        if (fault->held)
            r.hold = m_hold;
        return r;
    }
    FakeResponse response = route(request, fault && fault->ignorePaging);
    if (fault) {
        response.delayMs = fault->delayMs;
        if (fault->held)
            response.hold = m_hold;
        if (fault->malformedBody) {
            response.status = 200;
            // The appended text opens an item that is never closed, so even a tiny or empty body
            // ends up as invalid JSON. route() has already run by now, so whatever the request
            // changed stays changed.
            response.body = response.body.left(response.body.size() / 2) + "{\"Items\":[{\"Id\":";
            response.headers = {{"Content-Type", "application/json; charset=utf-8"}};
        }
    }
    return response;
}

// ---------------------------------------------------------------- the REST surface

FakeResponse DemoMediaServer::route(const Request &request, bool ignorePaging)
{
    // Plugin source paths are answered before a Call exists, so they need no token.
    if (std::optional<FakeResponse> plugin = demoPluginSourceResponse(request.apiPath, baseUrl()))
        return *plugin;
    Call call(*this, request, ignorePaging);
    if (std::optional<FakeResponse> answer = call.publicAnswer())
        return *answer;
    if (std::optional<FakeResponse> answer = call.imageAnswer())
        return *answer;
    // The public and image groups must come before this check, since a login has no token yet. An
    // unknown path gives 401 without a valid token and 404 with one.
    if (!call.authorized())
        return errorAnswer(401, u"Access token is invalid or expired."_qs);
    for (const auto group : {&Call::userAnswer, &Call::itemsAnswer, &Call::playbackAnswer})
        if (std::optional<FakeResponse> answer = (call.*group)())
            return *answer;
    return errorAnswer(404, u"Not found"_qs);
}

} // namespace tavimo::test
