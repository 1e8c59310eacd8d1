/*
 * Keeps its own copy of the continue-watching list and draws it as cards, or a progress bar, an
 * error with a retry button or an empty note in their place. The fetch and the watched toggle are
 * coroutines that change the page's state and then call rebuildBody, which works out the whole
 * body from m_loading, m_error, m_items and m_busy. The page may be destroyed while either one
 * waits, so both hold a QPointer to it and touch members after resuming only if it still stands.
 */
#include "app/desktop_ui/pages/desktop_continue_watching_page.h"

#include "app/desktop_ui/pages/desktop_library_controller.h"
#include "app/desktop_ui/pages/desktop_palette_text.h"
#include "app/desktop_ui/models/desktop_failure_text.h"
#include "core/guarded_task.h"
#include "state/app_state.h"
#include "ui/components/kit_button.h"
#include "ui/components/snack_bar.h"

#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace tavimo {

DesktopContinueWatchingPage::DesktopContinueWatchingPage(AppState &appState, DesktopUiLanguage language,
                                                         std::function<void(const MediaItem &)> openItem,
                                                         QWidget *parent)
    : DesktopGridPageFrame(DesktopUiLanguageX::pick(language, u"Continue Watching"_qs, u"继续观看"_qs),
                           std::move(openItem), parent),
      m_appState(appState), m_language(language)
{
    setObjectName(u"desktopContinueWatchingPage"_qs);
    // Must come before the first rebuildBody, which uses m_refresh without a null check.
    m_refresh = addRefreshButton(pick(u"Refresh"_qs, u"刷新"_qs));
    connect(m_refresh, &QToolButton::clicked, this, [this] { startGuarded(load()); });
    // m_loading starts out true, so this first body is the progress bar with the refresh button
    // disabled.
    rebuildBody();
    startGuarded(load());
}

QString DesktopContinueWatchingPage::pick(const QString &english, const QString &chinese) const
{
    return DesktopUiLanguageX::pick(m_language, english, chinese);
}

QString DesktopContinueWatchingPage::itemSubtitle(const MediaItem &item)
{
    return DesktopLibraryController::continueSubtitle(item);
}

QCoro::Task<> DesktopContinueWatchingPage::load()
{
    QPointer<DesktopContinueWatchingPage> self(this);
    m_loading = true;
    // Only the error is cleared, the old items stay. A refresh therefore keeps the grid on show
    // while it waits, and a retry after a failed refresh brings the old cards back at once.
    m_error.reset();
    rebuildBody();
    try {
        QList<MediaItem> items = co_await m_appState.content().loadContinueWatching(true, true);
        if (!self)
            co_return;
        m_items = std::move(items);
    } catch (...) {
        // m_items is left as it was; the error hides the cards until the next load clears it.
        if (self)
            m_error = desktopFailureText(std::current_exception(), m_language);
    }
    if (!self)
        co_return;
    m_loading = false;
    rebuildBody();
}

QCoro::Task<> DesktopContinueWatchingPage::togglePlayed(ServerAccess access, MediaItem item)
{
    // A second toggle of an id still in progress does nothing; toggles of different ids may run
    // side by side.
    if (m_busy.contains(item.id))
        co_return;
    QPointer<DesktopContinueWatchingPage> self(this);
    const bool played = !item.played;
    // Marked busy before the rebuild, so that the item's new card comes without a watched action
    // until the call has ended.
    m_busy.insert(item.id);
    rebuildBody();
    std::optional<QString> failure;
    try {
        QCoro::Task<> marking =
            DesktopLibraryController::markPlayedAndRefresh(m_appState, access, item, played, /*listFailureCounts=*/true);
        co_await std::move(marking);
        if (self) {
            // The list is taken over again from the content state rather than patched here, so an
            // item that has left it there loses its card too.
            m_items = m_appState.content().continueWatching();
            showMessage(played ? pick(u"Marked as watched"_qs, u"已标记为已播放"_qs)
                               : pick(u"Marked as unwatched"_qs, u"已标记为未播放"_qs),
                        playedMessageMs);
        }
    } catch (...) {
        // The text is made inside the handler because std::current_exception is null once the
        // handler has been left.
        if (self)
            failure = desktopFailureText(std::current_exception(), m_language);
    }
    if (!self)
        co_return;
    if (failure)
        showMessage(pick(u"Failed to update: "_qs, u"标记失败："_qs) + *failure, SnackBar::durationMs);
    // Reached after success and failure alike; without it the card would never get its watched
    // action back.
    m_busy.remove(item.id);
    rebuildBody();
}

