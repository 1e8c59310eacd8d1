#pragma once

#include <QCoroTask>
#include <QMap>
#include <QString>

#include <optional>

namespace tavimo {

class AppState;

// What the report shows of one saved server.
struct DiagnosticsServerProfile
{
    QString name;
    QString serverTypeId; // "emby", "jellyfin", "brolt", "plex" or "webdav"
    QString baseUrl;
    QString apiPrefix;
    QString username;
    std::optional<int> lastErrorCode;
    QString lastErrorMessage;
};

// The saved servers as the report counts them.
struct DiagnosticsServers
{
    int total = 0;
    std::optional<DiagnosticsServerProfile> active;
};

// Builds the plain-text diagnostics report: version, platform, the playback and proxy settings
// that matter for support, a summary of the active server and the whole runtime log. No token,
// user id, password, remark or route appears, and URLs and secrets inside texts are masked.
class AppDiagnosticsReportBuilder
{
public:
    static QCoro::Task<QString> build(const AppState &appState, QString appVersion,
                                      QMap<QString, QString> extraSections = {});

    // The saved servers and the active one as the state holds them now.
    static DiagnosticsServers serversOf(const AppState &appState);

    // White space runs to one blank, trimmed, URLs and secret-looking pairs masked.
    static QString safe(QStringView text);
    static QString summarizeServer(const std::optional<DiagnosticsServerProfile> &profile);
    // The file name of a path, read as a Windows path (both separators).
    static QString maskPath(QStringView path);
    // URLs through the logger's URL summary; "token=...", "api_key: ..." and the like masked.
    static QString maskSecretsInText(QStringView text);
    // Shortest text that reads back as the same value, with at least one digit after the point.
    static QString decimal(double value);
};

} // namespace tavimo
