/*
 * Shows one season's episodes as a scrolling column of cards under an app bar. The page owns its
 * controller as a QObject child, and the controller holds the state: its changed signal leads to
 * rebuild, which drops the body and makes a new one from the loading flag, the error and the
 * episode list. The constructor connects that signal, builds a first body and then starts the
 * load, in that order. Tapping a card goes back through the controller, which opens the episode.
 */
#include "app/pages/detail/season_episodes_page.h"

#include "app/pages/detail/detail_formatters.h"
#include "app/pages/detail/detail_page_bodies.h"
#include "app/pages/detail/detail_widgets.h"
#include "core/guarded_task.h"
#include "server_api/services/ticks.h"
#include "state/app_state.h"
#include "ui/components/app_bar.h"
#include "ui/components/app_bar_button.h"
#include "ui/components/glass_app_bar.h"
#include "ui/theme_scope.h"

#include <QLabel>
#include <QMouseEvent>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace tavimo {

namespace view = detail_view;

namespace {

// A card that opens its episode on a click anywhere inside it.
class EpisodeCard : public QFrame
{
public:
    explicit EpisodeCard(std::function<void()> onTap) : m_onTap(std::move(onTap))
    {
        setObjectName(u"episodeCard"_qs);
        setCursor(Qt::PointingHandCursor);
    }

protected:
    // The release must come from the left button and still lie inside the card, so pressing and
    // then dragging off cancels the tap. The test of m_onTap matters because calling an empty
    // std::function throws.
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && m_onTap)
            m_onTap();
    }

private:
    std::function<void()> m_onTap;
};

} // namespace

