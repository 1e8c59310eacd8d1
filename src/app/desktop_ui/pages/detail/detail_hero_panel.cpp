/*
 * Builds and paints the head of the detail page from a media item, its played and favourite state
 * and a set of callbacks. The constructor creates the poster and an info column with the texts,
 * choosers and buttons. posterSize and infoRect place the two for a given width, and
 * heightForWidth and resizeEvent both go through them, so the height asked for and the layout
 * agree. Clicks end in the callbacks of m_actions; nothing here changes m_played afterwards, so a
 * new state needs a new panel. The backdrop is blurred during painting and the result is kept.
 */
#include "app/desktop_ui/pages/detail/detail_hero_panel.h"

#include "app/desktop_ui/pages/detail/detail_circle_icon_button.h"
#include "app/desktop_ui/pages/detail/detail_glyph.h"
#include "app/desktop_ui/pages/detail/detail_hover_fade.h"
#include "app/desktop_ui/pages/detail/detail_overview_text.h"
#include "app/desktop_ui/pages/detail/detail_tech_dropdown.h"
#include "app/desktop_ui/pages/detail/detail_text_rules.h"
#include "app/desktop_ui/pages/detail/episode_detail_colors.h"
#include "ui/components/backdrop_blur.h"
#include "ui/components/clamped_label.h"
#include "ui/components/flow_layout.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLinearGradient>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace tavimo {

