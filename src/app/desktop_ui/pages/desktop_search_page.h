#pragma once

#include "app/desktop_ui/pages/desktop_search_controller.h"
#include "ui/deferred_call.h"

#include <QWidget>

#include <functional>
#include <optional>

class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace tavimo {

class DesktopPaletteText;

// The search section: the header with the aggregate toggle and the sort menu, the failed-servers
// line and one card per work with a row per server that holds it.
class DesktopSearchPage : public QWidget
{
    Q_OBJECT
public:
    using OpenDetail = std::function<void(const MediaItem &, const std::optional<ServerProfile> &)>;

    DesktopSearchPage(AppState &appState, QString query, OpenDetail onOpenDetail, DesktopUiLanguage language,
                      QWidget *parent = nullptr);

    DesktopSearchController *controller() const { return m_controller; }
    // The shown texts follow a new interface language at once; the results stay.
    void setLanguage(DesktopUiLanguage language);
    static QString formatBitrate(std::optional<double> bps);

    // What the last build shows (for tests and the tour).
    QString headerTitle() const;
    QString countText() const;
    QString failureText() const;
    QString failureTooltip() const;
    // The centred body message, or empty when the groups are on show.
    QString bodyMessage() const { return m_bodyMessage; }
    bool showsSpinner() const { return m_spinner; }
    bool showsThinBar() const { return m_thinBar; }
    bool sortEnabled() const;
    QToolButton *aggregateButton() const { return m_aggregate; }
    QToolButton *sortButton() const { return m_sort; }
    // Group titles in display order, and the rows' texts of each ("name|details").
    QStringList groupTitles() const { return m_groupTitles; }
    QList<QStringList> groupRows() const { return m_groupRows; }
    QStringList groupInfos() const { return m_groupInfos; }
    // Opens the row's server copy, as a click does.
    void openRow(int group, int row);

signals:
    void rebuilt();

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void scheduleRebuild();
    void rebuild();
    QWidget *buildGroupCard(const DesktopSearchController::WorkGroup &group);

    AppState &m_appState;
    QString m_query;
    OpenDetail m_onOpenDetail;
    DesktopUiLanguage m_language;
    DesktopSearchController *m_controller;
    bool m_started = false;
    DeferredCall m_rebuildLater{this, [this] { rebuild(); }};

    DesktopPaletteText *m_title;
    DesktopPaletteText *m_count;
    QToolButton *m_aggregate;
    QToolButton *m_sort;
    QWidget *m_failureLine;
    DesktopPaletteText *m_failure;
    QVBoxLayout *m_bodyLayout;
    QWidget *m_body = nullptr;
    QString m_bodyMessage;
    bool m_spinner = false;
    bool m_thinBar = false;
    QStringList m_groupTitles;
    QStringList m_groupInfos;
    QList<QStringList> m_groupRows;
    QList<QList<DesktopSearchController::Hit>> m_shownHits;
};

} // namespace tavimo