SeasonEpisodesPage::SeasonEpisodesPage(SeasonEpisodesArgs args, AppState &appState, DetailPageServices services,
                                       QWidget *parent)
    : QWidget(parent)
{
    setObjectName(u"seasonEpisodesPage"_qs);
    m_controller = new SeasonEpisodesController(std::move(args), appState, std::move(services), this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_appBar = new AppBar(m_controller->title());
    m_appBar->setLeading(appBarBackButton(this, u"返回"_qs, u"seasonEpisodesBack"_qs));
    // isTv is read back from the controller because args was moved into it above. On a TV the blur
    // stays off whatever the setting says.
    const bool blur = !m_controller->args().isTv && appState.settings().enableBlurEffects;
    layout->addWidget(new GlassAppBar(m_appBar, blur, 18));
    connect(m_controller, &SeasonEpisodesController::changed, this, &SeasonEpisodesPage::rebuild);
    rebuild();
    startGuarded(m_controller->load());
}

void SeasonEpisodesPage::rebuild()
{
    m_appBar->setTitle(m_controller->title());
    // The old body is hidden at once, so it takes no room beside the new one, but it is deleted
    // later from the event loop, since one of its widgets may still be handling the event that led
    // here.
    if (m_body) {
        m_body->hide();
        m_body->deleteLater();
    }
    // pendingBody covers loading and failure. A null result means there is neither, and the
    // episode list is looked at after that.
    m_body = detail_view::pendingBody(this, m_controller->loading(), m_controller->error(), false);
    if (!m_body)
        m_body = m_controller->episodes().isEmpty() ? detail_view::centredBody(this, new QLabel(u"暂无剧集"_qs))
                                                    : buildEpisodeList();
    static_cast<QVBoxLayout *>(layout())->addWidget(m_body, 1);
}

QWidget *SeasonEpisodesPage::buildEpisodeList()
{
    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet(u"QScrollArea { background: transparent; }"_qs);
    auto *list = new QWidget;
    list->setStyleSheet(u"background: transparent;"_qs);
    auto *l = new QVBoxLayout(list);
    l->setContentsMargins(16, 16, 16, 16);
    l->setSpacing(12);
    const QList<MediaItem> &episodes = m_controller->episodes();
    for (int i = 0; i < episodes.size(); ++i)
        l->addWidget(episodeCard(episodes[i], i));
    // The stretch takes up the spare height, so a short season keeps its cards together at the
    // top.
    l->addStretch(1);
    // The layout has to be on the widget before setWidget, which also hands the widget's ownership
    // to the scroll area.
    scroll->setWidget(list);
    return scroll;
}

namespace {

// The colour is written with its alpha, so a translucent theme colour stays translucent, and the
// transparent background lets the card's fill and hover colour show through.
QLabel *themedText(const QString &content, double pointSize, QFont::Weight weight, const QColor &colour)
{
    auto *label = new QLabel(content);
    QFont font = label->font();
    font.setPointSizeF(pointSize);
    font.setWeight(weight);
    label->setFont(font);
    label->setWordWrap(true);
    label->setStyleSheet(u"color: %1; background: transparent;"_qs.arg(colour.name(QColor::HexArgb)));
    return label;
}

} // namespace

QWidget *SeasonEpisodesPage::episodeCard(const MediaItem &episode, int position)
{
    // Either theme colour may be invalid. The text colour then comes from the palette, and the
    // variant falls back to the text colour settled just before it.
    const ColorScheme &scheme = ThemeScope::of(this).scheme;
    const QColor onSurface = scheme.onSurface.isValid() ? scheme.onSurface : palette().color(QPalette::WindowText);
    const QColor variant = scheme.onSurfaceVariant.isValid() ? scheme.onSurfaceVariant : onSurface;
    // The episode is captured by value: the card outlives this call, while the reference points
    // into the controller's list.
    auto *card = new EpisodeCard([this, episode] { startGuarded(m_controller->openEpisode(episode)); });
    QColor fill = onSurface;
    fill.setAlphaF(0.05f);
    QColor border = onSurface;
    border.setAlphaF(0.12f);
    QColor hover = onSurface;
    hover.setAlphaF(0.09f);
    card->setStyleSheet(u"#episodeCard { background: %1; border: 1px solid %2; border-radius: 16px; }"
                        u" #episodeCard:hover { background: %3; }"_qs.arg(fill.name(QColor::HexArgb),
                                                                         border.name(QColor::HexArgb),
                                                                         hover.name(QColor::HexArgb)));
    auto *col = new QVBoxLayout(card);
    col->setContentsMargins(12, 12, 12, 12);
    col->setSpacing(0);
    auto *row = new QHBoxLayout;
    row->setSpacing(12);
    const std::optional<ServerAccess> access = m_controller->access();
    // An episode without a picture borrows the season's. A synthetic season carries the series id,
    // so there the series picture is asked for. Without server access the address is empty.
    const QString url = access ? access->adapter->imageUrl(access->session,
                                                           episode.hasImage ? episode.id : m_controller->args().season.id,
                                                           700, u"Primary"_qs)
                               : QString();
    auto *thumb = new DetailPicture(url, 16.0 / 9.0, 12);
    thumb->setFixedSize(170, 96);
    row->addWidget(thumb, 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(0);
    QLabel *label = themedText(detail_format::seasonEpisodeLabel(episode, position), 13, QFont::Bold, onSurface);
    label->setObjectName(u"episodeLabel"_qs);
    // Leaves room for two lines and a little slack: a line spacing of 20 gives 44 pixels, and
    // longer labels are cut off.
    label->setMaximumHeight(label->fontMetrics().lineSpacing() * 2 + 4);
    texts->addWidget(label);
    if (episode.runTimeTicks) {
        texts->addSpacing(6);
        texts->addWidget(themedText(detail_format::fmt(ticksToDuration(*episode.runTimeTicks)), 9, QFont::DemiBold, variant));
    }
    texts->addStretch(1);
    row->addLayout(texts, 1);
    col->addLayout(row);
    if (!episode.overview.isEmpty()) {
        col->addSpacing(10);
        QLabel *overview = themedText(episode.overview, 10, QFont::Normal, onSurface);
        overview->setMaximumHeight(overview->fontMetrics().lineSpacing() * 4 + 4);
        overview->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        col->addWidget(overview);
    }
    return card;
}

} // namespace tavimo
