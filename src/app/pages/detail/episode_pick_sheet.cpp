/*
 * Lets the user pick an episode from a sheet that opens before the list has loaded. pick() creates
 * the sheet in its progress state, starts fill() beside it and waits for the dialog's answer,
 * while fill() awaits the episodes and switches the sheet to rows, an empty notice or a failure
 * text. Each switch replaces m_content through clearContent() and sets m_stage to match. A tapped
 * row goes through choose(), which emits chosen and then accepts. The height is stored as a share
 * of the host window, and place() turns it into geometry on show and on every drag step.
 */
#include "app/pages/detail/episode_pick_sheet.h"

#include "app/pages/detail/detail_page_services.h"
#include "core/guarded_task.h"
#include "core/user_failure_text.h"
#include "ui/components/exec_dialog_answer.h"
#include "ui/components/material_icons.h"
#include "ui/components/style_colors.h"
#include "ui/components/theme_follower.h"
#include "ui/theme_scope.h"

#include <QFrame>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <memory>

namespace tavimo {

namespace {

// Height in pixels of the strip at the top where a left press starts a drag.
constexpr int handleArea = 22;

// The rows and their dividers, in the text colour of the theme the list stands in.
void followRowStyle(QWidget *list)
{
    followTheme(list, [list] {
        // Read inside the callback so that each run takes the scheme of that moment. HexArgb below
        // keeps the alpha of the tints, which the default name() format would drop.
        const QColor text = ThemeScope::of(list).scheme.onSurface;
        list->setStyleSheet(u"QPushButton#pickRow { text-align: left; padding: 12px 16px; border: none;"
                            u" background: transparent; color: %1; } QPushButton#pickRow:hover { background: %2; }"
                            u" #episodeSheetDivider { background: %3; }"_qs.arg(
                                text.name(QColor::HexArgb), withOpacity(text, 0.08).name(QColor::HexArgb),
                                withOpacity(text, 0.12).name(QColor::HexArgb)));
    });
}

QLabel *titleRow(const QString &text, QWidget *parent)
{
    auto *title = new QLabel(text, parent);
    title->setObjectName(u"episodeSheetTitle"_qs);
    QFont font = title->font();
    font.setBold(true);
    font.setPointSizeF(font.pointSizeF() + 2);
    title->setFont(font);
    title->setContentsMargins(16, 8, 16, 8);
    return title;
}

QLabel *notice(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(u"episodeSheetNotice"_qs);
    label->setWordWrap(true);
    label->setContentsMargins(16, 16, 16, 16);
    return label;
}

// Both parameters are taken by value because they must outlive the suspension at co_await.
QCoro::Task<> fill(QPointer<EpisodePickSheet> sheet, QCoro::Task<QList<MediaItem>> loading)
{
    QList<MediaItem> episodes;
    std::optional<QString> failure;
    try {
        episodes = co_await std::move(loading);
    } catch (...) {
        // Kept as an optional, so even an empty message counts as a failure, and handled after the
        // try so that both outcomes pass the same check on the sheet.
        failure = shownFailureMessage(std::current_exception(), FailureLanguage::zh, u"detail");
    }
    // Closing the sheet during the load deletes it, which leaves the pointer null; the result is
    // then dropped.
    if (!sheet)
        co_return;
    if (failure)
        sheet->showFailure(*failure);
    else
        sheet->showEpisodes(episodes);
}

} // namespace

EpisodePickSheet::EpisodePickSheet(QWidget *parent, double startShare, QString seasonLabel, Label label,
                                   std::optional<QString> currentEpisodeId)
    : BottomSheet(parent), m_seasonLabel(std::move(seasonLabel)), m_label(std::move(label)),
      m_currentId(std::move(currentEpisodeId)), m_share(std::clamp(startShare, minimumShare, maximumShare))
{
    setObjectName(u"episodePickSheet"_qs);
    // Creates the first m_content, so it must come before the layout is used. The cast relies on
    // clearContent() installing a QVBoxLayout.
    clearContent();
    auto *column = static_cast<QVBoxLayout *>(m_content->layout());
    column->addWidget(titleRow(u"选集"_qs, m_content));
    column->addSpacing(24);
    auto *progress = new QProgressBar(m_content);
    progress->setObjectName(u"episodeSheetProgress"_qs);
    // An empty range makes the bar a busy indicator, as the load reports no progress.
    progress->setRange(0, 0);
    progress->setTextVisible(false);
    progress->setFixedSize(160, 4);
    column->addWidget(progress, 0, Qt::AlignHCenter);
    column->addStretch(1);
}

QCoro::Task<std::optional<MediaItem>> EpisodePickSheet::pick(QWidget *parent, double startShare, QString seasonLabel,
                                                             QCoro::Task<QList<MediaItem>> loading, Label label,
                                                             std::optional<QString> currentEpisodeId)
{
    QPointer<EpisodePickSheet> sheet =
        new EpisodePickSheet(parent, startShare, std::move(seasonLabel), std::move(label), std::move(currentEpisodeId));
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    const DialogAnswer<MediaItem> picked;
    // Connected before the load starts and the dialog opens, so no choice can come too early to be
    // recorded.
    connect(sheet, &EpisodePickSheet::chosen, sheet, [picked](const MediaItem &episode) { picked.give(episode); });
    // Not awaited: waiting here would keep the sheet from opening until the episodes were in.
    startGuarded(fill(sheet, std::move(loading)));
    QCoro::Task<std::optional<MediaItem>> waiting = execDialogAnswer(sheet, picked);
    co_return co_await std::move(waiting);
}

// Swaps in an empty content widget. The old one is hidden at once but deleted later from the event
// loop, so pointers into it must not be kept. Callers that run on an open sheet show the new
// content once it is filled.
void EpisodePickSheet::clearContent()
{
    if (m_content) {
        m_content->hide();
        m_content->deleteLater();
    }
    m_content = new QWidget(this);
    followThemeColor(m_content, {QPalette::WindowText, QPalette::ButtonText},
                     [](const QWidget *w) { return ThemeScope::of(w).scheme.onSurface; });
    auto *column = new QVBoxLayout(m_content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    body()->addWidget(m_content, 1);
}

void EpisodePickSheet::showFailure(const QString &error)
{
    m_stage = Stage::failed;
    clearContent();
    auto *column = static_cast<QVBoxLayout *>(m_content->layout());
    column->addWidget(titleRow(u"选集"_qs, m_content));
    column->addWidget(notice(u"加载失败："_qs + error, m_content));
    column->addStretch(1);
    m_content->show();
}

void EpisodePickSheet::showEpisodes(const QList<MediaItem> &episodes)
{
    // Rows hold only their index, so this list must stay the one they were built from.
    m_episodes = episodes;
    clearContent();
    auto *column = static_cast<QVBoxLayout *>(m_content->layout());
    if (episodes.isEmpty()) {
        m_stage = Stage::empty;
        column->addWidget(titleRow(u"选集"_qs, m_content));
        column->addWidget(notice(u"暂无剧集"_qs, m_content));
        column->addStretch(1);
        m_content->show();
        return;
    }
    m_stage = Stage::listed;
    column->addWidget(titleRow(u"选集（"_qs + m_seasonLabel + u"）", m_content));
    auto *scroll = new QScrollArea(m_content);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    // Has no parent yet; the scroll area takes ownership in setWidget.
    auto *list = new QWidget;
    auto *rows = new QVBoxLayout(list);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    for (int i = 0; i < episodes.size(); ++i) {
        if (i > 0) {
            auto *divider = new QWidget(list);
            divider->setObjectName(u"episodeSheetDivider"_qs);
            divider->setAttribute(Qt::WA_StyledBackground);
            divider->setFixedHeight(1);
            rows->addWidget(divider);
        }
        // Without a current id no row is marked.
        const bool current = m_currentId && episodes[i].id == *m_currentId;
        auto *row = new QPushButton(m_label(episodes[i], i), list);
        MaterialIcons::set(row, current ? u"radio_button_checked" : u"play_circle_outline", MaterialIcons::medium);
        row->setObjectName(u"pickRow"_qs);
        row->setFlat(true);
        row->setCursor(Qt::PointingHandCursor);
        connect(row, &QPushButton::clicked, this, [this, i] { choose(i); });
        rows->addWidget(row);
    }
    // Keeps a short list at the top instead of spreading its rows over the height.
    rows->addStretch(1);
    followRowStyle(list);
    scroll->setWidget(list);
    // setWidget fills the list with the window colour; the rows lie on the sheet itself.
    list->setAutoFillBackground(false);
    column->addWidget(scroll, 1);
    m_content->show();
}

// Ignores positions outside the list, so with 12 episodes 0 to 11 are accepted. The stage check
// matters too, because showFailure() leaves m_episodes filled. The signal comes before accept() so
// that the answer is stored before the dialog ends.
void EpisodePickSheet::choose(int position)
{
    if (m_stage != Stage::listed || position < 0 || position >= m_episodes.size())
        return;
    emit chosen(m_episodes.at(position));
    accept();
}

// Null for a sheet without a parent; sizeHint() then falls back to the base size and place() does
// nothing.
QWidget *EpisodePickSheet::host() const { return parentWidget() ? parentWidget()->window() : nullptr; }

QSize EpisodePickSheet::sizeHint() const
{
    const QWidget *window = host();
    const QSize base = BottomSheet::sizeHint();
    return window ? QSize(base.width(), int(window->height() * m_share)) : base;
}

void EpisodePickSheet::setShare(double share)
{
    m_share = std::clamp(share, minimumShare, maximumShare);
    place();
}

// Centres the sheet along the window's bottom edge, in global coordinates. In a window 800 high, a
// share of 0.75 gives a height of 600 and a top 200 below the window's top.
void EpisodePickSheet::place()
{
    QWidget *window = host();
    if (!window)
        return;
    // Does not fill the window on its own: the height is the share, whatever the content.
    const int w = std::min(window->width(), maxWidth);
    const int h = std::max(1, int(window->height() * m_share));
    setGeometry(QRect(window->mapToGlobal(QPoint((window->width() - w) / 2, window->height() - h)), QSize(w, h)));
}

void EpisodePickSheet::showEvent(QShowEvent *event)
{
    BottomSheet::showEvent(event);
    // Runs after the base handler so that this geometry is the last one set.
    place();
}

void EpisodePickSheet::mousePressEvent(QMouseEvent *event)
{
    m_dragging = event->button() == Qt::LeftButton && event->position().y() < handleArea;
    BottomSheet::mousePressEvent(event);
}

void EpisodePickSheet::mouseMoveEvent(QMouseEvent *event)
{
    if (QWidget *window = host(); m_dragging && window && window->height() > 0) {
        // Measured in global coordinates because the sheet's own top moves during the drag. With
        // the window's bottom at 1000 and a height of 800, a cursor at 500 gives 0.625, while 900
        // gives 0.125, which setShare() raises to 0.4.
        const double bottom = window->mapToGlobal(QPoint(0, window->height())).y();
        setShare((bottom - event->globalPosition().y()) / window->height());
        return;
    }
    BottomSheet::mouseMoveEvent(event);
}

void EpisodePickSheet::mouseReleaseEvent(QMouseEvent *event)
{
    // Releasing any button ends the drag.
    m_dragging = false;
    BottomSheet::mouseReleaseEvent(event);
}

} // namespace tavimo
