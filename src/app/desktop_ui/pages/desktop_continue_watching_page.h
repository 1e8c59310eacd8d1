#pragma once

#include "app/desktop_ui/models/desktop_ui_language.h"
#include "app/desktop_ui/pages/desktop_grid_page_frame.h"
#include "app/desktop_ui/panels/desktop_card_grid.h"
#include "server_api/services/media_item.h"
#include "state/server_access.h"

#include <QCoroTask>
#include <QSet>

#include <functional>
#include <optional>

class QToolButton;

namespace tavimo {

class AppState;

// The whole continue-watching list of the active server as a grid of landscape cards, fetched
// anew when the page opens and on refresh; keeps its own copy of the list.
class DesktopContinueWatchingPage : public DesktopGridPageFrame
{
    Q_OBJECT
public:
    static constexpr int playedMessageMs = 1200;
    static inline const DesktopCardGrid::Layout gridLayout{244, 1, 6, 1.08, 16, 0};

    DesktopContinueWatchingPage(AppState &appState, DesktopUiLanguage language,
                                std::function<void(const MediaItem &)> openItem, QWidget *parent = nullptr);

    QCoro::Task<> load();
    QCoro::Task<> togglePlayed(ServerAccess access, MediaItem item);
    static QString itemSubtitle(const MediaItem &item);

    bool loading() const { return m_loading; }
    const std::optional<QString> &error() const { return m_error; }
    const QList<MediaItem> &items() const { return m_items; }
    bool isBusy(const QString &id) const { return m_busy.contains(id); }
    // The grid when it is on show.
    DesktopCardGrid *grid() const { return m_grid; }
    // The centred message ("No items", the error) when one is on show.
    QString bodyMessage() const { return m_message; }
    QToolButton *refreshButton() const { return m_refresh; }

signals:
    void messageShown(const QString &text);

private:
    QString pick(const QString &english, const QString &chinese) const;
    void rebuildBody();
    void showMessage(const QString &text, int ms);

    AppState &m_appState;
    DesktopUiLanguage m_language;
    bool m_loading = true;
    std::optional<QString> m_error;
    QList<MediaItem> m_items;
    QSet<QString> m_busy;
    QToolButton *m_refresh;
    DesktopCardGrid *m_grid = nullptr;
    QString m_message;
};

} // namespace tavimo
