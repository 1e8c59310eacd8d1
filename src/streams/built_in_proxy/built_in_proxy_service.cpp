/*
 * Reports the built-in proxy as unsupported, and holds the code that talks to a proxy controller
 * on the local machine, picks a route for a URL and keeps media server rules in the settings
 * store. A refresh computes the status, sets or clears the HTTP client factory's proxy override to
 * match, and then emits statusChanged(); starting and installing record an error, refresh and
 * throw. Controller calls first check processRunning(), then pass the fixed controller address to
 * a helper that takes the address as a parameter. Reads of the group and of delays turn failures
 * into an empty result, while selecting a proxy throws. Settings methods do nothing, or return an
 * empty result, while m_settings is null.
 */
#include "streams/built_in_proxy/built_in_proxy_service.h"

#include "core/app_diagnostics_logger.h"
#include "core/errors.h"
#include "core/failure_message.h"
#include "core/settings_store.h"
#include "server_api/network/tavimo_http_client_factory.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QUrlQuery>

#include <algorithm>

namespace tavimo {

namespace {

const QString defaultTestUrl = QStringLiteral("https://www.gstatic.com/generate_204");

// Controller traffic never goes through any proxy and never waits long.
std::unique_ptr<HttpClient> controllerClient(std::chrono::milliseconds limit)
{
    // The limit covers connecting only; callers set the time for the whole request in req.timeout.
    TavimoHttpClientConfig config;
    config.connectionTimeout = limit;
    config.proxyResolver = [](const QUrl &) { return QStringLiteral("DIRECT"); };
    return TavimoHttpClientFactory::createHttpClient(config);
}

// Malformed input gives nothing instead of text with replacement characters. Stateless makes a
// sequence cut off at the end count as an error too, rather than being kept for a next call.
std::optional<QString> strictUtf8(const QByteArray &bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The type must be spelled out: the decoder returns a lazy object, and converting it to
    // QString is what runs the decoding that hasError() reports on.
    QString text = decoder(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

QUrl proxiesPath(QUrl controller, const QString &name, const QString &suffix = {})
{
    // Encoding the name keeps it one path segment: "a/b" becomes "/proxies/a%2Fb". TolerantMode
    // accepts these escapes, whereas the default mode would encode their percent signs again. The
    // suffix is added unencoded so that its slash still separates.
    controller.setPath(u"/proxies/" + QString::fromLatin1(QUrl::toPercentEncoding(name)) + suffix, QUrl::TolerantMode);
    return controller;
}

// A controller's answer as a JSON object; nothing unless it is a 200 whose body is UTF-8 text of one.
QCoro::Task<std::optional<QJsonObject>> getControllerObject(QUrl url, std::chrono::milliseconds connectLimit,
                                                            std::chrono::milliseconds timeout)
{
    auto client = controllerClient(connectLimit);
    HttpRequest req;
    req.url = url;
    req.headers = {{"accept", "application/json"}};
    req.timeout = timeout;
    // An exception from send() is not caught here; both callers turn it into an empty result.
    const HttpResponse resp = co_await client->send(req, BuiltInProxyService::maxControllerAnswerBytes);
    const auto text = strictUtf8(resp.body);
    if (resp.status != 200 || !text)
        co_return std::nullopt;
    const QJsonDocument doc = QJsonDocument::fromJson(text->toUtf8());
    if (!doc.isObject())
        co_return std::nullopt;
    co_return doc.object();
}

// The controller's port, 9090, is separate from port 7890, which httpProxyResolver() hands out for
// traffic.
QUrl controllerUrl()
{
    return QUrl(QStringLiteral("http://127.0.0.1:9090"));
}

} // namespace

QString builtInProxyStateName(BuiltInProxyState state)
{
    switch (state) {
    case BuiltInProxyState::Unsupported: return QStringLiteral("unsupported");
    case BuiltInProxyState::NotInstalled: return QStringLiteral("notInstalled");
    case BuiltInProxyState::Stopped: return QStringLiteral("stopped");
    case BuiltInProxyState::Starting: return QStringLiteral("starting");
    case BuiltInProxyState::Running: return QStringLiteral("running");
    case BuiltInProxyState::Error: return QStringLiteral("error");
    }
    // Reached only by a value outside the enumerators. With no default case, compilers can warn
    // when a new state is not handled.
    return QStringLiteral("unsupported");
}

BuiltInProxyService &BuiltInProxyService::instance()
{
    // Created by the first call, whose thread becomes the object's thread. It is never deleted, so
    // its destructor does not run at exit.
    static auto *service = new BuiltInProxyService; // lives until the process ends
    return *service;
}

BuiltInProxyService::BuiltInProxyService(QObject *parent) : QObject(parent)
{
    // Gives the status a message before the first refresh().
    m_status.message = unsupportedMessage.toString();
}

BuiltInProxyStatus BuiltInProxyService::computeStatus() const
{
    // Unsupported here: no file or directory is looked at.
    BuiltInProxyStatus status;
    status.state = BuiltInProxyState::Unsupported;
    status.message = unsupportedMessage.toString();
    // The last exit code and error travel with each computed status, so a method that sets
    // m_lastError before refresh() gets it published.
    status.lastExitCode = m_lastExitCode;
    status.lastError = m_lastError;
    return status;
}

// Any state but Running clears the override, so requests are not sent to a proxy port that nobody
// serves.
void BuiltInProxyService::syncHttpProxy(const BuiltInProxyStatus &status)
{
    if (status.state == BuiltInProxyState::Running)
        TavimoHttpClientFactory::setProxyOverride(&BuiltInProxyService::httpProxyResolver);
    else
        TavimoHttpClientFactory::setProxyOverride({});
}

QCoro::Task<> BuiltInProxyService::refresh()
{
    try {
        m_status = computeStatus();
    } catch (const std::exception &e) {
        // Stored in the member as well, so later statuses keep carrying the failure until another
        // error replaces it.
        m_lastError = failureText(e);
        BuiltInProxyStatus failed;
        failed.state = BuiltInProxyState::Error;
        failed.message = u"状态读取失败：" + *m_lastError;
        failed.lastExitCode = m_lastExitCode;
        failed.lastError = m_lastError;
        m_status = failed;
    }
    // The override is updated before the signal, so a slot that sends a request already gets the
    // routing that fits the new status.
    syncHttpProxy(m_status);
    emit statusChanged();
    // The body awaits nothing, so this co_return is what makes the function a coroutine.
    co_return;
}

QCoro::Task<> BuiltInProxyService::start()
{
    // Set before refresh(), so listeners of statusChanged() already see the error when the caller
    // receives the exception.
    m_lastError = unsupportedMessage.toString();
    co_await refresh();
    throw StateError(unsupportedMessage.toString());
}

// Fails in the same way as start(); the path argument is not read.
QCoro::Task<> BuiltInProxyService::installFromFile(QString)
{
    m_lastError = unsupportedMessage.toString();
    co_await refresh();
    throw StateError(unsupportedMessage.toString());
}

QCoro::Task<> BuiltInProxyService::stop()
{
    // Only publishes the status again: the last error stays and nothing is thrown for the
    // unsupported state.
    co_await refresh();
}

QCoro::Task<> BuiltInProxyService::restartIfRunning()
{
    // When nothing runs this does nothing; otherwise the exception from start() passes on to the
    // caller.
    if (processRunning())
        co_await start();
}

bool BuiltInProxyService::isPrivateIpv4(const QString &address)
{
    QHostAddress ip;
    // Host names and IPv6 addresses end here with false; no name lookup is made.
    if (!ip.setAddress(address) || ip.protocol() != QAbstractSocket::IPv4Protocol)
        return false;
    // The value is in host byte order, so the top byte is the first octet. For an address starting
    // 172.20, a is 172 and b is 20, which matches; 172.32 falls outside the 16 to 31 range.
    const quint32 v = ip.toIPv4Address();
    const int a = int(v >> 24), b = int((v >> 16) & 0xff);
    return a == 10 || a == 127 || (a == 169 && b == 254) || (a == 192 && b == 168) || (a == 172 && b >= 16 && b <= 31);
}

// Answers in the proxy auto-config form, "DIRECT" or "PROXY host:port". Other schemes, empty
// hosts, this machine and private IPv4 ranges go direct; the rest goes to the local proxy port.
QString BuiltInProxyService::httpProxyResolver(const QUrl &uri)
{
    const QString scheme = uri.scheme().toLower();
    if (scheme != u"http" && scheme != u"https")
        return QStringLiteral("DIRECT");
    const QString host = uri.host().trimmed();
    if (host.isEmpty() || host == u"localhost" || host == u"127.0.0.1")
        return QStringLiteral("DIRECT");
    if (isPrivateIpv4(host))
        return QStringLiteral("DIRECT");
    return QStringLiteral("PROXY 127.0.0.1:7890");
}

std::optional<QString> BuiltInProxyService::proxyUrlForUri(const QUrl &uri)
{
    // Reuses the resolver's decision so that both answers agree; nothing means a direct
    // connection. Whether the proxy runs is not checked.
    if (httpProxyResolver(uri) == u"DIRECT")
        return std::nullopt;
    return proxyUrl.toString();
}

QString BuiltInProxyService::subscriptionUrl() const
{
    return m_settings ? m_settings->getString(subscriptionUrlKey.toString()).value_or(QString()) : QString();
}

void BuiltInProxyService::setSubscriptionUrl(const QString &url)
{
    if (!m_settings)
        return;
    const QString trimmed = url.trimmed();
    // A blank URL removes the key, which subscriptionUrl() reads back as an empty string.
    if (trimmed.isEmpty())
        m_settings->remove(subscriptionUrlKey.toString());
    else
        m_settings->setString(subscriptionUrlKey.toString(), trimmed);
}

void BuiltInProxyService::setExcludeHighMultiplierNodesEnabled(bool enabled)
{
    if (m_settings)
        m_settings->setBool(excludeHighMultiplierKey.toString(), enabled);
}

QStringList BuiltInProxyService::mediaServerLines() const
{
    QStringList out;
    if (!m_settings)
        return out;
    for (const QString &line : m_settings->getStringList(mediaServerLinesKey.toString()).value_or(QStringList())) {
        const QString t = line.trimmed();
        if (!t.isEmpty())
            out.append(t);
    }
    // Sorts the returned copy only. Blank entries are left out but duplicates are kept, and the
    // stored list is not rewritten.
    std::sort(out.begin(), out.end());
    return out;
}

// Turns one typed line into "domain:host" or "ip:address/prefix", or nothing when it fits neither.
// "Media.Example.com:8096/web" gives "domain:media.example.com".
std::optional<QString> BuiltInProxyService::normalizeMediaServerLine(const QString &line)
{
    const QString trimmed = line.trimmed();
    if (trimmed.isEmpty() || trimmed.contains(u',') || std::any_of(trimmed.begin(), trimmed.end(), [](QChar c) { return c.isSpace(); }))
        return std::nullopt;
    // Accepts a full IPv4 address with a prefix from 0 to 32. The dot count rejects short forms
    // that QHostAddress would accept. The address is kept as typed, without clearing its host
    // bits.
    auto cidr = [](const QString &text) -> std::optional<QString> {
        const qsizetype slash = text.indexOf(u'/');
        if (slash < 0)
            return std::nullopt;
        const QString address = text.left(slash).trimmed();
        bool ok = false;
        const int prefix = text.mid(slash + 1).trimmed().toInt(&ok);
        QHostAddress ip;
        if (!ok || prefix < 0 || prefix > 32 || !ip.setAddress(address) || ip.protocol() != QAbstractSocket::IPv4Protocol
            || address.count(u'.') != 3)
            return std::nullopt;
        return u"ip:" + address + u'/' + QString::number(prefix);
    };
    if (auto rule = cidr(trimmed))
        return rule;
    QString text = trimmed;
    // Without a scheme in front, "media.example.com:8096" would be parsed as a scheme and a path.
    // When no host comes out, the text goes on unchanged.
    const QUrl url(text.contains(u"://") ? text : u"http://" + text);
    if (url.isValid() && !url.host().isEmpty())
        text = url.host();
    text = text.trimmed();
    // "*.example.com" and ".example.com" both become "example.com".
    if (text.startsWith(u"*."))
        text.remove(0, 2);
    if (text.startsWith(u'.'))
        text.remove(0, 1);
    text = text.trimmed();
    if (text.isEmpty())
        return std::nullopt;
    // A parsed host holds no slash, so one can remain only when parsing gave no host. After the
    // prefix stripping above, only an address range is still accepted.
    if (text.contains(u'/'))
        return cidr(text);
    QHostAddress ip;
    // A single address is written as a /32 range, so every ip rule has the same form.
    if (ip.setAddress(text) && ip.protocol() == QAbstractSocket::IPv4Protocol && text.count(u'.') == 3)
        return u"ip:" + text + u"/32";
    text = text.toLower();
    // A colon left here belongs to an IPv6 address or to a port that could not be split off;
    // neither becomes a rule.
    if (text.contains(u'/') || text.contains(u':'))
        return std::nullopt;
    // Makes "example.com." and "example.com" the same rule, so the duplicate check catches them.
    if (text.endsWith(u'.'))
        text.chop(1);
    if (text.isEmpty())
        return std::nullopt;
    return u"domain:" + text;
}

// Returns how many rules were new, not how many lines were valid. If "domain:a.com" is stored and
// the text lists a.com, b.com and b.com again, the result is 1. Unusable lines are skipped
// silently.
int BuiltInProxyService::addMediaServerLinesFromText(const QString &text)
{
    QStringList rules;
    for (QString line : text.split(u'\n')) {
        if (line.endsWith(u'\r'))
            line.chop(1);
        if (auto rule = normalizeMediaServerLine(line))
            rules.append(*rule);
    }
    // With no usable line, the stored list stays untouched.
    if (rules.isEmpty() || !m_settings)
        return 0;
    QStringList merged;
    QSet<QString> seen;
    // Stored entries are trimmed and freed of duplicates but not normalised again. The set then
    // carries over to the new rules, catching repeats against the store and within the text.
    for (const QString &r : m_settings->getStringList(mediaServerLinesKey.toString()).value_or(QStringList())) {
        const QString t = r.trimmed();
        if (!t.isEmpty() && !seen.contains(t)) {
            seen.insert(t);
            merged.append(t);
        }
    }
    int added = 0;
    for (const QString &r : rules) {
        if (!seen.contains(r)) {
            seen.insert(r);
            merged.append(r);
            ++added;
        }
    }
    std::sort(merged.begin(), merged.end());
    // Written even when nothing was added, which saves the cleaned and sorted list.
    m_settings->setStringList(mediaServerLinesKey.toString(), merged);
    return added;
}

void BuiltInProxyService::clearMediaServerLines()
{
    if (m_settings)
        m_settings->remove(mediaServerLinesKey.toString());
}

// Cuts off the 7 characters of "domain:" or the 3 of "ip:". A /32 stays visible, and text with
// neither prefix is shown trimmed.
QString BuiltInProxyService::mediaServerLineForDisplay(const QString &rule)
{
    const QString t = rule.trimmed();
    if (t.startsWith(u"domain:"))
        return t.mid(7);
    if (t.startsWith(u"ip:"))
        return t.mid(3);
    return t;
}

int BuiltInProxyService::clampDelayTimeoutMs(std::chrono::milliseconds timeout)
{
    // 200 ms becomes 500 and 60000 ms becomes 15000. Clamping in 64 bits before the cast keeps
    // huge values from overflowing int.
    return static_cast<int>(std::clamp<qint64>(timeout.count(), 500, 15000));
}

QCoro::Task<std::optional<BuiltInProxyProxyGroupState>> BuiltInProxyService::fetchGroupStateFrom(QUrl controller,
                                                                                                std::chrono::milliseconds limit)
{
    try {
        const std::optional<QJsonObject> answer =
            co_await getControllerObject(proxiesPath(controller, groupName.toString()), limit, limit * 2);
        if (!answer)
            co_return std::nullopt;
        BuiltInProxyProxyGroupState state;
        const QJsonValue now = answer->value(u"now");
        if (now.isString() && !now.toString().trimmed().isEmpty())
            state.now = now.toString().trimmed();
        // A missing or non-array "all" reads as an empty array, so any JSON object answer still
        // yields a state, possibly with an empty list.
        for (const QJsonValue &v : answer->value(u"all").toArray()) {
            const QString name = v.isString() ? v.toString().trimmed() : QString();
            if (!name.isEmpty())
                state.all.append(name);
        }
        co_return state;
    } catch (...) {
        // Transport and parsing failures look the same to the caller as a refused answer.
        co_return std::nullopt;
    }
}

QCoro::Task<> BuiltInProxyService::selectInGroupAt(QUrl controller, QString name, std::chrono::milliseconds limit)
{
    auto client = controllerClient(limit);
    HttpRequest req;
    req.method = "PUT";
    req.url = proxiesPath(controller, groupName.toString());
    req.headers = {{"content-type", "application/json; charset=utf-8"}, {"accept", "application/json"}};
    req.body = QJsonDocument(QJsonObject{{u"name"_qs, name}}).toJson(QJsonDocument::Compact);
    req.timeout = limit * 2;
    const HttpResponse resp = co_await client->send(req, BuiltInProxyService::maxControllerAnswerBytes);
    // Any 2xx status counts as success, and the body is not looked at.
    if (resp.status >= 200 && resp.status < 300)
        co_return;
    // A body that is not valid UTF-8 is dropped, leaving only the status in the message, as in
    // "select failed: HTTP 404".
    const QString body = strictUtf8(resp.body).value_or(QString());
    QString message = u"select failed: HTTP " + QString::number(resp.status);
    if (!body.trimmed().isEmpty())
        message += u' ' + body;
    throw StateError(message);
}

QCoro::Task<std::optional<int>> BuiltInProxyService::fetchDelayFrom(QUrl controller, QString name,
                                                                    std::chrono::milliseconds timeout, QString testUrl,
                                                                    std::chrono::milliseconds limit)
{
    try {
        const int limitMs = clampDelayTimeoutMs(timeout);
        QUrl url = proxiesPath(controller, name, QStringLiteral("/delay"));
        QUrlQuery query;
        query.addQueryItem(QStringLiteral("timeout"), QString::number(limitMs));
        // Encoded before it is added, so an "&" in the test URL becomes "%26" and does not start
        // another query item. A blank test URL falls back to the default.
        query.addQueryItem(QStringLiteral("url"), QString::fromLatin1(QUrl::toPercentEncoding(testUrl.trimmed().isEmpty() ? defaultTestUrl : testUrl.trimmed())));
        url.setQuery(query.query(QUrl::FullyEncoded), QUrl::StrictMode);
        // The request must outlast the controller's own measurement. With a timeout of 5000 ms and
        // a limit of 2000 ms it may take 9000 ms, leaving time for the controller to report its
        // timeout.
        const std::optional<QJsonObject> answer =
            co_await getControllerObject(url, limit, std::chrono::milliseconds(limitMs) + limit * 2);
        if (!answer)
            co_return std::nullopt;
        const QJsonValue delay = answer->value(u"delay");
        std::optional<qint64> value;
        if (delay.isDouble()) {
            // A fraction is cut off, so 87.6 becomes 87; numeric strings are accepted below as
            // whole numbers only.
            value = static_cast<qint64>(delay.toDouble());
        } else if (delay.isString()) {
            bool ok = false;
            const qint64 parsed = delay.toString().trimmed().toLongLong(&ok);
            if (ok)
                value = parsed;
        }
        // Zero and negative values count as no measurement, so callers never receive a delay below
        // 1.
        if (!value || *value < 1)
            co_return std::nullopt;
        co_return static_cast<int>(*value);
    } catch (...) {
        co_return std::nullopt;
    }
}

QCoro::Task<std::optional<BuiltInProxyProxyGroupState>> BuiltInProxyService::fetchProxyGroupState()
{
    // Returns before any request is made when no proxy process runs.
    if (!processRunning())
        co_return std::nullopt;
    co_return co_await fetchGroupStateFrom(controllerUrl());
}

QCoro::Task<> BuiltInProxyService::selectProxyInGroup(QString name)
{
    // Unlike the read methods, a blank name or a stopped proxy throws here, so the caller learns
    // that nothing was selected.
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty())
        throw StateError(QStringLiteral("proxy name is empty"));
    if (!processRunning())
        throw StateError(QStringLiteral("mihomo is not running"));
    co_await selectInGroupAt(controllerUrl(), trimmed);
}

QCoro::Task<std::optional<int>> BuiltInProxyService::fetchProxyDelayMs(QString name, std::chrono::milliseconds timeout,
                                                                       QString testUrl)
{
    const QString trimmed = name.trimmed();
    // A blank name and a stopped proxy give the same empty result as a failed measurement.
    if (trimmed.isEmpty() || !processRunning())
        co_return std::nullopt;
    co_return co_await fetchDelayFrom(controllerUrl(), trimmed, timeout, testUrl);
}

QCoro::Task<QList<std::pair<QString, std::optional<int>>>> BuiltInProxyService::fetchProxyDelayMsBatch(
    QStringList names, std::chrono::milliseconds timeout, QString testUrl)
{
    // Trimmed names are kept in order of first appearance, so the result can be shorter than the
    // input.
    QStringList unique;
    for (const QString &n : names) {
        const QString t = n.trimmed();
        if (!t.isEmpty() && !unique.contains(t))
            unique.append(t);
    }
    QList<std::pair<QString, std::optional<int>>> out;
    // Measures at most six proxies at a time: 14 names run as groups of 6, 6 and 2, each group
    // starting once the one before it has finished.
    for (qsizetype start = 0; start < unique.size(); start += 6) {
        std::vector<QCoro::Task<std::optional<int>>> chunk;
        // QCoro tasks start running when they are created, so filling the vector already sets the
        // whole group going.
        for (qsizetype i = start; i < std::min<qsizetype>(start + 6, unique.size()); ++i)
            chunk.push_back(fetchProxyDelayMs(unique[i], timeout, testUrl));
        for (size_t i = 0; i < chunk.size(); ++i) {
            // Awaiting in list order keeps the results in that order, whichever finishes first. A
            // failed measurement arrives as an empty delay and does not stop the batch.
            auto delay = co_await std::move(chunk[i]);
            out.append({unique[start + static_cast<qsizetype>(i)], delay});
        }
    }
    co_return out;
}

QString BuiltInProxyService::baseDir() const
{
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + u"/built_in_proxy";
    // Asking for the path also creates the directory, so configFile(), exeFile() and the
    // diagnostics do so too. The result of mkpath() is not checked.
    QDir().mkpath(dir);
    return dir;
}

QString BuiltInProxyService::configFile() const
{
    return baseDir() + u"/config.yaml";
}

QString BuiltInProxyService::exeFile() const
{
    return baseDir() + u"/mihomo";
}

QCoro::Task<QString> BuiltInProxyService::buildDiagnosticsText(int logLines)
{
    auto fileLine = [](const QString &path) -> QString {
        const QFileInfo info(path);
        return path + u" (" + QString::number(info.size()) + u" bytes)";
    };
    QString out;
    auto line = [&out](const QString &text) { out += text + u'\n'; };
    line(QStringLiteral("== Tavimo Built-in Proxy Diagnostics =="));
    line(u"time: " + QDateTime::currentDateTime().toString(Qt::ISODateWithMs));
    line(QStringLiteral("supported: false"));
    // Reports the status of the last refresh; nothing is computed anew here.
    line(u"state: " + builtInProxyStateName(m_status.state));
    line(u"message: " + m_status.message);
    line(QStringLiteral("primaryAbi: "));
    line(QStringLiteral("nativeLibraryDir: "));
    const QString config = configFile();
    line(u"config: " + config + (QFileInfo::exists(config) ? QString() : QStringLiteral(" (missing)")));
    line(u"lastExitCode: " + (m_lastExitCode ? QString::number(*m_lastExitCode) : QString()));
    line(u"lastError: " + m_lastError.value_or(QString()));
    line(QString());
    line(QStringLiteral("executables:"));
    const QString user = exeFile();
    const bool userExists = QFileInfo::exists(user);
    line(u"  user: " + (userExists ? fileLine(user) : QString(user + u" (missing)")));
    line(QStringLiteral("  native: (none)"));
    line(u"  effective: " + (userExists ? fileLine(user) : QStringLiteral("(none)")));
    if (!m_logs.isEmpty()) {
        // Asking for 200 lines with 50 stored gives 50, and a negative count gives 0. This keeps
        // the start position below within the list.
        const int n = std::clamp(logLines, 0, static_cast<int>(m_logs.size()));
        line(QString());
        line(u"logTail(last " + QString::number(n) + u"):");
        out += m_logs.mid(m_logs.size() - n).join(u'\n');
    }
    co_return out;
}

} // namespace tavimo
