#pragma once

#include <QCoroTask>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <chrono>
#include <optional>

namespace tavimo {

class SettingsStore;

enum class BuiltInProxyState { Unsupported, NotInstalled, Stopped, Starting, Running, Error };
QString builtInProxyStateName(BuiltInProxyState state); // "unsupported", "notInstalled", ...

struct BuiltInProxyStatus
{
    BuiltInProxyState state = BuiltInProxyState::Unsupported;
    QString message;
    std::optional<QString> executablePath;
    std::optional<QString> configPath;
    std::optional<QString> uiPath;
    int mixedPort = 7890;
    int controllerPort = 9090;
    std::optional<int> lastExitCode;
    std::optional<QString> lastError;
};

struct BuiltInProxyProxyGroupState
{
    std::optional<QString> now;
    QStringList all;
};

// The local proxy core that only TV devices run. Here it is always unsupported: nothing is
// started or written, and the process-wide HTTP proxy override stays cleared.
class BuiltInProxyService : public QObject
{
    Q_OBJECT
public:
    static constexpr QStringView unsupportedMessage = u"仅 Android TV 支持";
    static constexpr QStringView subscriptionUrlKey = u"tvBuiltInProxySubscriptionUrl_v1";
    static constexpr QStringView mediaServerLinesKey = u"tvBuiltInProxyMediaServerLines_v1";
    static constexpr QStringView excludeHighMultiplierKey = u"tvBuiltInProxyExcludeHighMultiplierNodes_v1";
    static constexpr QStringView proxyUrl = u"http://127.0.0.1:7890";
    static constexpr QStringView groupName = u"Proxy";

    static BuiltInProxyService &instance();
    explicit BuiltInProxyService(QObject *parent = nullptr);

    // The settings operations read and write this store directly.
    void setSettingsStore(SettingsStore *store) { m_settings = store; }

    const BuiltInProxyStatus &status() const { return m_status; }
    bool isSupported() const { return false; }

    QCoro::Task<> refresh();
    QCoro::Task<> start();                     // throws StateError here
    QCoro::Task<> installFromFile(QString path); // throws StateError here; the file is not read
    QCoro::Task<> stop();
    // Applies changed settings to a running core; no core runs here, so there is nothing to do.
    QCoro::Task<> restartIfRunning();

    static std::optional<QString> proxyUrlForUri(const QUrl &uri);
    static QString httpProxyResolver(const QUrl &uri);
    static bool isPrivateIpv4(const QString &address);

    QString subscriptionUrl() const;
    void setSubscriptionUrl(const QString &url);
    QStringList mediaServerLines() const;
    int addMediaServerLinesFromText(const QString &text);
    void clearMediaServerLines();
    void setExcludeHighMultiplierNodesEnabled(bool enabled);
    static QString mediaServerLineForDisplay(const QString &rule);
    static std::optional<QString> normalizeMediaServerLine(const QString &line);

    // Controller client. Without a running core nothing is sent.
    QCoro::Task<std::optional<BuiltInProxyProxyGroupState>> fetchProxyGroupState();
    QCoro::Task<> selectProxyInGroup(QString name);
    QCoro::Task<std::optional<int>> fetchProxyDelayMs(QString name, std::chrono::milliseconds timeout, QString testUrl);
    QCoro::Task<QList<std::pair<QString, std::optional<int>>>> fetchProxyDelayMsBatch(
        QStringList names, std::chrono::milliseconds timeout, QString testUrl);

    // The requests themselves, against a given controller; used when a core runs. The limit is the
    // controller's connection limit (requests get twice that on top of a delay test's own timeout).
    static constexpr std::chrono::milliseconds controllerLimit{800};
    // Largest controller answer read: a group of some thousand nodes is a few hundred KiB.
    static constexpr qint64 maxControllerAnswerBytes = 4 * 1024 * 1024;
    static QCoro::Task<std::optional<BuiltInProxyProxyGroupState>> fetchGroupStateFrom(
        QUrl controller, std::chrono::milliseconds limit = controllerLimit);
    static QCoro::Task<> selectInGroupAt(QUrl controller, QString name, std::chrono::milliseconds limit = controllerLimit);
    static QCoro::Task<std::optional<int>> fetchDelayFrom(QUrl controller, QString name, std::chrono::milliseconds timeout,
                                                          QString testUrl, std::chrono::milliseconds limit = controllerLimit);
    static int clampDelayTimeoutMs(std::chrono::milliseconds timeout);

    QCoro::Task<QString> buildDiagnosticsText(int logLines = 50);

    QString baseDir() const;
    QString configFile() const;
    QString exeFile() const;

signals:
    void statusChanged();

private:
    BuiltInProxyStatus computeStatus() const;
    void syncHttpProxy(const BuiltInProxyStatus &status);
    bool processRunning() const { return false; }

    SettingsStore *m_settings = nullptr;
    BuiltInProxyStatus m_status;
    std::optional<int> m_lastExitCode;
    std::optional<QString> m_lastError;
    QStringList m_logs;
};

} // namespace tavimo
