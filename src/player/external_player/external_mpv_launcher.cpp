#include "player/external_player/external_mpv_launcher.h"

#include "core/app_diagnostics_logger.h"
#include "core/credential_headers.h"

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
    const QStringList args = ExternalMpvLauncher::arguments(headers, source, httpProxy, allowBadCertificates);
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