namespace {

// The space between the panel's edge and its content. infoRect, heightForWidth and resizeEvent
// must use the same value, or the height asked for no longer fits the layout.
constexpr int margin = 32;

// Trimmed and lowercased, so " Episode " still compares equal to "episode" in posterSize.
QString heroTypeOf(const MediaItem &item) { return item.type.trimmed().toLower(); }

// Scales the picture to cover the box and draws it clipped to it.
void drawCover(QPainter &p, const QImage &image, const QRectF &box)
{
    if (image.isNull())
        return;
    // The larger of the two scale factors wins, so one side fits and the other overflows equally
    // at both ends. A 1920x1080 picture in a 960x500 box becomes 960x540 and sticks out 20 at the
    // top and bottom. The overflow is cut by the clip path that both callers set beforehand;
    // without it the picture would paint past the rounded corners.
    const QSizeF scaled = QSizeF(image.size()).scaled(box.size(), Qt::KeepAspectRatioByExpanding);
    const QRectF target(box.center().x() - scaled.width() / 2, box.center().y() - scaled.height() / 2, scaled.width(),
                        scaled.height());
    p.drawImage(target, image);
}

// The poster with its shadow. The widget is larger than the visible picture, because the shadow
// needs room inside the widget's own bounds.
class PosterCard : public QWidget
{
public:
    PosterCard(std::optional<QString> url, QString title, QWidget *parent)
        : QWidget(parent), m_picture(this), m_title(std::move(title))
    {
        setObjectName(u"detailPoster"_qs);
        if (url && !url->trimmed().isEmpty())
            m_picture.setUrl(url);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const EpisodeDetailColors &c = EpisodeDetailColors::of(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        // These insets mirror the geometry set in DetailHeroPanel::resizeEvent, which adds 8 to
        // the width and 10 to the height and moves the widget by (-4, -2). The box is therefore
        // exactly posterSize; change both places together.
        const QRectF box = QRectF(rect()).adjusted(4, 2, -4, -8);
        QPainterPath shape;
        shape.addRoundedRect(box, 14, 14);
        p.fillPath(shape.translated(0, 4), c.shadow);
        p.setClipPath(shape);
        const CoverPicture::State state = m_picture.state();
        if (state == CoverPicture::State::Loaded) {
            // Loading draws nothing beyond the shadow, so the placeholder doesn't flash up before
            // a picture arrives. The states other than Loaded and Loading get the gradient and the
            // glyph.
            drawCover(p, m_picture.image(), box);
        } else if (state != CoverPicture::State::Loading) {
            QLinearGradient g(box.topLeft(), box.bottomRight());
            g.setColorAt(0, c.placeholderStart);
            g.setColorAt(1, c.placeholderEnd);
            p.fillRect(box, g);
            paintDetailGlyph(p, DetailGlyph::videoCamera, QRectF(box.center() - QPointF(20, 20), QSizeF(40, 40)),
                             c.textMuted);
        }
    }

private:
    CoverPicture m_picture;
    QString m_title;
};

// The filled play button and the outlined watched toggle of the action row.
class ActionButton : public QPushButton
{
public:
    enum class Kind { play, watched };
    // The played flag matters for the watched kind, where it picks the resting fill. It is fixed
    // at construction, as is the text.
    ActionButton(Kind kind, QString text, bool played, QWidget *parent)
        : QPushButton(parent), m_kind(kind), m_played(played), m_hover(new DetailHoverFade(this))
    {
        setText(std::move(text));
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        QFont f = font();
        f.setWeight(QFont::DemiBold);
        setFont(f);
    }
    // The text plus 80. The paint code needs the text plus 30 (a 22 glyph and a gap of 8), which
    // leaves 25 on each side: a text 40 wide gives a button of 120, with the glyph at 25 and the
    // text at 55.
    QSize sizeHint() const override { return {QFontMetrics(font()).horizontalAdvance(text()) + 24 + 8 + 48, 52}; }

protected:
    void enterEvent(QEnterEvent *e) override
    {
        m_hover->setHovered(true);
        QPushButton::enterEvent(e);
    }
    void leaveEvent(QEvent *e) override
    {
        m_hover->setHovered(false);
        QPushButton::leaveEvent(e);
    }
    void paintEvent(QPaintEvent *) override
    {
        const EpisodeDetailColors &c = EpisodeDetailColors::of(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The watched border grows to 1.3 on hover and half of it, 0.65, lies outside the box. An
        // inset of 0.75 keeps it from being cut at the widget's edge.
        const QRectF box = QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75);
        QColor ink;
        if (m_kind == Kind::play) {
            p.setPen(Qt::NoPen);
            p.setBrush(m_hover->mix(c.accent, c.accentHover));
            ink = Qt::white;
        } else {
            // An item already played rests on the success fill, an unplayed one on the plain
            // surface; both fade to the same hover fill, and the border thickens with the same
            // progress.
            const QColor rest = m_played ? c.successFill : c.surface;
            p.setBrush(m_hover->mix(rest, c.successHoverFill));
            p.setPen(QPen(m_hover->mix(c.success, c.successHover), 1 + 0.3 * m_hover->progress()));
            ink = c.success;
        }
        p.drawRoundedRect(box, 16, 16);
        const int textWidth = QFontMetrics(font()).horizontalAdvance(text());
        // Centres glyph, gap and text as one group. The 30 added for the text below is the same 22
        // + 8, so the numbers must change together.
        const double start = (width() - (22 + 8 + textWidth)) / 2.0;
        paintDetailGlyph(p, m_kind == Kind::play ? DetailGlyph::play : DetailGlyph::check,
                         QRectF(start, height() / 2.0 - 11, 22, 22), ink);
        p.setPen(ink);
        p.drawText(QRectF(start + 30, 0, textWidth + 2, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
    }

private:
    Kind m_kind;
    bool m_played;
    DetailHoverFade *m_hover;
};

// Makes a wrapping label in one fixed colour. Plain text keeps markup in an item's title from
// being interpreted; the colour goes through the palette's WindowText role, which QLabel draws its
// text with.
QLabel *textLabel(const QString &text, const QColor &color, const QFont &font, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFont(font);
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, color);
    label->setPalette(pal);
    return label;
}

// A glyph and a text of the meta row.
class MetaValue : public QWidget
{
public:
    MetaValue(DetailGlyph glyph, QString text, QWidget *parent) : QWidget(parent), m_glyph(glyph), m_text(std::move(text))
    {
        // The text is painted by hand, so without this name assistive tools would find an empty
        // widget.
        setAccessibleName(m_text);
    }
    // Has to match paintEvent: the text starts at 24 (glyph 18, gap 6), and the 2 spare pixels
    // keep rounding from cutting the last letter.
    QSize sizeHint() const override { return {18 + 6 + QFontMetrics(font()).horizontalAdvance(m_text) + 2, 24}; }
    const QString &text() const { return m_text; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const EpisodeDetailColors &c = EpisodeDetailColors::of(this);
        QPainter p(this);
        paintDetailGlyph(p, m_glyph, QRectF(0, 3, 18, 18), c.textBody);
        p.setPen(c.textBody);
        p.drawText(QRectF(24, 0, width() - 24, height()), Qt::AlignVCenter | Qt::AlignLeft, m_text);
    }

private:
    DetailGlyph m_glyph;
    QString m_text;
};

} // namespace

// The item and the actions are moved into members first, so the body must read m_item and
// m_actions, not the parameters. The title and subtitle take their colours from the palette once,
// here, whereas the painted parts look them up on every paint.
DetailHeroPanel::DetailHeroPanel(MediaItem item, std::optional<ServerAccess> access, DesktopUiLanguage language,
                                 bool played, bool favourite, TrackSelectionState selection, bool showChoosers,
                                 DetailHeroActions actions, QWidget *parent)
    : QWidget(parent), m_item(std::move(item)), m_language(language), m_played(played), m_actions(std::move(actions)),
      m_backdrop(this)
{
    setObjectName(u"detailHero"_qs);
    const EpisodeDetailColors &c = EpisodeDetailColors::of(parent ? parent : this);
    const auto t = [language](const char16_t *en, const char16_t *zh) {
        return DesktopUiLanguageX::pick(language, QString::fromUtf16(en), QString::fromUtf16(zh));
    };
    std::optional<QString> backdropUrl, posterUrl;
    // Picture URLs need both a server and an item id. Without them the poster draws its
    // placeholder and the panel its fallback gradient, because paintEvent tests whether the
    // backdrop has a URL.
    if (access && !m_item.id.trimmed().isEmpty()) {
        backdropUrl = access->adapter->imageUrl(access->session, m_item.id, 1920, u"Backdrop"_qs);
        posterUrl = access->adapter->imageUrl(access->session, m_item.id, 920, u"Primary"_qs);
    }
    if (backdropUrl && !backdropUrl->isEmpty())
        m_backdrop.setUrl(backdropUrl);
    m_poster = new PosterCard(posterUrl, m_item.name, this);

    m_info = new QWidget(this);
    m_info->setObjectName(u"detailHeroInfo"_qs);
    auto *column = new QVBoxLayout(m_info);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);

