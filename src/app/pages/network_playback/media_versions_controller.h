#pragma once

#include <QCoroTask>
#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <QVariantMap>

#include <chrono>
#include <optional>

namespace tavimo {

class PlaybackSwitchHost;

// Versions (media sources) of the playing item: their captions, the version panel's list, and
// switching to another source with the position kept and the choice remembered for the series.
class MediaVersionsController : public QObject
{
    Q_OBJECT
public:
    using Micros = std::chrono::microseconds;
    static constexpr std::chrono::milliseconds pictureWait{2000};
    static constexpr std::chrono::milliseconds durationWait{2000};
    static constexpr std::chrono::milliseconds pollInterval{120};
    static constexpr QStringView noVersionsText = u"当前视频暂无可切换版本";
    static constexpr QStringView refreshText = u"刷新版本";

    explicit MediaVersionsController(PlaybackSwitchHost &playback, QObject *parent = nullptr);

    // A new open: a panel load under way is over.
    void onOpenStarted();

    static QString sourceTitle(const QJsonObject &source);
    static QString sourceSubtitle(const QJsonObject &source);
    // The sources in the quality order (stable for equals).
    static QList<QJsonObject> sortedByQuality(const QJsonArray &sources);
    // Width and height (display size first) both at least 1, or a pixel format.
    static bool hasVideoSignal(const QVariantMap &params);

    QString currentSourceId() const;
    bool panelLoading() const { return m_panelLoading; }
    bool switching() const { return m_switching; }

    // Throws what the server's answer throws.
    QCoro::Task<QJsonArray> ensureMediaSourcesLoaded(bool forceRefresh = false);
    // The panel's load: single-flight, failures leave the list as it was.
    QCoro::Task<> loadPanelSources(bool forceRefresh = false);
    QCoro::Task<> switchToSource(QString id, QJsonArray sources);
    QCoro::Task<> rememberSeriesMediaSourceIndex(QString id, QJsonArray sources);

    // Shared with route switches: wait for the new stream's picture and go back to the position.
    QCoro::Task<> resumeAfterSwitch(Micros position);
    QCoro::Task<bool> waitForVideoSignal(std::chrono::milliseconds timeout = std::chrono::milliseconds(3000));
    // The position a switch keeps: the shown one while the player runs, else zero.
    Micros positionToKeep() const;

signals:
    void changed();

private:
    bool shown() const;
    void repaint() { emit changed(); }

    PlaybackSwitchHost &m_playback;
    bool m_panelLoading = false;
    bool m_switching = false;
};

} // namespace tavimo
