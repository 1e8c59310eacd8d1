#pragma once

#include "app/pages/local_playback/local_playlist_entry.h"
#include "app/pages/playback_chrome/danmaku_appearance.h"
#include "app/pages/playback_chrome/danmaku_timeline.h"
#include "player/danmaku/dandanplay_search_candidate.h"
#include "player/danmaku/danmaku_source.h"
#include "player/danmaku/danmaku_stage_params.h"
#include "player/danmaku/danmaku_stage_state.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>

#include <chrono>
#include <functional>
#include <optional>

namespace tavimo {

class AppState;

// The local screen's danmaku: the sources of the current file, the selected one, the cursor that
// hands due comments to the stage, the sync offset and the heat map, and the three ways sources
// arrive (online match by file hash, an XML file, a manual search).
class LocalDanmakuController : public QObject
{
    Q_OBJECT
public:
    using Micros = std::chrono::microseconds;

    static constexpr QStringView noApiText = u"请先在设置-弹幕中添加在线弹幕源";
    static constexpr QStringView noPathText = u"无法读取视频文件路径";
    static constexpr QStringView noMatchText = u"未匹配到在线弹幕";
    static constexpr QStringView loadedPrefix = u"已加载在线弹幕：";
    static constexpr QStringView loadedSuffix = u" 个来源";
    static constexpr QStringView loadFailedPrefix = u"在线弹幕加载失败：";
    static constexpr QStringView noCurrentText = u"当前没有可匹配的视频";
    static constexpr QStringView episodeEmptyText = u"该条目未返回可用弹幕";
    static constexpr QStringView allFilteredText = u"弹幕已加载但被过滤规则全部移除";
    static constexpr QStringView manualLoadedPrefix = u"已手动匹配并加载弹幕：";
    static constexpr QStringView manualFailedPrefix = u"手动匹配加载失败：";

    struct Context
    {
        std::function<Micros()> position;
        // The duration recorded when the current file started; zero when unknown.
        std::function<Micros()> duration;
        std::function<std::optional<LocalPlaylistEntry>()> currentEntry;
        // One XML file, or none when dismissed.
        std::function<QCoro::Task<std::optional<QString>>()> pickXml;
        // The manual search dialog: the chosen episode, or none.
        std::function<QCoro::Task<std::optional<DandanplaySearchCandidate>>(QStringList apiUrls, QString keyword)>
            searchDialog;
    };

    LocalDanmakuController(AppState &appState, Context context, QObject *parent = nullptr);

    void setStage(DanmakuStageState *stage);
    DanmakuStageState *stage() const { return m_timeline.stage(); }
    void dispose();

    // ---- life cycle of a file
    void copyDisplaySettings();
    // A file starts: its sources go, results of loads started for earlier files are dropped.
    void resetForFileStart();
    void maybeAutoLoad(const LocalPlaylistEntry &entry);

    // ---- sources
    QCoro::Task<> loadOnlineForFile(LocalPlaylistEntry entry, bool feedback);
    QCoro::Task<> pickDanmakuFile();
    // Appends the XML file as one source; throws when the file cannot be read.
    QCoro::Task<> importXmlFile(QString path);
    QCoro::Task<> manualMatchForCurrent();
    static std::optional<QString> computeFileHash16M(const QString &path);

    // ---- timeline
    Micros effectiveTimelinePosition(Micros position) const { return m_timeline.effectivePosition(position); }
    void syncCursor(Micros position) { m_timeline.syncCursor(position); }
    void drain(Micros position);
    void applyPauseState(bool paused) { m_timeline.applyPauseState(paused); }
    void rebuildHeatmap();

    // ---- controls
    void selectSource(int index);
    void setEnabled(bool enabled, bool persist);
    void setOffsetSeconds(double seconds);
    void setOpacity(double opacity, bool persist);
    void setScale(double scale, bool persist);
    void setSpeed(double speed, bool persist);
    void setMaxLines(int lines, bool persist);
    void setTopMaxLines(int lines, bool persist);
    void setBottomMaxLines(int lines, bool persist);
    void setBold(bool bold, bool persist);
    void setPreventOverlap(bool prevent, bool persist);
    void setMergeDuplicates(bool merge);
    void clearSources();
    // Runs an online load or manual match for the panel, guarded by the panel's busy flags.
    QCoro::Task<> loadOnlineFromPanel();
    QCoro::Task<> manualSearchFromPanel();
    // Remembers the chosen source's name when remembering is on.
    QCoro::Task<> persistSelectionName(int index);

    // ---- state
    const QList<DanmakuSource> &sources() const { return m_timeline.sources(); }
    int sourceIndex() const { return m_timeline.sourceIndex(); }
    const DanmakuSource *selectedSource() const { return m_timeline.selectedSource(); }
    bool enabled() const { return m_enabled; }
    double opacity() const { return m_look.opacity; }
    double scale() const { return m_look.scale; }
    double speed() const { return m_look.speed; }
    bool bold() const { return m_look.bold; }
    int maxLines() const { return m_look.maxLines; }
    int topMaxLines() const { return m_look.topMaxLines; }
    int bottomMaxLines() const { return m_look.bottomMaxLines; }
    bool preventOverlap() const { return m_look.preventOverlap; }
    bool showHeatmap() const { return m_showHeatmap; }
    const QList<double> &heatmap() const { return m_timeline.heatmap(); }
    int cursor() const { return m_timeline.cursor(); }
    bool paused() const { return m_timeline.paused(); }
    double offsetSeconds() const { return m_timeline.offsetSeconds(); }
    bool onlineLoading() const { return m_onlineLoading; }
    bool manualSearching() const { return m_manualSearching; }
    DanmakuStageParams stageParams(double playbackRate) const;
    QStringList apiUrls() const;

signals:
    void changed();
    void snackBar(const QString &text);

private:
    // Appends and selects the remembered source, or the last new one when `selectLast`.
    void adopt(const QList<DanmakuSource> &added, bool selectLast);
    bool live(quint64 generation) const { return !m_disposed && generation == m_generation; }
    void message(bool show, const QString &text);

    AppState &m_appState;
    Context m_context;
    DanmakuTimeline<QPointer<DanmakuStageState>> m_timeline;
    bool m_disposed = false;
    quint64 m_generation = 0;

    bool m_enabled = false;
    DanmakuAppearance m_look;
    bool m_showHeatmap = true;
    bool m_onlineLoading = false;
    bool m_manualSearching = false;
};

} // namespace tavimo