void DesktopContinueWatchingPage::showMessage(const QString &text, int ms)
{
    // The signal goes out even when the page is hidden; only the snack bar needs a visible page.
    emit messageShown(text);
    if (!isVisible())
        return;
    QWidget *bar = SnackBar::show(this, text);
    // Cuts the bar short for brief messages: 1200 ms for a watched change. A failure passes
    // SnackBar::durationMs itself and leaves the bar to its own time. With the bar as context, the
    // timer is dropped if the bar goes first.
    if (bar && ms < SnackBar::durationMs)
        QTimer::singleShot(ms, bar, &QWidget::deleteLater);
}

void DesktopContinueWatchingPage::rebuildBody()
{
    m_refresh->setEnabled(!m_loading);
    const std::optional<ServerAccess> access = resolveServerAccess(m_appState);
    QPointer<DesktopContinueWatchingPage> self(this);
    m_message.clear();
    // Items without an error win over m_loading, so the progress bar below appears only while
    // there is nothing to show yet.
    if (!m_error && !m_items.isEmpty()) {
        // An existing grid is given new cards instead of being replaced, as setBody would delete
        // it.
        if (!m_grid) {
            m_grid = new DesktopCardGrid(gridLayout);
            setBody(m_grid);
        }
        // The card builder holds its own copy, so an index stays valid for it even after m_items
        // has changed.
        const QList<MediaItem> items = m_items;
        m_grid->setCards(int(items.size()), [self, items, access](int i) {
            const MediaItem &item = items.at(i);
            DesktopMediaCardInputs c = itemCard(self.data(), item, access);
            // togglePlayed needs the access by value, so without an active server the card gets no
            // watched action.
            if (access && self && !self->isBusy(item.id))
                c.onTogglePlayed = [self, access, item] {
                    if (self)
                        startGuarded(self->togglePlayed(*access, item));
                };
            c.width = 228;
            c.aspectRatio = 16.0 / 9.0;
            c.showProgress = true;
            c.showTitle = true;
            c.showBadge = false;
            c.title = DesktopLibraryController::continueTitle(item);
            c.subtitle = itemSubtitle(item);
            c.subtitleMaxLines = 2;
            return c;
        });
        return;
    }
    // setBody below schedules the grid for deletion, so the pointer is dropped first and the next
    // list builds a new grid.
    m_grid = nullptr;
    auto *box = new QWidget;
    auto *column = new QVBoxLayout(box);
    column->addStretch(1);
    if (m_loading && m_items.isEmpty()) {
        auto *bar = new QProgressBar;
        // An empty range makes the bar a busy indicator without a percentage.
        bar->setRange(0, 0);
        bar->setTextVisible(false);
        bar->setFixedSize(160, 4);
        column->addWidget(bar, 0, Qt::AlignCenter);
    } else if (m_error && !m_error->trimmed().isEmpty()) {
        m_message = *m_error;
        column->addWidget(new DesktopPaletteText(m_message, 14, DesktopPaletteText::Role::primary, false,
                                                 Qt::AlignCenter, 4));
        column->addSpacing(12);
        auto *retry = new KitButton(pick(u"Retry"_qs, u"重试"_qs));
        retry->setObjectName(u"desktopPageRetry"_qs);
        connect(retry, &QPushButton::clicked, this, [this] { startGuarded(load()); });
        column->addWidget(retry, 0, Qt::AlignCenter);
    } else {
        m_message = pick(u"No items"_qs, u"暂无继续观看"_qs);
        column->addWidget(new DesktopPaletteText(m_message, 14, DesktopPaletteText::Role::muted, false, Qt::AlignCenter));
    }
    column->addStretch(1);
    setBody(box);
}

} // namespace tavimo