    QFont titleFont = font();
    titleFont.setPointSizeF(font().pointSizeF() * 2.1);
    titleFont.setWeight(QFont::Bold);
    auto *title = new ClampedLabel(detail_text::heroTitle(m_item, language), 2, m_info);
    title->setFont(titleFont);
    QPalette titlePalette = title->palette();
    titlePalette.setColor(QPalette::WindowText, c.textPrimary);
    title->setPalette(titlePalette);
    title->setObjectName(u"detailTitle"_qs);
    column->addWidget(title);
    // An empty subtitle gets no label at all; an empty one would still cost the column's spacing
    // of 14.
    if (const QString subtitle = detail_text::heroSubtitle(m_item, language); !subtitle.isEmpty()) {
        QFont subFont = font();
        subFont.setPointSizeF(font().pointSizeF() * 1.15);
        auto *sub = textLabel(subtitle, c.textSecondary, subFont, m_info);
        sub->setObjectName(u"detailSubtitle"_qs);
        column->addWidget(sub);
    }

    auto *meta = new QWidget(m_info);
    auto *metaRow = new FlowLayout(18, 18, meta);
    auto *date = new MetaValue(DetailGlyph::calendar, detail_text::formatDate(m_item.premiereDate), meta);
    date->setObjectName(u"detailDate"_qs);
    metaRow->addWidget(date);
    auto *runtime = new MetaValue(DetailGlyph::clock, detail_text::formatRuntime(m_item.runTimeTicks, language), meta);
    runtime->setObjectName(u"detailRuntime"_qs);
    metaRow->addWidget(runtime);
    column->addWidget(meta);

