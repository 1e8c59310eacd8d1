#include "demo_media_server.h"
#include "demo_media_server_plugins.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLinearGradient>
#include <QPainter>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUrlQuery>

#include <algorithm>

namespace tavimo::test {

namespace {

constexpr qint64 ticksPerSecond = DemoLibrary::ticksPerSecond;
constexpr int clipFps = 10;
constexpr qint64 playedThresholdPercent = 90;
const QDateTime libraryEpoch(QDate(2026, 10, 1), QTime(12, 0), Qt::UTC);

using Segments = QStringList;

QString isoDate(const QDateTime &when)
{
    return when.toUTC().toString(Qt::ISODateWithMs);
}

QString sortName(const QString &name)
{
    QString s = name.toLower();
    for (const QString article : {QStringLiteral("the "), QStringLiteral("a "), QStringLiteral("an ")})
        if (s.startsWith(article))
            return s.mid(article.size());
    return s;
}

QString tagFor(const QString &id, const QString &kind)
{
    return QString::fromLatin1(
        QCryptographicHash::hash((id + u'|' + kind).toUtf8(), QCryptographicHash::Md5).toHex().left(16));
}

FakeResponse jsonAnswer(const QJsonDocument &doc, int status = 200)
{
    return FakeResponse::json(status, doc.toJson(QJsonDocument::Compact));
}

FakeResponse jsonAnswer(const QJsonObject &o, int status = 200)
{
    return jsonAnswer(QJsonDocument(o), status);
}

FakeResponse errorAnswer(int status, const QString &message)
{
    return FakeResponse::text(status, message.toUtf8());
}

FakeResponse noContent()
{
    FakeResponse r;
    r.status = 204;
    return r;
}

bool truthy(const QString &v)
{
    return v.compare(u"true", Qt::CaseInsensitive) == 0 || v == u"1";
}

QStringList listParam(const QString &value, QChar separator = u',')
{
    QStringList out;
    for (const QString &part : value.split(separator, Qt::SkipEmptyParts))
        if (const QString t = part.trimmed(); !t.isEmpty())
            out.append(t);
    return out;
}

bool containsText(const QStringList &list, const QString &value)
{
    return list.contains(value, Qt::CaseInsensitive);
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

bool writeFileAtomically(const QString &path, const QByteArray &bytes)
{
    const QString partial = path + u".part" + QString::number(QCoreApplication::applicationPid());
    QFile f(partial);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        return false;
    f.close();
    // Another process may have made the same file meanwhile; either copy will do.
    if (!QFile::rename(partial, path))
        QFile::remove(partial);
    return QFile::exists(path);
}

QString cueTime(int seconds)
{
    return QStringLiteral("00:00:%1,000").arg(seconds, 2, 10, QLatin1Char('0'));
}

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
    return {};
}

// ---------------------------------------------------------------- life

DemoMediaServer::DemoMediaServer(Options options, QObject *parent)
    : QObject(parent), m_options(std::move(options))
{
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
    const QString token = QString::number(QRandomGenerator::global()->generate64(), 16)
        + QString::number(QRandomGenerator::global()->generate64(), 16);
    m_tokens.insert(token);
    return token;
}

QUrl DemoMediaServer::addRoute(const QString &name)
{
    listen(name.isEmpty() ? QStringLiteral("备用线路 %1").arg(m_listeners.size()) : name);
    return m_listeners.back().http->baseUrl();
}

QList<QUrl> DemoMediaServer::routeUrls() const
{
    QList<QUrl> out;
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
        static QTemporaryDir temp;
        dir = temp.path();
    }
    QDir().mkpath(dir);

    m_embeddedSubtitle = dir + u"/demo-embedded-zh-v1.srt";
    m_externalSubtitle = dir + u"/demo-external-en-v1.srt";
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

    auto make = [&](int width, int height) {
        const QString path = dir + QStringLiteral("/demo-%1p-%2s-v1.mkv").arg(height).arg(DemoLibrary::clipSeconds);
        if (QFile::exists(path))
            return path;
        const QString partial =
            path + QStringLiteral(".part%1.mkv").arg(QCoreApplication::applicationPid());
        const QString seconds = QString::number(DemoLibrary::clipSeconds);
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
        if (served && (path.compare(u'/' + prefix, Qt::CaseInsensitive) == 0
                       || path.startsWith(u'/' + prefix + u'/', Qt::CaseInsensitive))) {
            request.apiPrefix = prefix;
            path = path.mid(prefix.size() + 1);
            break;
        }
    }
    request.apiPath = path.isEmpty() ? QStringLiteral("/") : path;
    m_requests.append(request);
    emit requestReceived(request.apiPath);

    std::optional<Fault> fault;
    for (qsizetype i = m_faults.size() - 1; i >= 0; --i) {
        auto &[pattern, f] = m_faults[i];
        if (f.times == 0 || !demoPathMatches(pattern, request.apiPath))
            continue;
        if (f.times > 0)
            --f.times;
        fault = f;
        break;
    }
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
            response.body = response.body.left(response.body.size() / 2) + "{\"Items\":[{\"Id\":";
            response.headers = {{"Content-Type", "application/json; charset=utf-8"}};
        }
    }
    return response;
}

// ---------------------------------------------------------------- the REST surface

namespace {

struct Query
{
    QHash<QString, QString> values; // lower-case names

    explicit Query(const QByteArray &raw)
    {
        const QUrlQuery q(QString::fromLatin1(raw));
        for (const auto &[key, value] : q.queryItems(QUrl::FullyDecoded))
            if (!values.contains(key.toLower()))
                values.insert(key.toLower(), value);
    }
    QString value(const char *name) const { return values.value(QString::fromLatin1(name).toLower()); }
    bool has(const char *name) const { return values.contains(QString::fromLatin1(name).toLower()); }
    int intValue(const char *name, int fallback) const
    {
        bool ok = false;
        const int v = value(name).toInt(&ok);
        return ok ? v : fallback;
    }
};

QString authToken(const RecordedRequest &r, const Query &q)
{
    for (const char *name : {"X-Emby-Token", "X-MediaBrowser-Token"})
        if (const QByteArray v = r.header(name); !v.isEmpty())
            return QString::fromUtf8(v);
    for (const char *name : {"api_key", "ApiKey"})
        if (q.has(name))
            return q.value(name);
    static const QRegularExpression tokenPair(QStringLiteral("Token=\"([^\"]*)\""));
    for (const char *name : {"Authorization", "X-Emby-Authorization"}) {
        const auto m = tokenPair.match(QString::fromUtf8(r.header(name)));
        if (m.hasMatch())
            return m.captured(1);
    }
    return {};
}

} // namespace

