/*
 * Writes the diagnostics report as plain text: times and platform, settings, a summary of the
 * servers, the caller's extra sections and the runtime log. build() appends it line by line, using
 * the small helpers to shorten paths, summarize addresses and mask values that follow a known
 * secret's name.
 */
#include "app/services/diagnostics/app_diagnostics_report_builder.h"

#include "core/app_diagnostics_logger.h"
#include "core/media_server_type.h"
#include "core/trim_text.h"
#include "state/app_state.h"
#include "ui/device/device_type.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QSysInfo>

namespace tavimo {

namespace {

QString flag(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }

// Line breaks become spaces too, so a value stays on its own report line: "a", a line break, a tab
// and "b " give "a b".
QString collapseWhiteSpace(QStringView text)
{
    static const QRegularExpression runs(QStringLiteral("\\s+"), QRegularExpression::UseUnicodePropertiesOption);
    return trimText(text.toString().replace(runs, QStringLiteral(" ")));
}

} // namespace

QString AppDiagnosticsReportBuilder::maskSecretsInText(QStringView text)
{
    static const QRegularExpression url(QStringLiteral("[A-Za-z][A-Za-z0-9+.-]*://[^\\s\"'<>]+"));
    // The groups are name, separator, optional scheme and value. "Authorization: Bearer abc123"
    // splits into "Authorization", ": ", "Bearer " and "abc123". Without the scheme group,
    // "Bearer" would be taken as the value and the part after it left as it was.
    static const QRegularExpression pair(
        QStringLiteral("\\b(access_token|api_key|apikey|token|password|passwd|auth|authorization|x-emby-token|"
                       "x-mediabrowser-token|x-plex-token|secret|appsecret|sign|signature|cookie)"
                       "(\\s*[=:]\\s*)((?:bearer|basic|mediabrowser)\\s+)?([^\\s,;&\"']+)"),
        QRegularExpression::CaseInsensitiveOption);
    // Pairs are masked outside URLs only: a URL summary has masked its own query already.
    auto maskPairs = [](QStringView segment) {
        QString out;
        qsizetype last = 0;
        for (auto it = pair.globalMatch(segment); it.hasNext();) {
            const QRegularExpressionMatch m = it.next();
            out += segment.mid(last, m.capturedStart() - last);
            // Name, separator and scheme are kept so the report still tells which value stood
            // there; only the value is masked.
            out += m.captured(1) + m.captured(2) + m.captured(3) + AppDiagnosticsLogger::maskMiddle(m.capturedView(4));
            last = m.capturedEnd();
        }
        // Appends what follows the last match, which is the whole segment when nothing matched.
        out += segment.mid(last);
        return out;
    };
    QString out;
    qsizetype last = 0;
    for (auto it = url.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        out += maskPairs(text.mid(last, m.capturedStart() - last));
        out += AppDiagnosticsLogger::summarizeUrl(m.capturedView());
        last = m.capturedEnd();
    }
    out += maskPairs(text.mid(last));
    return out;
}

QString AppDiagnosticsReportBuilder::safe(QStringView text) { return maskSecretsInText(collapseWhiteSpace(text)); }

QString AppDiagnosticsReportBuilder::summarizeServer(const std::optional<DiagnosticsServerProfile> &profile)
{
    if (!profile)
        return QStringLiteral("(none)");
    return u"name=" + safe(profile->name) + u", type=" + profile->serverTypeId
        + u", base=" + AppDiagnosticsLogger::summarizeUrl(profile->baseUrl) + u", apiPrefix=" + safe(profile->apiPrefix)
        + u", username=" + safe(profile->username);
}

// Keeps only what follows the last separator of either kind, so the folders stay out of the
// report. A path ending in "\mpv\mpv.exe" gives "mpv.exe". Without a separator both searches
// return -1, the cut starts at 0 and the whole text is kept.
QString AppDiagnosticsReportBuilder::maskPath(QStringView path)
{
    const QString trimmed = trimText(path);
    if (trimmed.isEmpty())
        return QString();
    const qsizetype cut = std::max(trimmed.lastIndexOf(u'\\'), trimmed.lastIndexOf(u'/'));
    return safe(QStringView(trimmed).mid(cut + 1));
}

// Uses the fewest digits that still read back as the same number, and marks whole numbers as
// decimals: 0.3 gives "0.3" and 1 gives "1.0".
QString AppDiagnosticsReportBuilder::decimal(double value)
{
    QString text = QString::number(value, 'f', QLocale::FloatingPointShortest);
    if (!text.contains(u'.'))
        text += QStringLiteral(".0");
    return text;
}

// Copies the values out of the state, so later changes there do not reach the report. The total is
// filled in even when no server is active.
DiagnosticsServers AppDiagnosticsReportBuilder::serversOf(const AppState &appState)
{
    DiagnosticsServers out;
    out.total = appState.savedServerCount();
    if (const std::optional<ServerProfile> active = appState.activeServer()) {
        out.active = DiagnosticsServerProfile{active->name,     toId(active->serverType), active->baseUrl,
                                              active->apiPrefix, active->username,        active->lastErrorCode,
                                              active->lastErrorMessage.value_or(QString())};
    }
    return out;
}

// The version and sections are passed by value and live in the coroutine's frame. The state is
// only referenced and is read again after the wait, so it must outlive the task.
QCoro::Task<QString> AppDiagnosticsReportBuilder::build(const AppState &appState, QString appVersion,
                                                        QMap<QString, QString> extraSections)
{
    // Taken before the first wait, so the report shows one moment of the server list.
    const DiagnosticsServers servers = serversOf(appState);
    const AppDiagnosticsLogger &log = AppDiagnosticsLogger::instance();
    const AppSettings &s = appState.settings();
    const std::optional<QString> abi = co_await DeviceType::primaryAbi();
    const QString version = trimText(appVersion);

    QString out;
    auto line = [&out](const QString &text) { out += text + u'\n'; };
    line(QStringLiteral("== Tavimo Diagnostics =="));
    // The clock gives milliseconds and isoTime() is fed microseconds, hence the factor: 1500
    // becomes 1500000.
    line(u"time: " + AppDiagnosticsLogger::isoTime(QDateTime::currentDateTime().toMSecsSinceEpoch() * 1000));
    line(u"sessionStartedAt: " + AppDiagnosticsLogger::isoTime(log.sessionStartedAtUs()));
    line(u"appVersion: " + (version.isEmpty() ? QStringLiteral("unknown") : version));
    line(u"platform: " + QSysInfo::kernelType());
    line(QStringLiteral("isTv: false"));
    line(u"primaryAbi: " + abi.value_or(QString()));
    line(QString());
    line(QStringLiteral("settings:"));
    line(u"  playerCore: " + toId(s.playerCore));
    line(u"  preferHardwareDecode: " + flag(s.preferHardwareDecode));
    line(u"  mpvCacheSizeMb: " + QString::number(s.mpvCacheSizeMb));
    line(u"  playbackBufferBackRatio: " + decimal(s.playbackBufferBackRatio));
    line(u"  unlimitedStreamCache: " + flag(s.unlimitedStreamCache));
    line(u"  preloadEnabled: " + flag(s.preloadEnabled));
    line(u"  autoSkipIntro: " + flag(s.autoSkipIntro));
    line(u"  playbackProxyMode: " + toId(s.playbackProxyMode));
    line(u"  playbackProxyUrl: " + AppDiagnosticsLogger::summarizeUrl(s.playbackProxyUrl));
    line(u"  tvBuiltInProxyEnabled: " + flag(s.tvBuiltInProxyEnabled));
    line(u"  externalMpvPath: " + maskPath(s.externalMpvPath));
    line(QString());
    line(QStringLiteral("servers:"));
    line(u"  total: " + QString::number(servers.total));
    line(u"  active: " + summarizeServer(servers.active));
    if (servers.active) {
        const std::optional<int> code = servers.active->lastErrorCode;
        // A missing code leaves the value empty but keeps the line, so the layout of the block
        // does not vary.
        line(u"  activeLastErrorCode: " + (code ? QString::number(*code) : QString()));
        line(u"  activeLastErrorMessage: " + safe(servers.active->lastErrorMessage));
    }
    // The map is walked in key order, so sections appear sorted by title and not in the order they
    // were added. One with a blank title or text is left out, heading included.
    for (auto it = extraSections.cbegin(); it != extraSections.cend(); ++it) {
        const QString title = trimText(it.key());
        const QString text = trimText(it.value());
        if (title.isEmpty() || text.isEmpty())
            continue;
        line(QString());
        line(u"== " + title + u" ==");
        line(text);
    }
    line(QString());
    line(QStringLiteral("== Runtime Log =="));
    // Log messages carry error texts as their sources wrote them; mask what looks secret.
    const QStringList entries = log.dumpText(int(log.snapshot().size())).split(u'\n');
    // Masking entry by entry keeps a match within its line. The pattern allows white space after
    // the separator, so on the joined text a line ending in "token=" would take the first word of
    // the next line as its value.
    for (const QString &entry : entries)
        line(maskSecretsInText(entry));
    co_return out;
}

} // namespace tavimo