    if (showChoosers) {
        auto *choosers = new QWidget(m_info);
        choosers->setObjectName(u"detailChoosers"_qs);
        auto *row = new FlowLayout(10, 10, choosers);
        // Captures by reference, which is fine because it runs only inside this constructor. The
        // callback is copied into the dropdown, so a choice goes straight to the page's function
        // without passing through the panel.
        const auto add = [&](const QString &name, const QString &label, const QString &current, DetailGlyph glyph,
                             const QList<DropdownOption> &options, const QString &selected,
                             std::function<void(const QString &)> onChanged) {
            auto *d = new DetailTechDropdown(label, current, glyph, options, selected, std::move(onChanged), choosers);
            d->setObjectName(name);
            row->addWidget(d);
        };
        // The video chooser is fed from the source options and the source value, while audio and
        // subtitles have lists of their own.
        add(u"detailVideoChooser"_qs, t(u"Video", u"视频"), selection.videoLabel, DetailGlyph::videoCamera,
            selection.sourceOptions, selection.sourceValue, m_actions.videoChanged);
        add(u"detailAudioChooser"_qs, t(u"Audio", u"音频"), selection.audioLabel, DetailGlyph::audioTrack,
            selection.audioOptions, selection.audioValue, m_actions.audioChanged);
        add(u"detailSubtitleChooser"_qs, t(u"Subtitle", u"字幕"), selection.subtitleLabel, DetailGlyph::subtitles,
            selection.subtitleOptions, selection.subtitleValue, m_actions.subtitleChanged);
        column->addWidget(choosers);
    }

    auto *actionsRow = new QWidget(m_info);
    auto *row = new FlowLayout(12, 12, actionsRow);
    auto *play = new ActionButton(ActionButton::Kind::play, t(u"Play", u"播放"), played, actionsRow);
    play->setObjectName(u"detailPlay"_qs);
    // The callback is tested at click time, since calling an empty std::function throws. The other
    // buttons of the row follow the same pattern.
    connect(play, &QAbstractButton::clicked, this, [this] {
        if (m_actions.play)
            m_actions.play();
    });
    row->addWidget(play);
    // The label states the present condition once played and offers the action otherwise. A click
    // merely reports the wish to toggle; label and fill stay as they are in this panel.
    auto *watched = new ActionButton(ActionButton::Kind::watched,
                                     played ? t(u"Watched", u"已播放") : t(u"Mark watched", u"标记已播放"), played,
                                     actionsRow);
    watched->setObjectName(u"detailWatched"_qs);
    connect(watched, &QAbstractButton::clicked, this, [this] {
        if (m_actions.togglePlayed)
            m_actions.togglePlayed();
    });
    row->addWidget(watched);
    auto *heart = new DetailCircleIconButton(favourite ? DetailGlyph::heart : DetailGlyph::heartOutline, favourite,
                                             bool(m_actions.toggleFavorite), actionsRow);
    heart->setObjectName(u"detailFavorite"_qs);
    connect(heart, &QAbstractButton::clicked, this, [this] {
        if (m_actions.toggleFavorite)
            m_actions.toggleFavorite();
    });
    row->addWidget(heart);
    auto *more = new DetailCircleIconButton(DetailGlyph::moreHorizontal, false, true, actionsRow);
    more->setObjectName(u"detailMore"_qs);
    more->setToolTip(t(u"More", u"更多"));
    connect(more, &QAbstractButton::clicked, this, [this, more] {
        QPointer<DetailHeroPanel> self(this);
        QMenu *menu = buildMoreMenu(this);
        QAction *chosen = menu->exec(more->mapToGlobal(QPoint(0, more->height() + 4)));
        // Closing the menu without a choice gives a null action and so an empty value, which
        // matches nothing in chooseMore.
        const QString value = chosen ? chosen->data().toString() : QString();
        delete menu;
        if (self)
            chooseMore(value);
    });
    row->addWidget(more);
    column->addWidget(actionsRow);