FakeResponse DemoMediaServer::route(const Request &request, bool ignorePaging)
{
    const QByteArray method = request.method == "HEAD" ? QByteArray("GET") : request.method;
    const Query query(request.rawQuery);
    const QStringList original = request.apiPath.split(u'/', Qt::SkipEmptyParts);
    QStringList s;
    for (const QString &part : original)
        s.append(part.toLower());
    if (std::optional<FakeResponse> plugin = demoPluginSourceResponse(request.apiPath, baseUrl()))
        return *plugin;
    const bool emby = m_options.dialect == Dialect::Emby;
    const QString base = baseUrl().toString();

    auto at = [&](int i) { return i < s.size() ? s[i] : QString(); };
    auto is = [&](std::initializer_list<const char *> parts) {
        if (qsizetype(parts.size()) != s.size())
            return false;
        int i = 0;
        for (const char *p : parts) {
            if (qstrcmp(p, "{}") != 0 && s[i] != QLatin1StringView(p))
                return false;
            ++i;
        }
        return true;
    };

    // ---- answers that need no token
    auto userJson = [&] {
        return QJsonObject{{u"Name"_qs, m_options.username}, {u"ServerId"_qs, m_options.serverId},
                           {u"Id"_qs, m_userId}, {u"HasPassword"_qs, true}, {u"HasConfiguredPassword"_qs, true},
                           {u"Policy"_qs, QJsonObject{{u"IsAdministrator"_qs, false}, {u"EnableMediaPlayback"_qs, true}}}};
    };
    auto serverInfo = [&] {
        return QJsonObject{{u"LocalAddress"_qs, base}, {u"ServerName"_qs, m_options.serverName},
                           {u"Version"_qs, emby ? u"4.8.10.0"_qs : u"10.9.11"_qs},
                           {u"ProductName"_qs, emby ? u"Emby Server"_qs : u"Jellyfin Server"_qs},
                           {u"OperatingSystem"_qs, u"Linux"_qs}, {u"Id"_qs, m_options.serverId},
                           {u"StartupWizardCompleted"_qs, true}};
    };
    if (is({"system", "info", "public"}) && method == "GET")
        return jsonAnswer(serverInfo());
    if (is({"system", "ping"}))
        return FakeResponse::text(200, emby ? "Emby Server" : "Jellyfin Server");
    if (is({"users", "public"}) && method == "GET")
        return jsonAnswer(QJsonDocument(QJsonArray{}));
    if (is({"users", "authenticatebyname"})) {
        if (method != "POST")
            return errorAnswer(405, u"Method not allowed"_qs);
        const QByteArray authorization =
            request.header("X-Emby-Authorization") + ' ' + request.header("Authorization");
        if (!authorization.contains("DeviceId="))
            return errorAnswer(400, u"Authorization header with a DeviceId is required"_qs);
        const QJsonObject body = QJsonDocument::fromJson(request.body).object();
        const QString user = body.value(u"Username").toString();
        const QString pw = body.contains(u"Pw") ? body.value(u"Pw").toString() : body.value(u"Password").toString();
        if (user.compare(m_options.username, Qt::CaseInsensitive) != 0 || pw != m_options.password)
            return errorAnswer(401, u"Invalid username or password entered."_qs);
        const QString token = issueToken();
        return jsonAnswer(QJsonObject{{u"User"_qs, userJson()},
                                      {u"SessionInfo"_qs, QJsonObject{{u"UserId"_qs, m_userId},
                                                                      {u"UserName"_qs, m_options.username}}},
                                      {u"AccessToken"_qs, token}, {u"ServerId"_qs, m_options.serverId}});
    }

    // Images are public on both servers: cover caches fetch them with plain GETs.
    if (s.size() >= 4 && at(0) == u"items" && at(2) == u"images" && method == "GET") {
        const QString type = original[3];
        const QString id = original[1];
        const bool known = m_library.item(id) || m_library.person(id);
        static const QStringList drawn = {u"primary"_qs, u"backdrop"_qs, u"thumb"_qs};
        if (!known || !drawn.contains(type.toLower()) || (m_library.person(id) && type.toLower() != u"primary"))
            return errorAnswer(404, u"Image not found"_qs);
        int width = 0;
        for (const char *name : {"maxWidth", "fillWidth", "width"})
            if (const int w = query.intValue(name, 0); w > 0 && (width == 0 || w < width))
                width = w;
        const QString key = id + u'|' + type.toLower() + u'|' + QString::number(width);
        QByteArray bytes = m_imageCache.value(key);
        if (bytes.isEmpty()) {
            QImage image = drawImage(id, type);
            if (width > 0 && width < image.width())
                image = image.scaledToWidth(width, Qt::SmoothTransformation);
            QBuffer buffer(&bytes);
            buffer.open(QIODevice::WriteOnly);
            image.save(&buffer, "PNG");
            m_imageCache.insert(key, bytes);
        }
        FakeResponse r;
        r.body = bytes;
        r.headers = {{"Content-Type", "image/png"},
                     {"Cache-Control", "public, max-age=31536000"},
                     {"ETag", '"' + tagFor(id, type.toLower()).toLatin1() + '"'}};
        return r;
    }

    const QString token = authToken(request, query);
    if (token.isEmpty() || !m_tokens.contains(token))
        return errorAnswer(401, u"Access token is invalid or expired."_qs);

    // ---- JSON shapes
    auto userDataJson = [&](const DemoItem &item) {
        const DemoUserData d = m_library.userData(item.id);
        QJsonObject o{{u"PlaybackPositionTicks"_qs, d.positionTicks}, {u"PlayCount"_qs, d.playCount},
                      {u"IsFavorite"_qs, d.favorite}, {u"Played"_qs, d.played}, {u"Key"_qs, item.id}};
        if (d.lastPlayed.isValid())
            o.insert(u"LastPlayedDate"_qs, isoDate(d.lastPlayed));
        if (item.runTimeTicks > 0 && d.positionTicks > 0)
            o.insert(u"PlayedPercentage"_qs, 100.0 * double(d.positionTicks) / double(item.runTimeTicks));
        if (item.type == u"Series" || item.type == u"Season") {
            int unplayed = 0;
            for (const DemoItem *e : m_library.descendantsOf(item.id))
                if (e->type == u"Episode" && !m_library.userData(e->id).played)
                    ++unplayed;
            o.insert(u"UnplayedItemCount"_qs, unplayed);
            o.insert(u"Played"_qs, unplayed == 0);
        }
        return o;
    };
    auto isPlayed = [&](const DemoItem &item) {
        if (item.type == u"Series" || item.type == u"Season") {
            for (const DemoItem *e : m_library.descendantsOf(item.id))
                if (e->type == u"Episode" && !m_library.userData(e->id).played)
                    return false;
            return true;
        }
        return m_library.userData(item.id).played;
    };
    auto chaptersJson = [&] {
        QJsonArray out;
        const QList<std::pair<QString, qint64>> chapters = {
            {u"片头 Opening"_qs, 0}, {u"正片 Story"_qs, 6}, {u"片尾 Credits"_qs, 25}};
        for (const auto &[name, seconds] : chapters)
            out.append(QJsonObject{{u"Name"_qs, name}, {u"StartPositionTicks"_qs, seconds * ticksPerSecond}});
        return out;
    };
    auto clipSize = [&](const QString &path) -> qint64 { return path.isEmpty() ? 0 : QFileInfo(path).size(); };
    auto mediaSourcesJson = [&](const DemoItem &item) {
        QJsonArray sources;
        struct Version { const char *name; int width; int height; QString clip; };
        for (const Version &v : {Version{"1080p", 1920, 1080, m_clip1080}, Version{"720p", 1280, 720, m_clip720}}) {
            const QString sourceId = item.id + u'_' + QLatin1StringView(v.name);
            const QString folder = item.type == u"Movie"
                ? QStringLiteral("/srv/media/Movies/%1 (%2)").arg(item.name).arg(item.productionYear)
                : QStringLiteral("/srv/media/Shows/%1/Season %2").arg(item.seriesName).arg(item.parentIndexNumber);
            const QString fileBase = folder + u'/' + item.name + u" - " + QLatin1StringView(v.name);
            const qint64 size = clipSize(v.clip);
            const qint64 bitrate = size > 0 ? size * 8 / DemoLibrary::clipSeconds : 0;
            QString deliveryUrl = (emby ? u"/emby"_qs : QString()) + u"/Videos/" + item.id + u'/' + sourceId
                + u"/Subtitles/4/0/Stream.srt";
            if (!emby)
                deliveryUrl += u"?api_key=" + token;
            QJsonArray streams{
                QJsonObject{{u"Type"_qs, u"Video"_qs}, {u"Index"_qs, 0}, {u"Codec"_qs, u"h264"_qs},
                            {u"Width"_qs, v.width}, {u"Height"_qs, v.height}, {u"AspectRatio"_qs, u"16:9"_qs},
                            {u"AverageFrameRate"_qs, clipFps}, {u"RealFrameRate"_qs, clipFps},
                            {u"BitRate"_qs, bitrate}, {u"PixelFormat"_qs, u"yuv420p"_qs}, {u"BitDepth"_qs, 8},
                            {u"IsInterlaced"_qs, false}, {u"IsDefault"_qs, true}, {u"IsForced"_qs, false},
                            {u"IsExternal"_qs, false},
                            {u"DisplayTitle"_qs, QString(QLatin1StringView(v.name) + u" H264")}},
                QJsonObject{{u"Type"_qs, u"Audio"_qs}, {u"Index"_qs, 1}, {u"Codec"_qs, u"aac"_qs},
                            {u"Language"_qs, u"chi"_qs}, {u"Title"_qs, u"国语"_qs},
                            {u"DisplayTitle"_qs, u"国语 AAC stereo"_qs}, {u"Channels"_qs, 2},
                            {u"ChannelLayout"_qs, u"stereo"_qs}, {u"SampleRate"_qs, 48000}, {u"BitRate"_qs, 48000},
                            {u"IsDefault"_qs, true}, {u"IsForced"_qs, false}, {u"IsExternal"_qs, false}},
                QJsonObject{{u"Type"_qs, u"Audio"_qs}, {u"Index"_qs, 2}, {u"Codec"_qs, u"aac"_qs},
                            {u"Language"_qs, u"eng"_qs}, {u"Title"_qs, u"English"_qs},
                            {u"DisplayTitle"_qs, u"English AAC stereo"_qs}, {u"Channels"_qs, 2},
                            {u"ChannelLayout"_qs, u"stereo"_qs}, {u"SampleRate"_qs, 48000}, {u"BitRate"_qs, 48000},
                            {u"IsDefault"_qs, false}, {u"IsForced"_qs, false}, {u"IsExternal"_qs, false}},
                QJsonObject{{u"Type"_qs, u"Subtitle"_qs}, {u"Index"_qs, 3}, {u"Codec"_qs, u"subrip"_qs},
                            {u"Language"_qs, u"chi"_qs}, {u"Title"_qs, u"简体中文"_qs},
                            {u"DisplayTitle"_qs, u"简体中文 (SUBRIP)"_qs}, {u"IsTextSubtitleStream"_qs, true},
                            {u"DeliveryMethod"_qs, u"Embed"_qs}, {u"IsDefault"_qs, false}, {u"IsForced"_qs, false},
                            {u"IsExternal"_qs, false}},
                QJsonObject{{u"Type"_qs, u"Subtitle"_qs}, {u"Index"_qs, 4}, {u"Codec"_qs, u"srt"_qs},
                            {u"Language"_qs, u"eng"_qs}, {u"Title"_qs, u"English"_qs},
                            {u"DisplayTitle"_qs, u"English (SRT)"_qs}, {u"IsTextSubtitleStream"_qs, true},
                            {u"DeliveryMethod"_qs, u"External"_qs}, {u"DeliveryUrl"_qs, deliveryUrl},
                            {u"Path"_qs, QString(fileBase + u".en.srt")}, {u"IsDefault"_qs, false},
                            {u"IsForced"_qs, false}, {u"IsExternal"_qs, true}}};
            QJsonObject source{{u"Protocol"_qs, u"File"_qs}, {u"Id"_qs, sourceId},
                               {u"Path"_qs, QString(fileBase + u".mkv")}, {u"Type"_qs, u"Default"_qs},
                               {u"Container"_qs, u"mkv"_qs}, {u"Name"_qs, QLatin1StringView(v.name).toString()},
                               {u"IsRemote"_qs, false}, {u"RunTimeTicks"_qs, item.runTimeTicks},
                               {u"SupportsTranscoding"_qs, false}, {u"SupportsDirectStream"_qs, true},
                               {u"SupportsDirectPlay"_qs, true}, {u"IsInfiniteStream"_qs, false},
                               {u"RequiresOpening"_qs, false}, {u"RequiresClosing"_qs, false},
                               {u"VideoType"_qs, u"VideoFile"_qs}, {u"MediaStreams"_qs, streams},
                               {u"DefaultAudioStreamIndex"_qs, 1}, {u"Chapters"_qs, chaptersJson()}};
            if (size > 0) {
                source.insert(u"Size"_qs, size);
                source.insert(u"Bitrate"_qs, bitrate);
            }
            sources.append(source);
        }
        return sources;
    };
    auto itemJson = [&](const DemoItem &item, bool detail) {
        QJsonObject o{{u"Name"_qs, item.name}, {u"ServerId"_qs, m_options.serverId}, {u"Id"_qs, item.id},
                      {u"Type"_qs, item.type}, {u"IsFolder"_qs, item.isFolder()},
                      {u"SortName"_qs, sortName(item.name)},
                      {u"DateCreated"_qs, isoDate(libraryEpoch.addDays(item.addedOrder))},
                      {u"Overview"_qs, item.overview}, {u"LocationType"_qs, u"FileSystem"_qs}};
        if (!item.originalTitle.isEmpty())
            o.insert(u"OriginalTitle"_qs, item.originalTitle);
        if (!item.collectionType.isEmpty())
            o.insert(u"CollectionType"_qs, item.collectionType);
        if (item.type != u"CollectionFolder") {
            if (item.communityRating > 0)
                o.insert(u"CommunityRating"_qs, std::round(item.communityRating * 10) / 10);
            if (item.productionYear > 0)
                o.insert(u"ProductionYear"_qs, item.productionYear);
            if (!item.premiereDate.isEmpty())
                o.insert(u"PremiereDate"_qs, item.premiereDate);
            o.insert(u"Genres"_qs, QJsonArray::fromStringList(item.genres));
            if (!emby) {
                QJsonArray genreItems;
                for (const QString &g : item.genres)
                    genreItems.append(QJsonObject{{u"Name"_qs, g}, {u"Id"_qs, tagFor(g, u"genre"_qs)}});
                o.insert(u"GenreItems"_qs, genreItems);
            }
            o.insert(u"Tags"_qs, QJsonArray::fromStringList(item.tags));
            QJsonObject providers;
            for (auto it = item.providerIds.cbegin(); it != item.providerIds.cend(); ++it)
                providers.insert(it.key(), it.value());
            o.insert(u"ProviderIds"_qs, providers);
            o.insert(u"UserData"_qs, userDataJson(item));
        }
        if (!item.status.isEmpty())
            o.insert(u"Status"_qs, item.status);
        if (!item.parentId.isEmpty())
            o.insert(u"ParentId"_qs, item.parentId);
        if (!item.seriesId.isEmpty()) {
            o.insert(u"SeriesId"_qs, item.seriesId);
            o.insert(u"SeriesName"_qs, item.seriesName);
            o.insert(u"SeriesPrimaryImageTag"_qs, tagFor(item.seriesId, u"primary"_qs));
            o.insert(u"ParentBackdropItemId"_qs, item.seriesId);
            o.insert(u"ParentBackdropImageTags"_qs, QJsonArray{tagFor(item.seriesId, u"backdrop"_qs)});
        }
        if (!item.seasonId.isEmpty()) {
            o.insert(u"SeasonId"_qs, item.seasonId);
            o.insert(u"SeasonName"_qs, item.seasonName);
        }
        if (item.indexNumber > 0)
            o.insert(u"IndexNumber"_qs, item.indexNumber);
        if (item.parentIndexNumber > 0)
            o.insert(u"ParentIndexNumber"_qs, item.parentIndexNumber);
        const bool wide = item.type == u"Episode" || item.type == u"CollectionFolder";
        o.insert(u"PrimaryImageAspectRatio"_qs, wide ? 16.0 / 9.0 : 2.0 / 3.0);
        o.insert(u"ImageTags"_qs, QJsonObject{{u"Primary"_qs, tagFor(item.id, u"primary"_qs)},
                                             {u"Thumb"_qs, tagFor(item.id, u"thumb"_qs)}});
        o.insert(u"BackdropImageTags"_qs, QJsonArray{tagFor(item.id, u"backdrop"_qs)});
        if (item.isFolder()) {
            o.insert(u"ChildCount"_qs, m_library.childrenOf(item.id).size());
            o.insert(u"RecursiveItemCount"_qs, m_library.descendantsOf(item.id).size());
        }
        if (item.isPlayable()) {
            o.insert(u"MediaType"_qs, u"Video"_qs);
            o.insert(u"RunTimeTicks"_qs, item.runTimeTicks);
            o.insert(u"Container"_qs, u"mkv"_qs);
            if (const qint64 size = clipSize(m_clip1080); size > 0)
                o.insert(u"Size"_qs, size);
            o.insert(u"HasSubtitles"_qs, true);
        }
        QJsonArray people;
        for (const DemoCredit &c : item.people) {
            const DemoPerson *p = m_library.person(c.personId);
            if (!p)
                continue;
            people.append(QJsonObject{{u"Name"_qs, p->name}, {u"Id"_qs, p->id}, {u"Role"_qs, c.role},
                                      {u"Type"_qs, c.type}, {u"PrimaryImageTag"_qs, tagFor(p->id, u"primary"_qs)}});
        }
        o.insert(u"People"_qs, people);
        if (detail && item.isPlayable()) {
            o.insert(u"Chapters"_qs, chaptersJson());
            o.insert(u"MediaSources"_qs, mediaSourcesJson(item));
        }
        return o;
    };
    auto personJson = [&](const DemoPerson &p) {
        return QJsonObject{{u"Name"_qs, p.name}, {u"ServerId"_qs, m_options.serverId}, {u"Id"_qs, p.id},
                           {u"Type"_qs, u"Person"_qs},
                           {u"Overview"_qs, QString(p.name + u" 是演示媒体库里的演员。\n\n" + p.name
                                                   + u" appears in the demo library.")},
                           {u"ImageTags"_qs, QJsonObject{{u"Primary"_qs, tagFor(p.id, u"primary"_qs)}}},
                           {u"PrimaryImageAspectRatio"_qs, 2.0 / 3.0}};
    };
    auto page = [&](const QList<const DemoItem *> &all, bool detail = false) {
        const int start = ignorePaging ? 0 : std::max(0, query.intValue("StartIndex", 0));
        const int limit = ignorePaging ? 0 : query.intValue("Limit", 0);
        QJsonArray items;
        for (qsizetype i = start; i < all.size() && (limit <= 0 || items.size() < limit); ++i)
            items.append(itemJson(*all[i], detail));
        return jsonAnswer(QJsonObject{{u"Items"_qs, items}, {u"TotalRecordCount"_qs, all.size()},
                                      {u"StartIndex"_qs, start}});
    };
    auto allContent = [&] {
        QList<const DemoItem *> out;
        for (const DemoItem &i : m_library.items())
            if (i.type != u"CollectionFolder")
                out.append(&i);
        return out;
    };
    auto underParent = [&](const QString &parentId, bool recursive) -> QList<const DemoItem *> {
        if (parentId.isEmpty())
            return recursive ? allContent() : m_library.views();
        return recursive ? m_library.descendantsOf(parentId) : m_library.childrenOf(parentId);
    };
    auto ofTypes = [&](QList<const DemoItem *> items) {
        const QStringList types = listParam(query.value("IncludeItemTypes"));
        const QStringList excluded = listParam(query.value("ExcludeItemTypes"));
        items.removeIf([&](const DemoItem *i) {
            return (!types.isEmpty() && !containsText(types, i->type)) || containsText(excluded, i->type);
        });
        return items;
    };
    auto resumable = [&](const DemoItem &i) {
        const DemoUserData d = m_library.userData(i.id);
        return i.isPlayable() && d.positionTicks > 0 && !d.played;
    };

    auto itemsQuery = [&]() {
        QList<const DemoItem *> items;
        if (const QStringList ids = listParam(query.value("Ids")); !ids.isEmpty()) {
            for (const QString &id : ids)
                if (const DemoItem *i = m_library.item(id))
                    items.append(i);
        } else {
            items = underParent(query.value("ParentId"), truthy(query.value("Recursive")));
        }
        items = ofTypes(items);
        const QStringList filters = listParam(query.value("Filters"));
        const QStringList genres = listParam(query.value("Genres"), u'|');
        const QStringList years = listParam(query.value("Years"));
        const QStringList personIds = listParam(query.value("PersonIds"));
        const QStringList statuses = listParam(query.value("SeriesStatus"));
        const QString search = query.value("SearchTerm").trimmed();
        const bool hasMinRating = query.has("MinCommunityRating");
        const double minRating = query.value("MinCommunityRating").toDouble();
        items.removeIf([&](const DemoItem *i) {
            const DemoUserData d = m_library.userData(i->id);
            if (containsText(filters, u"IsNotFolder"_qs) && i->isFolder())
                return true;
            if (containsText(filters, u"IsFolder"_qs) && !i->isFolder())
                return true;
            if (containsText(filters, u"IsResumable"_qs) && !resumable(*i))
                return true;
            if (containsText(filters, u"IsPlayed"_qs) && !isPlayed(*i))
                return true;
            if (containsText(filters, u"IsUnplayed"_qs) && isPlayed(*i))
                return true;
            if (containsText(filters, u"IsFavorite"_qs) && !d.favorite)
                return true;
            if (query.has("IsPlayed") && isPlayed(*i) != truthy(query.value("IsPlayed")))
                return true;
            if (query.has("IsFavorite") && d.favorite != truthy(query.value("IsFavorite")))
                return true;
            if (!genres.isEmpty()
                && std::none_of(genres.cbegin(), genres.cend(), [&](const QString &g) { return containsText(i->genres, g); }))
                return true;
            if (!years.isEmpty() && !years.contains(QString::number(i->productionYear)))
                return true;
            if (!personIds.isEmpty()
                && std::none_of(i->people.cbegin(), i->people.cend(),
                                [&](const DemoCredit &c) { return personIds.contains(c.personId); }))
                return true;
            if (hasMinRating && i->communityRating < minRating)
                return true;
            if (!statuses.isEmpty() && (i->type != u"Series" || !containsText(statuses, i->status)))
                return true;
            if (!search.isEmpty() && !i->name.contains(search, Qt::CaseInsensitive)
                && !i->originalTitle.contains(search, Qt::CaseInsensitive))
                return true;
            return false;
        });

        const QStringList sortBy = listParam(query.value("SortBy"));
        const QStringList orders = listParam(query.value("SortOrder"));
        // Keys, orders and sort names are worked out once, not in each of the many comparisons
        // a 10,000-item library takes.
        QStringList keys;
        QList<bool> descending;
        for (qsizetype k = 0; k < sortBy.size(); ++k) {
            keys.append(sortBy[k].toLower());
            const QString order = orders.isEmpty() ? u"Ascending"_qs : orders.value(k, orders.last());
            descending.append(order.compare(u"Descending", Qt::CaseInsensitive) == 0);
        }
        QHash<const DemoItem *, QString> sortNames;
        auto sortNameOf = [&](const DemoItem &i) -> const QString & {
            auto at = sortNames.find(&i);
            if (at == sortNames.end())
                at = sortNames.insert(&i, sortName(i.name));
            return *at;
        };
        auto compareBy = [&](const QString &k, const DemoItem &a, const DemoItem &b) -> int {
            auto cmp = [](auto x, auto y) { return x < y ? -1 : (y < x ? 1 : 0); };
            if (k == u"sortname" || k == u"name")
                return sortNameOf(a).compare(sortNameOf(b));
            if (k == u"premieredate")
                return a.premiereDate.compare(b.premiereDate);
            if (k == u"productionyear")
                return cmp(a.productionYear, b.productionYear);
            if (k == u"datecreated" || k == u"datelastcontentadded")
                return cmp(a.addedOrder, b.addedOrder);
            if (k == u"communityrating" || k == u"criticrating")
                return cmp(a.communityRating, b.communityRating);
            if (k == u"dateplayed")
                return cmp(m_library.userData(a.id).lastPlayed, m_library.userData(b.id).lastPlayed);
            if (k == u"playcount")
                return cmp(m_library.userData(a.id).playCount, m_library.userData(b.id).playCount);
            if (k == u"runtime")
                return cmp(a.runTimeTicks, b.runTimeTicks);
            if (k == u"indexnumber" || k == u"parentindexnumber")
                return cmp(std::pair(a.parentIndexNumber, a.indexNumber), std::pair(b.parentIndexNumber, b.indexNumber));
            if (k == u"random")
                return tagFor(a.id, u"random"_qs).compare(tagFor(b.id, u"random"_qs));
            return 0;
        };
        if (!sortBy.isEmpty()) {
            std::stable_sort(items.begin(), items.end(), [&](const DemoItem *a, const DemoItem *b) {
                for (qsizetype k = 0; k < keys.size(); ++k) {
                    const int c = compareBy(keys[k], *a, *b);
                    if (c != 0)
                        return descending[k] ? c > 0 : c < 0;
                }
                return false;
            });
        }
        return page(items);
    };

    auto detailOf = [&](const QString &id) -> FakeResponse {
        if (const DemoItem *i = m_library.item(id))
            return jsonAnswer(itemJson(*i, true));
        if (const DemoPerson *p = m_library.person(id))
            return jsonAnswer(personJson(*p));
        return errorAnswer(404, u"Item not found"_qs);
    };
    auto similarOf = [&](const QString &id) -> FakeResponse {
        const DemoItem *item = m_library.item(id);
        if (!item)
            return errorAnswer(404, u"Item not found"_qs);
        QList<std::pair<int, const DemoItem *>> scored;
        for (const DemoItem &other : m_library.items()) {
            if (other.id == item->id || other.type != item->type)
                continue;
            int shared = 0;
            for (const QString &g : other.genres)
                shared += containsText(item->genres, g);
            if (shared > 0)
                scored.append({shared, &other});
        }
        std::stable_sort(scored.begin(), scored.end(), [](const auto &a, const auto &b) {
            return a.first != b.first ? a.first > b.first : a.second->communityRating > b.second->communityRating;
        });
        QList<const DemoItem *> out;
        for (const auto &[score, i] : scored)
            out.append(i);
        return page(out);
    };
    auto resumeList = [&]() {
        QList<const DemoItem *> items;
        for (const DemoItem *i : ofTypes(underParent(query.value("ParentId"), true)))
            if (resumable(*i))
                items.append(i);
        std::stable_sort(items.begin(), items.end(), [&](const DemoItem *a, const DemoItem *b) {
            return m_library.userData(a->id).lastPlayed > m_library.userData(b->id).lastPlayed;
        });
        return page(items);
    };
    auto latestList = [&]() {
        const QString parentId = query.value("ParentId");
        QList<const DemoItem *> items;
        if (query.has("IncludeItemTypes")) {
            items = ofTypes(underParent(parentId, true));
        } else {
            for (const DemoItem *i : underParent(parentId, true))
                if (i->type == u"Movie" || i->type == u"Series")
                    items.append(i);
        }
        std::stable_sort(items.begin(), items.end(),
                         [](const DemoItem *a, const DemoItem *b) { return a->addedOrder > b->addedOrder; });
        const int limit = query.intValue("Limit", 16);
        QJsonArray out;
        for (const DemoItem *i : items)
            if (limit <= 0 || out.size() < limit)
                out.append(itemJson(*i, false));
        return jsonAnswer(QJsonDocument(out));
    };
    auto nextUp = [&]() {
        const QString only = query.value("SeriesId");
        QList<const DemoItem *> out;
        for (const DemoItem &series : m_library.items()) {
            if (series.type != u"Series" || (!only.isEmpty() && series.id != only))
                continue;
            QList<const DemoItem *> episodes;
            for (const DemoItem *e : m_library.descendantsOf(series.id))
                if (e->type == u"Episode")
                    episodes.append(e);
            qsizetype lastPlayed = -1;
            for (qsizetype i = 0; i < episodes.size(); ++i)
                if (m_library.userData(episodes[i]->id).played)
                    lastPlayed = i;
            if (lastPlayed < 0)
                continue;
            for (qsizetype i = lastPlayed + 1; i < episodes.size(); ++i) {
                if (!m_library.userData(episodes[i]->id).played) {
                    out.append(episodes[i]);
                    break;
                }
            }
        }
        return page(out);
    };
    auto genresList = [&]() {
        QStringList names;
        for (const DemoItem *i : ofTypes(underParent(query.value("ParentId"), true)))
            for (const QString &g : i->genres)
                if (!containsText(names, g))
                    names.append(g);
        names.sort(Qt::CaseInsensitive);
        QJsonArray items;
        for (const QString &g : names)
            items.append(QJsonObject{{u"Name"_qs, g}, {u"Id"_qs, tagFor(g, u"genre"_qs)}, {u"Type"_qs, u"Genre"_qs}});
        return jsonAnswer(QJsonObject{{u"Items"_qs, items}, {u"TotalRecordCount"_qs, items.size()}});
    };
    auto filtersOf = [&]() {
        QStringList genres;
        QList<int> years;
        for (const DemoItem *i : ofTypes(underParent(query.value("ParentId"), true))) {
            for (const QString &g : i->genres)
                if (!containsText(genres, g))
                    genres.append(g);
            if (i->productionYear > 0 && !years.contains(i->productionYear))
                years.append(i->productionYear);
        }
        genres.sort(Qt::CaseInsensitive);
        std::sort(years.begin(), years.end());
        QJsonArray yearList;
        for (int y : years)
            yearList.append(y);
        return jsonAnswer(QJsonObject{{u"Genres"_qs, QJsonArray::fromStringList(genres)}, {u"Tags"_qs, QJsonArray{}},
                                      {u"OfficialRatings"_qs, QJsonArray{}}, {u"Years"_qs, yearList}});
    };
    auto countsOf = [&]() {
        int movies = 0, series = 0, episodes = 0;
        for (const DemoItem &i : m_library.items()) {
            movies += i.type == u"Movie";
            series += i.type == u"Series";
            episodes += i.type == u"Episode";
        }
        return jsonAnswer(QJsonObject{{u"MovieCount"_qs, movies}, {u"SeriesCount"_qs, series},
                                      {u"EpisodeCount"_qs, episodes}, {u"ItemCount"_qs, movies + series + episodes}});
    };
    auto setFlag = [&](const QString &id, bool favorite, bool value) -> FakeResponse {
        const DemoItem *item = m_library.item(id);
        if (!item)
            return errorAnswer(404, u"Item not found"_qs);
        DemoUserData d = m_library.userData(id);
        if (favorite) {
            d.favorite = value;
        } else {
            d.played = value;
            d.positionTicks = 0;
            if (value) {
                ++d.playCount;
                d.lastPlayed = QDateTime::currentDateTimeUtc();
            }
        }
        m_library.setUserData(id, d);
        return jsonAnswer(userDataJson(*item));
    };
    auto updateUserData = [&](const QString &id) -> FakeResponse {
        const DemoItem *item = m_library.item(id);
        if (!item)
            return errorAnswer(404, u"Item not found"_qs);
        const QJsonObject body = QJsonDocument::fromJson(request.body).object();
        DemoUserData d = m_library.userData(id);
        if (body.contains(u"PlaybackPositionTicks"))
            d.positionTicks = body.value(u"PlaybackPositionTicks").toInteger();
        if (body.contains(u"Played"))
            d.played = body.value(u"Played").toBool();
        if (body.contains(u"IsFavorite"))
            d.favorite = body.value(u"IsFavorite").toBool();
        m_library.setUserData(id, d);
        return jsonAnswer(userDataJson(*item));
    };
    auto report = [&](const QString &kind) -> FakeResponse {
        const QJsonObject body = QJsonDocument::fromJson(request.body).object();
        const QString id = body.value(u"ItemId").toString();
        const DemoItem *item = m_library.item(id);
        if (!item)
            return errorAnswer(400, u"Unknown ItemId"_qs);
        DemoUserData d = m_library.userData(id);
        const qint64 position = body.value(u"PositionTicks").toInteger();
        d.lastPlayed = QDateTime::currentDateTimeUtc();
        if (kind == u"stopped" && item->runTimeTicks > 0 && position * 100 >= item->runTimeTicks * playedThresholdPercent) {
            d.played = true;
            ++d.playCount;
            d.positionTicks = 0;
        } else if (kind != u"start" || position > 0) {
            d.positionTicks = position;
        }
        m_library.setUserData(id, d);
        return noContent();
    };
    auto playbackInfo = [&](const QString &id) -> FakeResponse {
        const DemoItem *item = m_library.item(id);
        if (!item || !item->isPlayable())
            return errorAnswer(404, u"Item not found"_qs);
        return jsonAnswer(QJsonObject{{u"MediaSources"_qs, mediaSourcesJson(*item)},
                                      {u"PlaySessionId"_qs, QStringLiteral("ps%1").arg(++m_playSessionCounter, 6, 10, QLatin1Char('0'))}});
    };
    auto fileAnswer = [&](const QString &path, const QByteArray &contentType) -> FakeResponse {
        if (path.isEmpty())
            return errorAnswer(404, u"File not found"_qs);
        if (!m_fileCache.contains(path))
            m_fileCache.insert(path, readFile(path));
        const QByteArray &bytes = m_fileCache[path];
        FakeResponse r;
        r.headers = {{"Content-Type", contentType}, {"Accept-Ranges", "bytes"}};
        static const QRegularExpression rangePattern(QStringLiteral("^bytes=(\\d*)-(\\d*)$"));
        const QString rangeText = QString::fromLatin1(request.header("Range")).trimmed();
        const auto m = rangePattern.match(rangeText);
        if (rangeText.isEmpty() || !m.hasMatch() || (m.captured(1).isEmpty() && m.captured(2).isEmpty())) {
            r.body = bytes;
            return r;
        }
        const qint64 size = bytes.size();
        qint64 start = 0;
        qint64 end = size - 1;
        if (m.captured(1).isEmpty()) {
            start = std::max<qint64>(0, size - m.captured(2).toLongLong());
        } else {
            start = m.captured(1).toLongLong();
            if (!m.captured(2).isEmpty())
                end = std::min(end, m.captured(2).toLongLong());
        }
        if (start >= size || start > end) {
            r.status = 416;
            r.headers.append({"Content-Range", "bytes */" + QByteArray::number(size)});
            return r;
        }
        r.status = 206;
        r.body = bytes.mid(start, end - start + 1);
        r.headers.append({"Content-Range", "bytes " + QByteArray::number(start) + '-' + QByteArray::number(end) + '/'
                                               + QByteArray::number(size)});
        return r;
    };

    // ---- user-scoped paths: /Users/{id}/...
    if (at(0) == u"users" && s.size() >= 2 && at(1) != u"me") {
        if (original[1] != m_userId)
            return errorAnswer(404, u"User not found"_qs);
        const QStringList rest = s.mid(2);
        const QStringList restOriginal = original.mid(2);
        auto restIs = [&](std::initializer_list<const char *> parts) {
            if (qsizetype(parts.size()) != rest.size())
                return false;
            int i = 0;
            for (const char *p : parts) {
                if (qstrcmp(p, "{}") != 0 && rest[i] != QLatin1StringView(p))
                    return false;
                ++i;
            }
            return true;
        };
        if (rest.isEmpty())
            return jsonAnswer(userJson());
        if (restIs({"views"}))
            return page(m_library.views());
        if (restIs({"items"}))
            return itemsQuery();
        if (restIs({"items", "resume"}))
            return resumeList();
        if (restIs({"items", "latest"}))
            return latestList();
        if (restIs({"items", "counts"}))
            return countsOf();
        if (restIs({"items", "filters"}))
            return filtersOf();
        if (restIs({"genres"}))
            return genresList();
        if (restIs({"items", "{}"}))
            return detailOf(restOriginal[1]);
        if (restIs({"items", "{}", "similar"}))
            return similarOf(restOriginal[1]);
        if (restIs({"items", "{}", "userdata"}) && method == "POST")
            return updateUserData(restOriginal[1]);
        if (restIs({"favoriteitems", "{}"}) && (method == "POST" || method == "DELETE"))
            return setFlag(restOriginal[1], true, method == "POST");
        if (restIs({"playeditems", "{}"}) && (method == "POST" || method == "DELETE"))
            return setFlag(restOriginal[1], false, method == "POST");
        return errorAnswer(404, u"Not found"_qs);
    }

    if (is({"users", "me"}))
        return jsonAnswer(userJson());
    if (is({"system", "info"}))
        return jsonAnswer(serverInfo());
    if (is({"system", "ext", "serverdomains"})) {
        QJsonArray data;
        for (const Listener &l : m_listeners)
            data.append(QJsonObject{{u"name"_qs, l.name}, {u"url"_qs, l.http->baseUrl().toString()}});
        return jsonAnswer(QJsonObject{{u"data"_qs, data}});
    }
    if (is({"sessions", "playing"}) && method == "POST")
        return report(u"start"_qs);
    if (is({"sessions", "playing", "progress"}) && method == "POST")
        return report(u"progress"_qs);
    if (is({"sessions", "playing", "stopped"}) && method == "POST")
        return report(u"stopped"_qs);
    if (is({"sessions", "logout"}) && method == "POST") {
        m_tokens.remove(token);
        return noContent();
    }
    if (is({"items"}) || is({"useritems"}))
        return itemsQuery();
    if (is({"userviews"}))
        return page(m_library.views());
    if (is({"items", "resume"}) || is({"useritems", "resume"}))
        return resumeList();
    if (is({"items", "latest"}))
        return latestList();
    if (is({"items", "counts"}))
        return countsOf();
    if (is({"items", "filters"}))
        return filtersOf();
    if (is({"genres"}))
        return genresList();
    if (is({"persons"})) {
        const QString search = query.value("SearchTerm").trimmed();
        QList<const DemoPerson *> persons;
        for (const DemoPerson &p : m_library.persons())
            if (search.isEmpty() || p.name.contains(search, Qt::CaseInsensitive))
                persons.append(&p);
        const int start = ignorePaging ? 0 : std::max(0, query.intValue("StartIndex", 0));
        const int limit = ignorePaging ? 0 : query.intValue("Limit", 0);
        QJsonArray items;
        for (qsizetype i = start; i < persons.size() && (limit <= 0 || items.size() < limit); ++i)
            items.append(personJson(*persons[i]));
        return jsonAnswer(QJsonObject{{u"Items"_qs, items}, {u"TotalRecordCount"_qs, persons.size()}});
    }
    if (is({"shows", "nextup"}))
        return nextUp();
    if (is({"shows", "{}", "seasons"})) {
        QList<const DemoItem *> seasons;
        for (const DemoItem *i : m_library.childrenOf(original[1]))
            if (i->type == u"Season")
                seasons.append(i);
        return page(seasons);
    }
    if (is({"shows", "{}", "episodes"})) {
        const QString seasonId = query.value("SeasonId");
        const int seasonNumber = query.intValue("Season", 0);
        QList<const DemoItem *> episodes;
        for (const DemoItem *i : m_library.descendantsOf(original[1]))
            if (i->type == u"Episode" && (seasonId.isEmpty() || i->seasonId == seasonId)
                && (seasonNumber == 0 || i->parentIndexNumber == seasonNumber))
                episodes.append(i);
        return page(episodes);
    }
    if (is({"items", "{}"}) && method == "GET")
        return detailOf(original[1]);
    if ((is({"items", "{}", "similar"}) || is({"movies", "{}", "similar"}) || is({"shows", "{}", "similar"})))
        return similarOf(original[1]);
    if (is({"items", "{}", "playbackinfo"}) && (method == "GET" || method == "POST"))
        return playbackInfo(original[1]);
    if (is({"items", "{}", "chapters"})) {
        const DemoItem *item = m_library.item(original[1]);
        if (!item || !item->isPlayable())
            return errorAnswer(404, u"Item not found"_qs);
        return jsonAnswer(QJsonObject{{u"Items"_qs, chaptersJson()}});
    }
    if (s.size() == 3 && s[2] == u"introtimestamps") {
        const bool servedHere = emby ? at(0) == u"episodes" : at(0) == u"videos";
        const DemoItem *item = m_library.item(original[1]);
        if (!servedHere || !item || item->type != u"Episode")
            return errorAnswer(404, u"Not found"_qs);
        return jsonAnswer(QJsonObject{{u"EpisodeId"_qs, item->id}, {u"Valid"_qs, true},
                                      {u"IntroStartPositionTicks"_qs, 1 * ticksPerSecond},
                                      {u"IntroEndPositionTicks"_qs, 6 * ticksPerSecond}});
    }
    if (is({"useritems", "{}", "userdata"}) && method == "POST")
        return updateUserData(original[1]);
    if (is({"userfavoriteitems", "{}"}) && (method == "POST" || method == "DELETE"))
        return setFlag(original[1], true, method == "POST");
    if (is({"userplayeditems", "{}"}) && (method == "POST" || method == "DELETE"))
        return setFlag(original[1], false, method == "POST");
    if (s.size() == 3 && at(0) == u"videos" && (at(2) == u"stream" || at(2).startsWith(u"stream."))) {
        const DemoItem *item = m_library.item(original[1]);
        if (!item || !item->isPlayable())
            return errorAnswer(404, u"Item not found"_qs);
        const bool low = query.value("MediaSourceId").endsWith(u"_720p");
        return fileAnswer(low ? m_clip720 : m_clip1080, "video/x-matroska");
    }
    if (s.size() >= 6 && at(0) == u"videos" && at(3) == u"subtitles" && s.last().startsWith(u"stream.")) {
        const DemoItem *item = m_library.item(original[1]);
        if (!item || !item->isPlayable())
            return errorAnswer(404, u"Item not found"_qs);
        const QString index = at(4);
        if (index == u"4")
            return fileAnswer(m_externalSubtitle, "text/plain; charset=utf-8");
        if (index == u"3")
            return fileAnswer(m_embeddedSubtitle, "text/plain; charset=utf-8");
        return errorAnswer(404, u"Subtitle not found"_qs);
    }
    return errorAnswer(404, u"Not found"_qs);
}

