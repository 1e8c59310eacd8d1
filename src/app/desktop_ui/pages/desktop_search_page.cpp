/*
 * Shows search results as a header, a line about failed servers and a body that is a hint, a
 * spinner, an error or a list of group cards. The constructor builds the header once; rebuild
 * writes its texts and makes a fresh body from the controller's state. The first showEvent starts
 * the search, and from then on the controller's changed signal leads to scheduleRebuild. Building
 * cards asks the controller for series metadata, which can bring further changed signals as
 * episode counts arrive. m_shownHits records the hits in display order, so a click on a row
 * reaches openRow as two indices.
 */
#include "app/desktop_ui/pages/desktop_search_page.h"

#include "app/desktop_ui/pages/desktop_palette_text.h"
#include "app/desktop_ui/panels/desktop_media_card.h"
#include "app/desktop_ui/panels/hover_effect_wrapper.h"
#include "core/guarded_task.h"
#include "state/app_state.h"
#include "ui/components/cover_picture.h"
#include "ui/desktop_theme_extension.h"

#include <QActionGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QProgressBar>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace tavimo {

namespace {

// Has to agree with the isSeries rule of the controller, because sortedHits starts metadata
// fetches by that rule and the cards read the results by this one.
bool isSeriesType(const QString &type) { return type.trimmed().toLower() == u"series"; }

// One server's copy of a work: its icon tile, its name and the episode and bitrate details.
class HitRow : public HoverEffectWrapper
{
public:
    HitRow(const ServerProfile &server, QString details, std::function<void()> onTap)
        : HoverEffectWrapper(8, std::move(onTap)), m_name(server.name), m_details(std::move(details)), m_icon(this)
    {
        setFixedHeight(40);
        setCursor(Qt::PointingHandCursor);
        const QString url = server.iconUrl.value_or(QString()).trimmed();
        if (!url.isEmpty())
            m_icon.setUrl(url);
    }

protected:
    void paintContent(QPainter &p, const QRectF &box) override
    {
        const DesktopThemeExtension &palette = DesktopThemeExtension::of(this);
        const QRectF tile(box.left() + 8, box.center().y() - 12, 24, 24);
        QPainterPath clip;
        clip.addRoundedRect(tile, 6, 6);
        // save and restore keep the rounded clip from cutting off the name and details drawn
        // later.
        p.save();
        p.setClipPath(clip);
        p.fillRect(tile, desktopAlpha(palette.accent, 0.18));
        // Until the image has loaded, the tile shows the upper-case initial of the server's name,
        // or a question mark if the name is blank.
        if (m_icon.state() == CoverPicture::State::Loaded && !m_icon.image().isNull()) {
            p.drawImage(tile, m_icon.image());
        } else {
            QFont f = font();
            f.setPixelSize(13);
            f.setBold(true);
            p.setFont(f);
            p.setPen(palette.accent);
            const QString name = m_name.trimmed();
            p.drawText(tile, Qt::AlignCenter, name.isEmpty() ? u"?"_qs : name.left(1).toUpper());
        }
        p.restore();
        QFont nf = font();
        nf.setPixelSize(13);
        nf.setBold(true);
        QFont df = font();
        df.setPixelSize(12);
        const QFontMetricsF dm(df);
        // The details take at most 55% of the row and the name gets the rest: in a 400 px box
        // starting at 0 they are capped at 220 and start at x = 170, which leaves the name 118 px
        // from x = 42. Both are elided to fit.
        const double detailsWidth = std::min(dm.horizontalAdvance(m_details) + 2, box.width() * 0.55);
        const QRectF detailsRect(box.right() - 10 - detailsWidth, box.top(), detailsWidth, box.height());
        const QRectF nameRect(tile.right() + 10, box.top(), detailsRect.left() - tile.right() - 20, box.height());
        p.setFont(nf);
        p.setPen(palette.textPrimary);
        p.drawText(nameRect, Qt::AlignLeft | Qt::AlignVCenter,
                   QFontMetricsF(nf).elidedText(m_name, Qt::ElideRight, nameRect.width()));
        p.setFont(df);
        p.setPen(palette.textMuted);
        p.drawText(detailsRect, Qt::AlignRight | Qt::AlignVCenter,
                   dm.elidedText(m_details, Qt::ElideRight, detailsRect.width()));
    }

private:
    QString m_name;
    QString m_details;
    CoverPicture m_icon;
};

// The 92 x 130 stand-in of a work without any picture.
class PosterPlaceholder : public QWidget
{
public:
    // Uses the same width formula as the poster card in buildGroupCard, so the texts beside it
    // line up with or without a picture.
    PosterPlaceholder() { setFixedSize(92 + 2 * DesktopMediaCard::inset, 130 + 2 * DesktopMediaCard::inset); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const DesktopThemeExtension &palette = DesktopThemeExtension::of(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF box(DesktopMediaCard::inset, DesktopMediaCard::inset, 92, 130);
        p.setPen(Qt::NoPen);
        p.setBrush(palette.surfaceRaised);
        p.drawRoundedRect(box, 10, 10);
        // An image sign: a frame with a hill and a sun.
        const QRectF icon(box.center().x() - 14, box.center().y() - 11, 28, 22);
        p.setPen(QPen(palette.textMuted, 1.6));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(icon, 3, 3);
        QPainterPath hill;
        hill.moveTo(icon.left() + 3, icon.bottom() - 3);
        hill.lineTo(icon.left() + 11, icon.top() + 10);
        hill.lineTo(icon.left() + 17, icon.bottom() - 6);
        hill.lineTo(icon.left() + 20, icon.top() + 13);
        hill.lineTo(icon.right() - 3, icon.bottom() - 3);
        p.drawPath(hill);
        p.drawEllipse(QPointF(icon.right() - 7, icon.top() + 6), 2.5, 2.5);
    }
};

// A rounded translucent panel behind a group card.
class GroupPanel : public QWidget
{
protected:
    void paintEvent(QPaintEvent *) override
    {
        const DesktopThemeExtension &palette = DesktopThemeExtension::of(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(desktopAlpha(palette.border, 0.5), 1));
        p.setBrush(desktopAlpha(palette.surface, 0.55));
        // Half a pixel inwards puts the 1 px outline on whole pixels; on the bare rectangle half
        // of it would fall outside the widget.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    }
};

// Paints at 40 x 40 for icons shown at 16 or 18 px, so pen widths in the callbacks are in the
// larger scale. The callback gets a 32 px square with 4 px spare on each side for strokes that
// reach past it.
QIcon paintedIcon(const std::function<void(QPainter &, const QRectF &)> &paint)
{
    QPixmap pm(40, 40);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    paint(p, QRectF(4, 4, 32, 32));
    return QIcon(pm);
}

// Three nodes around a centre: in a 32 px square d is 11.52, so one node sits that far above, and
// two sit 8.06 below and 11.52 to either side. The centre comes last so that, when filled, it
// covers the line ends.
void paintHub(QPainter &p, const QRectF &r, const QColor &c, bool filled)
{
    p.setPen(QPen(c, 2.4));
    p.setBrush(filled ? QBrush(c) : QBrush(Qt::NoBrush));
    const QPointF centre = r.center();
    const double d = r.width() * 0.36;
    const QPointF ends[] = {{centre.x(), centre.y() - d}, {centre.x() - d, centre.y() + d * 0.7},
                            {centre.x() + d, centre.y() + d * 0.7}};
    for (const QPointF &e : ends) {
        p.drawLine(centre, e);
        p.drawEllipse(e, 3.5, 3.5);
    }
    p.drawEllipse(centre, 5, 5);
}

void paintSliders(QPainter &p, const QRectF &r, const QColor &c)
{
    p.setPen(QPen(c, 2.4, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(c);
    const double ys[] = {0.28, 0.5, 0.72};
    const double knobs[] = {0.65, 0.35, 0.55};
    for (int i = 0; i < 3; ++i) {
        const double y = r.top() + r.height() * ys[i];
        p.drawLine(QPointF(r.left() + 4, y), QPointF(r.right() - 4, y));
        p.drawEllipse(QPointF(r.left() + r.width() * knobs[i], y), 3.5, 3.5);
    }
}

QString toolStyle(const QColor &border, const QColor &fill, const QColor &text)
{
    // HexArgb keeps the alpha channel, which the callers need for their faint borders and fills;
    // the plain colour name would drop it.
    return QStringLiteral("QToolButton { border: 1px solid %1; background: %2; color: %3; border-radius: 10px;"
                          " padding: 5px 10px; }")
        .arg(border.name(QColor::HexArgb), fill.name(QColor::HexArgb), text.name(QColor::HexArgb));
}

} // namespace

// Lays out the parts that live as long as the page and leaves their texts empty, because language
// and state are applied by rebuild. The controller is a child of the page and goes with it. The
// search itself waits for showEvent.
DesktopSearchPage::DesktopSearchPage(AppState &appState, QString query, OpenDetail onOpenDetail,
                                     DesktopUiLanguage language, QWidget *parent)
    : QWidget(parent), m_appState(appState), m_query(query.trimmed()), m_onOpenDetail(std::move(onOpenDetail)),
      m_language(language), m_controller(new DesktopSearchController(appState, language, this))
{
    setObjectName(u"desktopSearchPage"_qs);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(24, 16, 24, 16);
    outer->setSpacing(10);
    auto *header = new QHBoxLayout;
    header->setSpacing(10);
    m_title = new DesktopPaletteText(QString(), 20, DesktopPaletteText::Role::primary, true);
    // Ignored lets the title shrink below its full text width, so a long query is elided instead
    // of pushing out the buttons.
    m_title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    header->addWidget(m_title, 1);
    m_count = new DesktopPaletteText(QString(), 13, DesktopPaletteText::Role::muted);
    header->addWidget(m_count);
    m_aggregate = new QToolButton;
    m_aggregate->setObjectName(u"desktopAggregateToggle"_qs);
    m_aggregate->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_aggregate->setCursor(Qt::PointingHandCursor);
    m_aggregate->setIconSize(QSize(18, 18));
    connect(m_aggregate, &QToolButton::clicked, m_controller, &DesktopSearchController::toggleAggregateSearch);
    header->addWidget(m_aggregate);
    m_sort = new QToolButton;
    m_sort->setObjectName(u"desktopSearchSort"_qs);
    m_sort->setIconSize(QSize(18, 18));
    m_sort->setPopupMode(QToolButton::InstantPopup);
    auto *menu = new QMenu(m_sort);
    auto *group = new QActionGroup(menu);
    // Labelled by each build, in the language of the moment.
    for (const DesktopSearchController::SortMode mode :
         {DesktopSearchController::SortMode::episodeCountDesc, DesktopSearchController::SortMode::bitrateDesc}) {
        QAction *action = menu->addAction(QString());
        action->setCheckable(true);
        action->setActionGroup(group);
        // rebuild recognises an action by this value, since its text changes with the language.
        action->setData(int(mode));
        connect(action, &QAction::triggered, this, [this, mode] { m_controller->setSortMode(mode); });
    }
    m_sort->setMenu(menu);
    header->addWidget(m_sort);
    outer->addLayout(header);

    // One host for icon and text, so both hide together and a single tooltip serves the whole
    // line.
    m_failureLine = new QWidget;
    auto *failureRow = new QHBoxLayout(m_failureLine);
    failureRow->setContentsMargins(0, 0, 0, 0);
    failureRow->setSpacing(6);
    auto *warn = new QLabel;
    warn->setPixmap(paintedIcon([](QPainter &p, const QRectF &r) {
                        const QColor amber = QColor::fromRgba(0xFFFFC36D);
                        QPainterPath tri;
                        tri.moveTo(r.center().x(), r.top() + 2);
                        tri.lineTo(r.right() - 1, r.bottom() - 2);
                        tri.lineTo(r.left() + 1, r.bottom() - 2);
                        tri.closeSubpath();
                        p.setPen(Qt::NoPen);
                        p.setBrush(amber);
                        p.drawPath(tri);
                        p.setPen(QPen(Qt::black, 3, Qt::SolidLine, Qt::RoundCap));
                        p.drawLine(QPointF(r.center().x(), r.top() + 12), QPointF(r.center().x(), r.top() + 21));
                        p.drawPoint(QPointF(r.center().x(), r.top() + 26));
                    }).pixmap(16, 16));
    failureRow->addWidget(warn);
    m_failure = new DesktopPaletteText(QString(), 12, DesktopPaletteText::Role::muted);
    // DesktopPaletteText lets the mouse through by default. Here it takes the events itself, and
    // Qt passes a tooltip request it has no text for on to m_failureLine.
    m_failure->setAttribute(Qt::WA_TransparentForMouseEvents, false);
    failureRow->addWidget(m_failure, 1);
    outer->addWidget(m_failureLine);

    auto *bodyHost = new QWidget;
    m_bodyLayout = new QVBoxLayout(bodyHost);
    m_bodyLayout->setContentsMargins(0, 0, 0, 0);
    m_bodyLayout->setSpacing(0);
    outer->addWidget(bodyHost, 1);

    connect(m_controller, &DesktopSearchController::changed, this, &DesktopSearchPage::scheduleRebuild);
    rebuild();
}

void DesktopSearchPage::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // A page can be shown more than once; only the first show starts the search, and later ones
    // keep the results.
    if (m_started)
        return;
    m_started = true;
    if (!m_query.isEmpty())
        startGuarded(m_controller->search(m_query));
    // search has run up to its first wait by now, so with a server to ask, loading is already set
    // and the spinner replaces the "No results" body made by the constructor.
    rebuild();
}

// Shows roughly three digits: 4,256,000 gives "4.26 Mbps", 10,000,000 gives "10.0 Mbps" and
// 125,400,000 gives "125 Mbps". An empty, zero or negative value gives "--".
QString DesktopSearchPage::formatBitrate(std::optional<double> bps)
{
    if (!bps || *bps <= 0)
        return u"--"_qs;
    const double m = *bps / 1'000'000.0;
    const int decimals = m >= 100 ? 0 : m >= 10 ? 1 : 2;
    return QString::number(m, 'f', decimals) + u" Mbps"_qs;
}

QString DesktopSearchPage::headerTitle() const { return m_title->text(); }
QString DesktopSearchPage::countText() const { return m_count->isVisible() || !m_count->isHidden() ? m_count->text() : QString(); }
// isHidden is asked rather than isVisible, because a child does not count as visible while its
// page is unshown, even when rebuild has switched it on.
QString DesktopSearchPage::failureText() const { return m_failureLine->isHidden() ? QString() : m_failure->text(); }
QString DesktopSearchPage::failureTooltip() const { return m_failureLine->isHidden() ? QString() : m_failureLine->toolTip(); }
bool DesktopSearchPage::sortEnabled() const { return m_sort->isEnabled(); }

// changed can fire while rebuild is running, when sortedHits starts a fetch for a server without
// access, so the handler goes through m_rebuildLater and does not call rebuild itself.
void DesktopSearchPage::scheduleRebuild()
{
    m_rebuildLater.request();
}

void DesktopSearchPage::openRow(int group, int row)
{
    // The indices come from rows built earlier, and m_shownHits may have shrunk since, so both are
    // checked.
    if (group < 0 || group >= m_shownHits.size() || row < 0 || row >= m_shownHits.at(group).size())
        return;
    // Copies of the hit and the callback keep this call independent of m_shownHits, which a
    // rebuild clears.
    const DesktopSearchController::Hit hit = m_shownHits.at(group).at(row);
    if (const auto open = m_onOpenDetail)
        open(hit.item, hit.server);
}

void DesktopSearchPage::setLanguage(DesktopUiLanguage language)
{
    if (language == m_language)
        return;
    // The controller needs the language before rebuild, which takes its wording from the
    // controller's pick. Errors already stored by a search keep the language they were written in.
    m_language = language;
    m_controller->setLanguage(language);
    rebuild();
}

// Updates the header widgets in place and replaces the whole body. The query comes from the page
// and not from the controller, so the title is right even before the first search has run.
void DesktopSearchPage::rebuild()
{
    DesktopSearchController *c = m_controller;
    const DesktopThemeExtension &palette = DesktopThemeExtension::of(this);
    const bool hasQuery = !m_query.isEmpty();
    m_title->setText(hasQuery ? c->pick(u"Results for \""_qs + m_query + u'"', u"“"_qs + m_query + u"”的结果"_qs)
                              : c->pick(u"Aggregate Search"_qs, u"聚合搜索"_qs));
    m_count->setVisible(hasQuery);
    m_count->setText(hasQuery ? c->pick(QString::number(c->groups().size()) + u" works"_qs,
                                        u"共 "_qs + QString::number(c->groups().size()) + u" 部"_qs)
                              : QString());

    const bool on = c->aggregate();
    m_aggregate->setText(on ? c->pick(u"Aggregate: On"_qs, u"聚合搜索：开"_qs) : c->pick(u"Aggregate: Off"_qs, u"聚合搜索：关"_qs));
    m_aggregate->setToolTip(on ? c->pick(u"Aggregate search enabled (all healthy servers)"_qs,
                                         u"已开启聚合搜索，检索所有已添加并且正常的服务器"_qs)
                               : c->pick(u"Aggregate search disabled (active server only)"_qs,
                                         u"已关闭聚合搜索，只检索已加载的服务器"_qs));
    const QColor hubColour = on ? palette.focusOutline : palette.textMuted;
    m_aggregate->setIcon(paintedIcon([hubColour, on](QPainter &p, const QRectF &r) { paintHub(p, r, hubColour, on); }));
    m_aggregate->setStyleSheet(on ? toolStyle(desktopAlpha(palette.focusOutline, 0.85), desktopAlpha(Qt::white, 0.1),
                                              palette.textPrimary)
                                  : toolStyle(desktopAlpha(palette.border, 0.66), desktopAlpha(Qt::white, 0.06),
                                              palette.textMuted));
    // Without a query there is nothing to sort, so the button is disabled and its colours are
    // dimmed to match.
    m_sort->setEnabled(hasQuery);
    const QColor sliders = hasQuery ? palette.textPrimary : desktopAlpha(palette.textMuted, 0.5);
    m_sort->setIcon(paintedIcon([sliders](QPainter &p, const QRectF &r) { paintSliders(p, r, sliders); }));
    m_sort->setStyleSheet(hasQuery ? toolStyle(desktopAlpha(palette.border, 0.66), desktopAlpha(Qt::white, 0.06),
                                               palette.textPrimary)
                                   : toolStyle(desktopAlpha(palette.border, 0.35), desktopAlpha(Qt::white, 0.02),
                                               palette.textMuted));
    m_sort->setToolTip(c->pick(u"Sort"_qs, u"筛选"_qs));
    for (QAction *action : m_sort->menu()->actions()) {
        const bool byEpisodes = action->data().toInt() == int(DesktopSearchController::SortMode::episodeCountDesc);
        action->setText(byEpisodes ? c->pick(u"Episodes (high → low)"_qs, u"按集数（多→少）"_qs)
                                   : c->pick(u"Bitrate (high → low)"_qs, u"按码率（大→小）"_qs));
        // setChecked emits toggled but not triggered, so marking the current mode does not call
        // setSortMode again and start a loop of rebuilds.
        action->setChecked(action->data().toInt() == int(c->sortMode()));
    }

    const auto &errors = c->serverErrors();
    const bool failures = hasQuery && !errors.isEmpty();
    m_failureLine->setVisible(failures);
    if (failures) {
        const QString n = QString::number(errors.size());
        m_failure->setText(c->pick(u"Some servers failed: "_qs + n, u"部分服务器搜索失败："_qs + n + u" 个"_qs));
        QStringList lines;
        for (const auto &[id, text] : errors)
            lines << id + u": "_qs + text;
        m_failureLine->setToolTip(lines.join(u'\n'));
    }

    // The body.
    m_bodyMessage.clear();
    m_spinner = false;
    m_thinBar = false;
    // These lists grow by one entry per card in display order. buildGroupCard takes its index from
    // the size of m_shownHits, so they must be empty before the first card.
    m_groupTitles.clear();
    m_groupInfos.clear();
    m_groupRows.clear();
    m_shownHits.clear();
    QWidget *body = new QWidget;
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // m_bodyMessage holds the text of a body that is only a message and stays empty for the
    // spinner and the list. Equal stretches above and below keep the text in the middle.
    auto centred = [&](const QString &text, DesktopPaletteText::Role role) {
        m_bodyMessage = text;
        column->addStretch(1);
        column->addWidget(new DesktopPaletteText(text, 14, role, false, Qt::AlignCenter, 3));
        column->addStretch(1);
    };
    const QList<DesktopSearchController::WorkGroup> &groups = c->groups();
    // The order of the tests matters. Loading comes before the empty result, or a first search
    // would read as having found nothing. Groups left from the last search skip the spinner and
    // stay listed: switching aggregate search on with 12 works shown keeps them under a thin bar
    // until the new answers come.
    if (!hasQuery) {
        centred(c->pick(u"Type in the top search box to find media"_qs, u"请在顶部搜索框输入关键词"_qs),
                DesktopPaletteText::Role::muted);
    } else if (c->loading() && groups.isEmpty()) {
        m_spinner = true;
        auto *spin = new QProgressBar;
        // Equal bounds of 0 turn the bar into a busy indicator without a percentage.
        spin->setRange(0, 0);
        spin->setTextVisible(false);
        spin->setFixedSize(160, 4);
        column->addStretch(1);
        column->addWidget(spin, 0, Qt::AlignCenter);
        column->addStretch(1);
    } else if (c->error() && !c->error()->trimmed().isEmpty()) {
        centred(*c->error(), DesktopPaletteText::Role::primary);
    } else if (groups.isEmpty()) {
        centred(c->pick(u"No results for \""_qs + m_query + u'"', u"未找到“"_qs + m_query + u"”的结果"_qs),
                DesktopPaletteText::Role::muted);
    } else {
        if (c->loading()) {
            m_thinBar = true;
            auto *bar = new QProgressBar;
            bar->setObjectName(u"desktopSearchThinBar"_qs);
            bar->setRange(0, 0);
            bar->setTextVisible(false);
            bar->setFixedHeight(2);
            column->addWidget(bar);
        }
        auto *scroll = new QScrollArea;
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidgetResizable(true);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll->viewport()->setAutoFillBackground(false);
        auto *list = new QWidget;
        list->setAutoFillBackground(false);
        auto *listColumn = new QVBoxLayout(list);
        listColumn->setContentsMargins(0, 8, 6, 8);
        listColumn->setSpacing(12);
        // Sorted again on each rebuild, since metadata that has arrived can move a group.
        for (const DesktopSearchController::WorkGroup &group : c->sortedGroups(groups))
            listColumn->addWidget(buildGroupCard(group));
        listColumn->addStretch(1);
        scroll->setWidget(list);
        column->addWidget(scroll, 1);
    }
    if (m_body) {
        m_bodyLayout->removeWidget(m_body);
        // deleteLater keeps the old body alive until control is back in the event loop, so a row
        // whose click is still being handled is not destroyed under it.
        m_body->deleteLater();
    }
    m_body = body;
    m_bodyLayout->addWidget(body);
    emit rebuilt();
}

// Builds one card and appends its data to the lists cleared by rebuild. The hits come from
// sortedHits, which also starts missing metadata, and the same order goes to the rows and to
// m_shownHits; if the two differed, a click would open another copy.
QWidget *DesktopSearchPage::buildGroupCard(const DesktopSearchController::WorkGroup &group)
{
    DesktopSearchController *c = m_controller;
    const bool series = isSeriesType(group.type);
    const QList<DesktopSearchController::Hit> hits = c->sortedHits(group);
    const int groupIndex = int(m_shownHits.size());
    m_shownHits << hits;

    auto *panel = new GroupPanel;
    auto *row = new QHBoxLayout(panel);
    row->setContentsMargins(8, 8, 12, 8);
    row->setSpacing(10);

    // The poster: the first copy with a picture of its own.
    QWidget *poster = nullptr;
    for (const auto &hit : hits) {
        // Since hits is sorted, the picture comes from the highest-ranked copy that has one, and
        // can change with the sort mode.
        if (!hit.item.hasImage)
            continue;
        if (const auto access = resolveServerAccess(m_appState, hit.server)) {
            DesktopMediaCardInputs in;
            in.item = hit.item;
            in.access = access;
            in.width = 92 + 2 * DesktopMediaCard::inset;
            in.aspectRatio = 2.0 / 3.0;
            in.showTitle = false;
            in.showBadge = false;
            in.showProgress = false;
            auto *card = new DesktopMediaCard(std::move(in));
            // Pins the card to its hint, so the row layout cannot stretch it when the column
            // beside it is tall.
            card->setFixedSize(card->sizeHint());
            poster = card;
        }
        break;
    }
    row->addWidget(poster ? poster : new PosterPlaceholder, 0, Qt::AlignTop);

    auto *column = new QVBoxLayout;
    column->setSpacing(6);
    const QString title = group.title.trimmed().isEmpty() ? c->pick(u"Untitled"_qs, u"未命名"_qs) : group.title;
    column->addWidget(new DesktopPaletteText(title, 16, DesktopPaletteText::Role::primary, true,
                                             Qt::AlignLeft | Qt::AlignVCenter, 2));
    QStringList info;
    const QString lowered = group.type.trimmed().toLower();
    info << (lowered == u"series"  ? c->pick(u"Series"_qs, u"剧集"_qs)
             : lowered == u"movie" ? c->pick(u"Movie"_qs, u"电影"_qs)
                                   : group.type);
    if (group.year)
        info << QString::number(*group.year);
    const QString k = QString::number(group.hits.size());
    info << c->pick(k + u" servers"_qs, u"服务器 "_qs + k + u" 个"_qs);
    // The last part names the metric being sorted by. A 2021 series on three servers, sorted by
    // episodes, reads "Series  ·  2021  ·  3 servers  ·  Up to 24 eps". In bitrate mode movies get
    // such a part too, with "--" for an unknown rate; in episode mode they get none.
    if (c->sortMode() == DesktopSearchController::SortMode::bitrateDesc) {
        const double bps = c->groupBitrateBps(group);
        info << c->pick(u"Up to "_qs, u"最高 "_qs) + formatBitrate(bps > 0 ? std::optional<double>(bps) : std::nullopt);
    } else if (series) {
        const QString n = QString::number(c->groupEpisodeCount(group));
        info << c->pick(u"Up to "_qs + n + u" eps"_qs, u"最多 "_qs + n + u" 集"_qs);
    }
    const QString infoText = info.join(u"  ·  "_qs);
    column->addWidget(new DesktopPaletteText(infoText, 12, DesktopPaletteText::Role::muted));
    m_groupTitles << title;
    m_groupInfos << infoText;

    QStringList rowTexts;
    // The tap handlers hold a guarded pointer and two indices, so a handler that outlives the page
    // does nothing.
    QPointer<DesktopSearchPage> self(this);
    for (int i = 0; i < hits.size(); ++i) {
        const auto &hit = hits.at(i);
        QStringList parts;
        std::optional<double> bitrate;
        if (series) {
            c->resolveSeriesMeta(hit.server, hit.item.id);
            const auto cached = c->cachedMeta(DesktopSearchController::metaKey(hit.server.id, hit.item.id));
            // The outer test asks whether an entry exists, the inner one whether it holds data.
            // Running, failed and no access all show "Eps: ..." and leave the bitrate at "--"; a
            // fetch that succeeds brings the numbers with the rebuild after changed.
            if (cached && *cached) {
                parts << c->pick(u"Eps: "_qs, u"集数: "_qs) + QString::number((*cached)->episodeCount);
                bitrate = (*cached)->bitrateBps;
            } else {
                parts << c->pick(u"Eps: ..."_qs, u"集数: ..."_qs);
            }
        } else {
            // A movie's own size and running time give its bitrate, so no fetch is needed.
            bitrate = DesktopSearchController::bitrateOf(hit.item);
        }
        parts << u"码率: "_qs + formatBitrate(bitrate);
        const QString details = parts.join(u"  |  "_qs);
        rowTexts << hit.server.name + u'|' + details;
        column->addWidget(new HitRow(hit.server, details, [self, groupIndex, i] {
            if (self)
                self->openRow(groupIndex, i);
        }));
    }
    m_groupRows << rowTexts;
    column->addStretch(1);
    row->addLayout(column, 1);
    return panel;
}

void DesktopSearchPage::paintEvent(QPaintEvent *)
{
    const DesktopThemeExtension &palette = DesktopThemeExtension::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(desktopAlpha(palette.surface, 0.42));
    // Inset by half the outer margins of 24 and 16, so the backdrop reaches past the content: at
    // 800 px width it runs from 12 to 788.
    p.drawRoundedRect(QRectF(rect()).adjusted(12, 8, -12, -8), 16, 16);
}

} // namespace tavimo