    auto *overview = m_overview = new DetailOverviewText(detail_text::overviewText(m_item, language), t(u"More", u"更多"),
                                            t(u"Collapse", u"收起"), m_info);
    overview->setObjectName(u"detailOverviewText"_qs);
    // Expanding or collapsing the text changes the height the panel wants. updateGeometry tells
    // the parent's layout, and the direct call lays out the children at once, even if the panel
    // itself keeps its size and gets no resize event. Passing null works because resizeEvent
    // ignores its argument; keep it that way.
    connect(overview->toggle(), &QAbstractButton::clicked, this, [this] {
        updateGeometry();
        resizeEvent(nullptr);
    });
    column->addWidget(overview);
    // Takes up the spare height when the poster is taller than the column, so the rows stay
    // together at the top.
    column->addStretch(1);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

// An episode has a 16:9 still, other types a 2:3 poster. A narrow panel fits the still to its
// width between 220 and 520: a width of 500 gives 444x249, and 700 is capped at 520x292. From 800
// it is 340x191, from 1200 it is 400x225. Other types get 260x390, or 320x480 from 1000 on, and
// don't shrink for narrow panels.
QSize DetailHeroPanel::posterSize(const MediaItem &item, int w)
{
    const bool episode = heroTypeOf(item) == u"episode";
    int width;
    if (episode)
        width = w < narrowBelow ? std::clamp(w - 56, 220, 520) : (w >= 1200 ? 400 : 340);
    else
        width = w >= 1000 ? 320 : 260;
    const int height = episode ? width * 9 / 16 : width * 3 / 2;
    return {width, height};
}

// Where the info column starts and how wide it is; the height is left 0 for the callers to work
// out. Narrow panels put it 22 below the poster, wide ones 32 to its right. A movie at width 1000
// has a 320 wide poster, so x is 32 + 320 + 32 = 384 and the width 1000 - 384 - 32 = 584. The
// width never drops below 1, even in a tiny panel.
QRect DetailHeroPanel::infoRect(int width) const
{
    const QSize poster = posterSize(m_item, width);
    if (narrow(width))
        return QRect(margin, margin + poster.height() + 22, std::max(1, width - 2 * margin), 0);
    const int x = margin + poster.width() + 32;
    return QRect(x, margin, std::max(1, width - x - margin), 0);
}

// Stacked, the heights add up; side by side, the taller part decides. A movie at width 1000 with a
// column 400 high gives 32 + 480 + 32 = 544, since the poster is taller. An episode at width 700
// puts the column at y = 32 + 292 + 22 = 346, so the same column gives 346 + 400 + 32 = 778.
int DetailHeroPanel::heightForWidth(int width) const
{
    const QSize poster = posterSize(m_item, width);
    const QRect info = infoRect(width);
    const int infoHeight = m_info->layout()->heightForWidth(info.width());
    if (narrow(width))
        return info.y() + infoHeight + margin;
    return margin + std::max(poster.height(), infoHeight) + margin;
}

void DetailHeroPanel::resizeEvent(QResizeEvent *)
{
    const QSize poster = posterSize(m_item, width());
    m_poster->setGeometry(QRect(QPoint(margin - 4, margin - 2), poster + QSize(8, 10)));
    QRect info = infoRect(width());
    // At least the height the content needs, otherwise down to the bottom margin. In a panel that
    // is too short the column runs past the margin instead of squeezing its rows.
    info.setHeight(std::max(m_info->layout()->heightForWidth(info.width()), height() - info.y() - margin));
    m_info->setGeometry(info);
    // The height wanted depends on the width just received, so a mismatch asks the parent's layout
    // to measure again.
    if (heightForWidth(width()) != height())
        updateGeometry();
}

// The first part of each pair is a fixed key that chooseMore compares; only the second is
// translated. Renaming a key means changing both methods.
QList<std::pair<QString, QString>> DetailHeroPanel::moreEntries() const
{
    const auto t = [this](const char16_t *en, const char16_t *zh) {
        return DesktopUiLanguageX::pick(m_language, QString::fromUtf16(en), QString::fromUtf16(zh));
    };
    return {{u"add_list"_qs, t(u"Add to list", u"添加到列表")},
            m_played ? std::pair{u"mark_unwatched"_qs, t(u"Mark unwatched", u"标记为未播放")}
                     : std::pair{u"mark_watched"_qs, t(u"Mark watched", u"标记为已播放")},
            {u"launch_external_mpv"_qs, t(u"Open in external MPV", u"调用外部 MPV")}};
}

QMenu *DetailHeroPanel::buildMoreMenu(QWidget *parent) const
{
    auto *menu = new QMenu(parent);
    menu->setObjectName(u"detailMoreMenu"_qs);
    // The key travels in the action's data, so the choice can be read back without looking at the
    // translated text.
    for (const auto &[value, text] : moreEntries())
        menu->addAction(text)->setData(value);
    return menu;
}

void DetailHeroPanel::chooseMore(const QString &value)
{
    // "add_list" has no list feature behind it: the menu just closes.
    if ((value == u"mark_watched" && !m_played) || (value == u"mark_unwatched" && m_played)) {
        if (m_actions.togglePlayed)
            m_actions.togglePlayed();
    } else if (value == u"launch_external_mpv") {
        if (m_actions.openExternalMpv)
            m_actions.openExternalMpv();
    }
}

void DetailHeroPanel::paintEvent(QPaintEvent *)
{
    const EpisodeDetailColors &c = EpisodeDetailColors::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // Leaves room for the shadow, which is drawn 6 lower: the box ends 10 above the widget's
    // bottom, the shadow 4 above it.
    const QRectF box = QRectF(rect()).adjusted(6, 4, -6, -10);
    QPainterPath shape;
    shape.addRoundedRect(box, 24, 24);
    p.fillPath(shape.translated(0, 6), c.shadow);
    // The surface goes down first, so a backdrop that has a URL but isn't loaded yet shows the
    // plain surface under the scrim, not the fallback gradient.
    p.fillPath(shape, c.surface);
    p.save();
    p.setClipPath(shape);
    if (m_backdrop.url()) {
        if (m_backdrop.state() == CoverPicture::State::Loaded) {
            const QImage &source = m_backdrop.image();
            // Blurring is costly, so it runs when the picture's cache key changes and not on every
            // paint. A single result is shared by all panels: a new hero showing an image with the
            // same key takes it over, while a different image replaces it. The unsynchronised
            // statics rely on widgets being painted in the GUI thread.
            if (source.cacheKey() != m_blurredFrom) {
                // The page rebuilds its hero on every model change; the last blur is kept for them.
                static qint64 lastSource = 0;
                static QImage lastBlurred;
                if (source.cacheKey() != lastSource) {
                    lastSource = source.cacheKey();
                    lastBlurred = BackdropBlur::blur(source, backdropSigma);
                }
                m_blurredFrom = lastSource;
                m_blurred = lastBlurred;
            }
            drawCover(p, m_blurred, box);
        }
    } else {
        QLinearGradient g(box.topLeft(), box.bottomRight());
        g.setColorAt(0, c.surfaceTint);
        g.setColorAt(1, c.heroFallbackEnd);
        p.fillRect(box, g);
    }
    // Laid over the backdrop, the gradient or the bare surface alike, inside the same clip. The
    // middle colour sits at 40 percent: in a box 500 high, 200 below its top.
    QLinearGradient scrim(box.topLeft(), box.bottomLeft());
    scrim.setColorAt(0, c.heroScrimTop);
    scrim.setColorAt(0.4, c.heroScrimMiddle);
    scrim.setColorAt(1, c.heroScrimBottom);
    p.fillRect(box, scrim);
    p.restore();
}

} // namespace tavimo