// ---------------------------------------------------------------- images

QImage DemoMediaServer::drawImage(const QString &itemId, const QString &imageType) const
{
    QString title;
    QString subtitle;
    QString label;
    QColor colour(80, 80, 80);
    bool poster = false;
    const QString type = imageType.toLower();
    if (const DemoItem *item = m_library.item(itemId)) {
        title = item->type == u"Season" ? item->seriesName + u" · " + item->name : item->name;
        subtitle = item->type == u"Episode"
            ? QStringLiteral("S%1E%2 · %3").arg(item->parentIndexNumber).arg(item->indexNumber).arg(item->seriesName)
            : item->originalTitle;
        label = item->type;
        colour = item->colour;
        poster = type == u"primary" && item->type != u"Episode" && item->type != u"CollectionFolder";
    } else if (const DemoPerson *person = m_library.person(itemId)) {
        title = person->name;
        label = QStringLiteral("Person");
        colour = person->colour;
        poster = true;
    }
    const QSize size = poster ? QSize(600, 900) : type == u"backdrop" ? QSize(1280, 720) : QSize(640, 360);
    QImage image(size, QImage::Format_RGB32);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient gradient(0, 0, size.width(), size.height());
    gradient.setColorAt(0, colour.lighter(125));
    gradient.setColorAt(1, colour.darker(170));
    painter.fillRect(image.rect(), gradient);
    // Diagonal bands tell the image kinds apart at a glance: none on posters, few on thumbs.
    const int bands = type == u"backdrop" ? 6 : type == u"thumb" ? 3 : 0;
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(255, 255, 255, 22));
    for (int i = 0; i < bands; ++i) {
        const int x = i * size.width() / bands;
        painter.drawPolygon(QPolygon({QPoint(x, size.height()), QPoint(x + size.width() / (2 * bands), size.height()),
                                      QPoint(x + size.width() / bands + size.height() / 2, 0),
                                      QPoint(x + size.height() / 2, 0)}));
    }
    // Text needs a font database, which only a GUI application has.
    if (qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        const int unit = std::min(size.width(), size.height());
        QFont font = painter.font();
        font.setBold(true);
        font.setPixelSize(std::max(12, unit / 9));
        painter.setFont(font);
        const QRect titleBox = image.rect().adjusted(unit / 12, size.height() / 4, -unit / 12, -size.height() / 3);
        painter.setPen(QColor(0, 0, 0, 120));
        painter.drawText(titleBox.translated(2, 2), Qt::AlignCenter | Qt::TextWordWrap, title);
        painter.setPen(Qt::white);
        painter.drawText(titleBox, Qt::AlignCenter | Qt::TextWordWrap, title);
        font.setBold(false);
        font.setPixelSize(std::max(10, unit / 16));
        painter.setFont(font);
        painter.setPen(QColor(255, 255, 255, 220));
        painter.drawText(image.rect().adjusted(unit / 12, size.height() * 2 / 3, -unit / 12, -unit / 12),
                         Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, subtitle);
        font.setPixelSize(std::max(9, unit / 22));
        painter.setFont(font);
        painter.setPen(QColor(255, 255, 255, 170));
        painter.drawText(image.rect().adjusted(unit / 24, 0, -unit / 24, -unit / 30), Qt::AlignLeft | Qt::AlignBottom,
                         label + u" · " + imageType);
    }
    painter.end();
    return image;
}

} // namespace tavimo::test
