#include "player/external_player/external_mpv_launcher.h"

#include "core/app_diagnostics_logger.h"
#include "core/credential_headers.h"
#include "core/failure_message.h"
#include "player/player_source_relay.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>

namespace tavimo {

namespace {
// The program's name on this platform.
#ifdef Q_OS_WIN
constexpr QStringView programName = u"mpv.exe";
#else
constexpr QStringView programName = u"mpv";
#endif
} // namespace

QStringList ExternalMpvLauncher::arguments(const std::optional<PlayerHeaders> &headers, const QString &source,
                                           const std::optional<QString> &httpProxy, bool allowBadCertificates)
{
    QStringList args = {u"--vo=gpu-next"_qs,
                        u"--hwdec=no"_qs,
                        u"--target-colorspace-hint=yes"_qs,
                        u"--embeddedfonts=yes"_qs,
                        u"--sub-ass=yes"_qs,
                        u"--sub-ass-vsfilter-aspect-compat=yes"_qs,
                        u"--sub-ass-vsfilter-blur-compat=yes"_qs};
    args << (allowBadCertificates ? u"--tls-verify=no"_qs : u"--tls-verify=yes"_qs);
    const QString proxy = httpProxy.value_or(QString()).trimmed();
    if (!proxy.isEmpty())
        args << u"--http-proxy=" + proxy;
    if (headers) {
        for (const auto &[name, value] : *headers) {
            // A name or value that could split the header block is dropped.
            if (!isSafeHeaderName(QStringView(name.trimmed())) || !isSafeHeaderValue(QStringView(value)))
                continue;
            const QString line = name.trimmed() + u": " + value;
            if (line.trimmed() == u":")
                continue;
            // "-append" adds one list item as it is; a comma in a value stays in that value.
            args << u"--http-header-fields-append=" + line;
        }
    }
    args << u"--"_qs << source;
    return args;
}

QStringList ExternalMpvLauncher::candidatePrograms(const std::optional<QString> &mpvPath)
{
    QString program = mpvPath.value_or(QString()).trimmed();
    if (program.isEmpty())
        program = programName.toString();
    QStringList out = {program};
    if (program != programName)
        out << programName.toString();
    const QString besideExecutable = QDir(QCoreApplication::applicationDirPath()).filePath(programName.toString());
    if (program != besideExecutable)
        out << besideExecutable;
    return out;
}

QCoro::Task<bool> launchExternalMpv(std::optional<QString> mpvPath, std::optional<PlayerHeaders> headers, QString source,
                                    std::optional<QString> httpProxy, bool allowBadCertificates)
{
    // Every local process can read a command line. A source with credentials (headers, or a query
    // such as "api_key") goes over as a loopback relay address that holds none; the relay adds
    // them on the source's origin only, and serves mpv for as long as this process runs.
    PlayerSourceAddress handed;
    try {
        QCoro::Task<PlayerSourceAddress> relaying =
            relayPlayerSource(source, headers.value_or(PlayerHeaders()), true);
        handed = co_await std::move(relaying);
    } catch (...) {
        AppDiagnosticsLogger::instance().warn(u"player", u"External mpv not started: the stream relay failed",
                                              {{u"source"_qs, AppDiagnosticsLogger::summarizeUrl(source)},
                                               {u"error"_qs, failureText()}});
        co_return false;
    }
    const bool relayed = handed.source != source;
    std::optional<PlayerHeaders> sent;
    if (headers) {
        // Whatever is not relayed (a local path) needs no credentials either.
        sent = handed.headers;
        sent->removeIf([](const auto &h) { return isCredentialHeaderName(QStringView(h.first)); });
    }
    // mpv would send the loopback address to a proxy as well; the relay goes out the app's own way.
    const QStringList args = ExternalMpvLauncher::arguments(sent, handed.source, relayed ? std::nullopt : httpProxy,
                                                            allowBadCertificates);
    for (const QString &program : ExternalMpvLauncher::candidatePrograms(mpvPath)) {
        // A bare name is looked up on the search path by QProcess.
        if (QProcess::startDetached(program, args)) {
            AppDiagnosticsLogger::instance().info(u"player", u"External mpv started",
                                                  {{u"program"_qs, program},
                                                   {u"source"_qs, AppDiagnosticsLogger::summarizeUrl(source)}});
            co_return true;
        }
    }
    co_return false;
}

} // namespace tavimo
