#pragma once

#include "app/pages/network_playback/danmaku_stage_port.h"
#include "app/pages/playback_chrome/danmaku_appearance.h"
#include "app/pages/playback_chrome/danmaku_timeline.h"
#include "player/danmaku/dandanplay_search_candidate.h"
#include "player/danmaku/danmaku_source.h"
#include "player/danmaku/danmaku_stage_params.h"
#include "server_api/services/media_item.h"
#include "state/server_access.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QWidget>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <optional>

namespace tavimo {

class AppState;

// A danmaku XML file the user picked.
struct PickedDanmakuFile
{
    QString path;
    QString name;
};

// The danmaku of one network playback page: the sources loaded for its item (online, automatic or
// on request, from the manual search, from XML files), the selection, the user's offset, the
// cursor into the selected items that the position reports drain onto the stage, the stage's
// pause state, the heat map and the page's copies of the appearance settings.
class NetworkDanmakuController : public QObject
{
    Q_OBJECT
public:
    using Micros = std::chrono::microseconds;

    static constexpr QStringView noApiText = u"请先在设置-弹幕中添加在线弹幕源";
    static constexpr QStringView noOnlineMatchText = u"未匹配到在线弹幕";
    static constexpr QStringView onlineLoadedPrefix = u"已加载在线弹幕：";
    static constexpr QStringView onlineLoadedSuffix = u" 个来源";
    static constexpr QStringView onlineFailedPrefix = u"在线弹幕加载失败：";
    static constexpr QStringView manualEmptyText = u"该条目未返回可用弹幕";
    static constexpr QStringView manualFilteredText = u"弹幕已加载但被过滤规则全部移除";
    static constexpr QStringView manualLoadedPrefix = u"已手动匹配并加载弹幕：";
    static constexpr QStringView manualFailedPrefix = u"手动匹配加载失败：";
    static constexpr QStringView noSelectionText = u"未选择";
    static constexpr Micros backwardJump{2'000'000};
    static constexpr Micros forwardJump{3'000'000};

    // What the page lends: everything is optional except the title and item id.
    struct Hooks
    {
        QString title;
        QString itemId;
        std::function<Micros()> lastPosition;
        // The player's duration; zero while unknown.
        std::function<Micros()> playerDuration;
        // Access made anew for the online load (the page's server, else the active one).
        std::function<std::optional<ServerAccess>()> resolveAccess;
        // The access the page resolved at set-up, for the manual match.
        std::function<std::optional<ServerAccess>()> pageAccess;
        // Defaults: the shared manual search dialog and a file dialog for ".xml".
        std::function<QCoro::Task<std::optional<DandanplaySearchCandidate>>(QStringList apiUrls, QString keyword)>
            manualSearch;
        std::function<QCoro::Task<std::optional<PickedDanmakuFile>>()> pickFile;
    };

    // The appearance copies and the enabled flag are taken from the settings here.
    NetworkDanmakuController(AppState &appState, Hooks hooks, QObject *parent = nullptr);

    // ---- the page's hooks
    void setStage(DanmakuStagePort *stage) { m_timeline.setStage(stage); }
    // The widget the search and file dialogs open over.
    void setDialogContext(QWidget *context) { m_dialogContext = context; }
    DanmakuStagePort *stage() const { return m_timeline.stage(); }
    // Start of every open: the cursor goes back, the stage empties, the busy flags drop.
    void onOpenStarted();
    // End of a successful open.
    void maybeAutoLoad();
    void onPosition(Micros position);
    // A seek the page made itself landed at target.
    void onSeeked(Micros target);
    void applyPauseState(bool paused) { m_timeline.applyPauseState(paused); }
    // The page is gone: later results are dropped.
    void dispose() { m_shown = false; }
    bool shown() const { return m_shown; }

    // ---- operations
    QCoro::Task<> loadOnline(bool userRequested);
    QCoro::Task<> manualMatch();
    QCoro::Task<> pickFile();
    void syncCursor(Micros position) { m_timeline.syncCursor(position); }
    void drain(Micros position);
    void rebuildHeatmap();
    Micros effectivePosition(Micros position) const { return m_timeline.effectivePosition(position); }
    static QString buildMatchName(const MediaItem &item, const QString &pageTitle);

    // ---- the panel's actions
    void setEnabledAndStore(bool enabled);
    // The touch sheet's switch: this page only, the setting stays as stored.
    void setEnabledForPage(bool enabled);
    // The touch sheet's "清空弹幕": no sources, no choice, danmaku off, no heat map, empty stage.
    void clearSources();
    QCoro::Task<> loadOnlineFromPanel();
    QCoro::Task<> manualSearchFromPanel();
    // A source chosen in the list picker; the name is remembered when that setting is on.
    QCoro::Task<> chooseSource(int index);
    void setOffsetSeconds(double seconds);
    enum class Lanes { Scrolling, Top, Bottom };
    void setLaneLimit(Lanes lanes, double value, bool dragEnded);
    void setScale(double scale, bool dragEnded);
    void setOpacity(double opacity, bool dragEnded);
    void setSpeed(double speed, bool dragEnded);
    void setBoldAndStore(bool bold);
    void setMergeDuplicatesAndStore(bool merge);
    void setPreventOverlapAndStore(bool prevent);

    // ---- state
    const QList<DanmakuSource> &sources() const { return m_timeline.sources(); }
    int sourceIndex() const { return m_timeline.sourceIndex(); }
    bool selectionValid() const { return m_timeline.selectionValid(); }
    QString selectedName() const;
    QStringList sourceNames() const;
    bool enabled() const { return m_enabled; }
    double offsetSeconds() const { return m_timeline.offsetSeconds(); }
    int cursor() const { return m_timeline.cursor(); }
    const QList<double> &heatmap() const { return m_timeline.heatmap(); }
    bool showHeatmap() const { return m_showHeatmap; }
    bool paused() const { return m_timeline.paused(); }
    bool onlineLoading() const { return m_onlineLoading; }
    bool manualSearching() const { return m_manualSearching; }
    double opacity() const { return m_look.opacity; }
    double scale() const { return m_look.scale; }
    double speed() const { return m_look.speed; }
    bool bold() const { return m_look.bold; }
    bool preventOverlap() const { return m_look.preventOverlap; }
    int maxLines() const { return m_look.maxLines; }
    int topMaxLines() const { return m_look.topMaxLines; }
    int bottomMaxLines() const { return m_look.bottomMaxLines; }
    bool mergeDuplicates() const;
    DanmakuStageParams stageParams(double timeScale) const;

signals:
    void changed();
    void snackBar(const QString &text);

private:
    void appendAndSelect(const QList<DanmakuSource> &added, bool byRememberedName);
    Micros lastPosition() const;
    // The item's details sharpen a match; none when there is no access or the lookup failed.
    QCoro::Task<std::optional<MediaItem>> lookUpItemDetail(std::function<std::optional<ServerAccess>()> access);

    AppState &m_appState;
    Hooks m_hooks;
    DanmakuTimeline<DanmakuStagePort *> m_timeline;
    QPointer<QWidget> m_dialogContext;
    bool m_shown = true;

    bool m_enabled;
    bool m_showHeatmap;
    DanmakuAppearance m_look;
    bool m_onlineLoading = false;
    bool m_manualSearching = false;
    // The position the last report or page seek left; jumps are measured from it.
    Micros m_trackedPosition{0};
};

} // namespace tavimo
