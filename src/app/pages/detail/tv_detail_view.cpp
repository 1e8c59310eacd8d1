/*
 * Builds the widgets of the remote-control show and episode pages from the plain data of
 * tv_detail, and brings the focus back to an element by name after a view is replaced. A Scaffold
 * stacks backdrop, shade and a scrolling column; header() sets the poster beside a text column
 * such as the one from heroColumn(), which draws on ratingLine() and buttonRow(), while
 * railCard(), rail() and mediaInfoSection() make further sections. Sizes mostly go through
 * scaled() with the scale held in a Look, so a widget keeps the scale it was built with. Presses
 * come back as a tv_detail::Action through onAction. Object names matter beyond styling:
 * FocusMemory records the focused widget's name and restoreFocus() searches the view for it.
 */
#include "app/pages/detail/tv_detail_view.h"

#include "app/pages/detail/detail_widgets.h"
#include "app/pages/detail/vertical_shade.h"
#include "app/tv/tv_focusable.h"
#include "ui/components/flow_layout.h"
#include "ui/components/material_icons.h"
#include "ui/components/text_lines.h"
#include "ui/theme_scope.h"
#include "ui/ui_scale_scope.h"

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

namespace tavimo::tv_detail_view {

using tv_detail::scaled;

namespace {

// A star of the rating line: filled, half filled from the left, or outlined.
class Star : public QWidget
{
public:
    enum class Fill { Full, Half, Outlined };
    Star(Fill fill, QWidget *parent = nullptr) : QWidget(parent), m_fill(fill) { setFixedSize(18, 18); }

protected:
    // Traces one closed path of ten points and then fills it, fills its left half under an
    // outline, or only outlines it. A full star returns early and so has no outline.
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath star;
        // In the 18 pixel box the centre is (9, 9.6). The tip reaches 8 above the centre but the
        // two feet only about 6.5 below it, so the shift of 0.6 evens out the space above and
        // below.
        const QPointF c(width() / 2.0, height() / 2.0 + 0.6);
        // One pixel is kept free at the edge, as the 1.4 wide pen draws half its width outside the
        // path.
        const double outer = width() / 2.0 - 1;
        const double inner = outer * 0.42;
        for (int i = 0; i < 10; ++i) {
            const double r = i % 2 ? inner : outer;
            // Starts at the top, since y grows downwards, and turns 36 degrees a step. Even points
            // lie on the outer radius of 8, odd ones on the inner radius of 3.36: point 0 is (9,
            // 1.6), point 1 about (11, 6.9).
            const double a = -M_PI / 2 + i * M_PI / 5;
            const QPointF pt(c.x() + r * std::cos(a), c.y() + r * std::sin(a));
            if (i == 0)
                star.moveTo(pt);
            else
                star.lineTo(pt);
        }
        star.closeSubpath();
        const QColor amber(0xFF, 0xC1, 0x07);
        QColor faint = amber;
        faint.setAlphaF(0.7f);
        if (m_fill == Fill::Full) {
            p.fillPath(star, amber);
            return;
        }
        if (m_fill == Fill::Half) {
            // The clip must be undone before the outline is drawn, or the right half of a half
            // star would have no contour.
            p.save();
            p.setClipRect(QRectF(0, 0, width() / 2.0, height()));
            p.fillPath(star, amber);
            p.restore();
        }
        p.setPen(QPen(m_fill == Fill::Half ? amber : faint, 1.4));
        p.drawPath(star);
    }

private:
    Fill m_fill;
};

// Black with an opacity of 0..1 turned into an alpha of 0..255: 0.26 gives 66.
QColor black(double opacity)
{
    return QColor(0, 0, 0, qRound(opacity * 255));
}

// Maps to the glyph names that MaterialIcons::set() takes. The switch has no default, so a
// compiler can warn when a new Icon has no case here; such a value would fall through to an empty
// name.
QString tvIconName(tv_detail::Icon icon)
{
    using tv_detail::Icon;
    switch (icon) {
    case Icon::Play: return u"play_arrow"_qs;
    case Icon::EyeOff: return u"visibility_off"_qs;
    case Icon::CheckCircle: return u"check_circle"_qs;
    case Icon::HeartFilled: return u"favorite"_qs;
    case Icon::HeartOutline: return u"favorite_border"_qs;
    case Icon::NumberedList: return u"format_list_numbered"_qs;
    case Icon::Chip: return u"memory"_qs;
    case Icon::MovieFilter: return u"movie_filter"_qs;
    case Icon::AudioTrack: return u"audiotrack"_qs;
    case Icon::ClosedCaption: return u"closed_caption"_qs;
    }
    return {};
}

// A white glyph of the icon font over the page's dark backdrop.
QLabel *tvIconLabel(const QString &name, int pixelSize, double opacity = 1.0)
{
    auto *label = new QLabel;
    label->setStyleSheet(u"background: transparent;"_qs);
    // The glyph's colour comes from the palette and the style sheet sets only the background. An
    // opacity of 0.5, as for a disabled button, gives an alpha of 128.
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, QColor(255, 255, 255, qRound(opacity * 255)));
    label->setPalette(palette);
    MaterialIcons::set(label, name, pixelSize);
    return label;
}

// A picture, or with no address the black box with a centred icon.
QWidget *picture(const QString &url, double aspect, double radius, const QString &placeholder)
{
    auto *pic = new DetailPicture(url.isEmpty() ? std::nullopt : std::optional<QString>(url), aspect, radius);
    // The icon depends only on the address being empty. An address that is given but fails to load
    // gets no icon from here.
    if (url.isEmpty() && !placeholder.isEmpty()) {
        auto *grid = new QGridLayout(pic);
        grid->setContentsMargins(0, 0, 0, 0);
        QLabel *glyph = tvIconLabel(placeholder, 40, 0.6);
        glyph->setAlignment(Qt::AlignCenter);
        grid->addWidget(glyph, 0, 0);
    }
    return pic;
}

} // namespace

// Picks the opacity by theme, as the same tint needs a different strength on dark and light. It
// works on a copy, so the Look's primary stays unchanged.
QColor Look::primaryAt(double darkOpacity, double lightOpacity) const
{
    QColor c = primary;
    c.setAlphaF(float(dark ? darkOpacity : lightOpacity));
    return c;
}

// Takes a snapshot of scale and theme as they apply to the context widget; a later theme or scale
// change needs a new Look and newly built widgets.
Look lookOf(const QWidget *context)
{
    const AppTheme &theme = ThemeScope::of(context);
    Look look;
    look.s = uiScale(context);
    look.dark = theme.isDark();
    look.primary = theme.scheme.primary.isValid() ? theme.scheme.primary : QColor(0x1f, 0x9f, 0x75);
    // Relies on look.primary being set already: without a valid secondary colour both ends of the
    // media panel's gradient share the primary hue.
    look.secondary = theme.scheme.secondary.isValid() ? theme.scheme.secondary : look.primary;
    return look;
}

// The three layers are siblings, and later children lie on top, so the order of creation is the
// stacking order: picture, shade, scrolling content. Creating the shade after the scroll area
// would darken the texts too.
Scaffold::Scaffold(const QString &backdropUrl, std::optional<HeaderToneFilter> filter, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(u"tvDetail"_qs);
    auto *backdrop = new DetailPicture(backdropUrl.isEmpty() ? std::nullopt : std::optional<QString>(backdropUrl), 0, 0, this);
    backdrop->setObjectName(u"tvBackdrop"_qs);
    if (filter)
        backdrop->setToneFilter(*filter);
    m_backdrop = backdrop;
    // Top to bottom through black at 82 %, 60 % and 78 %.
    m_shade = new VerticalShade({{0, QColor(0, 0, 0, 209)}, {0.5, QColor(0, 0, 0, 153)}, {1, QColor(0, 0, 0, 199)}}, this);

    // The scale is read here once and fixes the margins. At 1.0 they are 32, 22, 32 and 30 pixels;
    // at 1.5 the left one would be 48 but stops at 44.
    const double s = uiScale(this);
    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(u"detailScroll"_qs);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    // The scroll area must not take the focus itself, or a remote would stop on an element that
    // does nothing when pressed.
    m_scroll->setFocusPolicy(Qt::NoFocus);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setStyleSheet(u"QScrollArea { background: transparent; }"_qs);
    auto *outer = new QWidget;
    auto *centre = new QHBoxLayout(outer);
    centre->setContentsMargins(scaled(32, s, 18, 44), scaled(22, s, 14, 32), scaled(32, s, 18, 44), scaled(30, s, 18, 44));
    auto *list = new QWidget;
    list->setObjectName(u"tvContent"_qs);
    // On wide screens the content stops growing at 1600 pixels and stays centred between the
    // margins.
    list->setMaximumWidth(1600);
    centre->addWidget(list, 1);
    m_column = new QVBoxLayout(list);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(0);
    // Set only after outer has its layout: QScrollArea does not show a widget properly whose
    // layout is added later.
    m_scroll->setWidget(outer);
    // Each of these widgets covers the backdrop, so one left with an opaque background would hide
    // picture and shade.
    detail_view::clearBackground({m_scroll, m_scroll->viewport(), outer, list});
}

// No layout manages the three layers, so they are stretched over the whole widget by hand. A
// further layer needs its own line here.
void Scaffold::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_backdrop->setGeometry(rect());
    m_shade->setGeometry(rect());
    m_scroll->setGeometry(rect());
}

// Returns a label without a parent; the layout it is added to gives it one. The font goes through
// setFont(), so callers can measure with label->fontMetrics() at once, and the style sheet carries
// only colours: opacity 0.88 becomes alpha 224.
QLabel *text(const QString &content, double pointSize, int weight, double opacity)
{
    auto *label = new QLabel(content);
    QFont font = label->font();
    font.setPointSizeF(pointSize);
    font.setWeight(QFont::Weight(weight));
    label->setFont(font);
    label->setStyleSheet(u"color: rgba(255,255,255,%1); background: transparent;"_qs.arg(qRound(opacity * 255)));
    return label;
}

QWidget *header(const QString &posterUrl, QWidget *textColumn, const Look &look)
{
    auto *row = new QWidget;
    row->setObjectName(u"tvHeader"_qs);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(scaled(26, look.s, 18, 34));
    // The height follows from the width at 2:3: at scale 1.0 the poster is 320 x 480, at 1.5 the
    // width is held at 420 and the height is 630. Both are fixed, so a long text column cannot
    // stretch it.
    const int width = scaled(320, look.s, 220, 420);
    QWidget *poster = picture(posterUrl, 2.0 / 3.0, scaled(20, look.s, 14, 26), u"image"_qs);
    poster->setObjectName(u"tvPoster"_qs);
    poster->setFixedSize(width, width * 3 / 2);
    layout->addWidget(poster, 0, Qt::AlignTop);
    layout->addWidget(textColumn, 1, Qt::AlignTop);
    return row;
}

// Lays out stars, mark, dot and running time from left to right in fixed pixels, without the
// scale. A mark "S01E05" and a running time "45m" give "S01E05 · 45m"; with one side missing the
// dot goes too.
QWidget *ratingLine(const tv_detail::RatingLine &line, const Look &look)
{
    Q_UNUSED(look);
    auto *row = new QWidget;
    row->setObjectName(u"tvRatingLine"_qs);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // An empty line still returns a widget, of size zero, so heroColumn() can add it without a
    // check.
    if (line.empty()) {
        row->setFixedSize(0, 0);
        return row;
    }
    if (line.stars) {
        const auto star = [&](Star::Fill fill, const QString &name) {
            auto *icon = new Star(fill);
            icon->setObjectName(name);
            layout->addWidget(icon, 0, Qt::AlignVCenter);
        };
        // The counts are drawn as given and should add up to five: three full, one half and one
        // outlined fill the row.
        for (int i = 0; i < line.stars->full; ++i)
            star(Star::Fill::Full, u"tvStarFull"_qs);
        if (line.stars->half)
            star(Star::Fill::Half, u"tvStarHalf"_qs);
        for (int i = 0; i < line.stars->outlined; ++i)
            star(Star::Fill::Outlined, u"tvStarOutlined"_qs);
        layout->addSpacing(8);
        QLabel *value = text(line.stars->value, 12, 800);
        value->setObjectName(u"tvRatingValue"_qs);
        layout->addWidget(value);
    }
    if (!line.mark.isEmpty()) {
        QLabel *mark = text(line.mark, 12, 900);
        mark->setObjectName(u"tvEpisodeMark"_qs);
        layout->addWidget(mark);
    }
    if (line.separator()) {
        layout->addSpacing(10);
        layout->addWidget(text(u"·"_qs, 12, 800, 0.7));
        layout->addSpacing(10);
    }
    if (!line.runtime.isEmpty()) {
        QLabel *runtime = text(line.runtime, 12, 700, 0.7);
        runtime->setObjectName(u"tvRuntime"_qs);
        layout->addWidget(runtime);
    }
    layout->addStretch(1);
    return row;
}

// These names identify a button independently of its label and icon, which change with the state,
// so the focus finds the same button after a rebuild. They have to differ from one another, as the
// search stops at the first usable match.
QString buttonName(tv_detail::Action action)
{
    using tv_detail::Action;
    switch (action) {
    case Action::Play: return u"tvButton_play"_qs;
    case Action::PlayedMark: return u"tvButton_played"_qs;
    case Action::Favorite: return u"tvButton_favorite"_qs;
    case Action::Episodes: return u"tvButton_episodes"_qs;
    case Action::PlayerCore: return u"tvButton_core"_qs;
    case Action::Video: return u"tvButton_video"_qs;
    case Action::Audio: return u"tvButton_audio"_qs;
    case Action::Subtitle: return u"tvButton_subtitle"_qs;
    }
    return {};
}

// Used for both rows: pills are round, never shortened in practice and may claim the initial
// focus; menu entries have a limited width and never do. The widgets are made in the order of the
// list, and the flow layout wraps them when the row is full.
QWidget *buttonRow(const QList<tv_detail::Button> &buttons, bool pills, const Look &look, bool autofocus,
                   const std::function<void(tv_detail::Action)> &onAction)
{
    const double s = look.s;
    const int spacing = scaled(14, s, 10, 18);
    auto *row = new QWidget;
    row->setObjectName(pills ? u"tvPillRow"_qs : u"tvMenuRow"_qs);
    auto *flow = new FlowLayout(spacing, spacing, row);
    for (const tv_detail::Button &b : buttons) {
        auto *inner = new QWidget;
        inner->setFixedHeight(scaled(52, s, 44, 62));
        auto *l = new QHBoxLayout(inner);
        const int pad = scaled(16, s, 12, 18);
        l->setContentsMargins(pad, 0, pad, 0);
        l->setSpacing(scaled(10, s, 8, 14));
        // A button without an action is shown dimmed, as the toolkit draws disabled buttons.
        const double opacity = b.enabled ? 1.0 : 0.5;
        l->addWidget(tvIconLabel(tvIconName(b.icon), scaled(22, s, 18, 26), opacity));
        QLabel *label = text(b.label, 12, 800, opacity);
        label->setObjectName(u"tvButtonLabel"_qs);
        label->setWordWrap(false);
        if (!pills)
            label->setMaximumWidth(scaled(420, s, 300, 520));
        // Needs the font and the maximum width set above. Menu labels are cut at 420 pixels at
        // scale 1.0, within 300 to 520; the 10000 for pills amounts to no limit. The uncut text
        // stays in the button's "label" property.
        label->setText(label->fontMetrics().elidedText(b.label, Qt::ElideRight, pills ? 10000 : label->maximumWidth()));
        l->addWidget(label);

        TvFocusable::Options options;
        // The player core entry only informs: it has no handler even when enabled, and is
        // therefore passed on as disabled, yet drawn at full opacity because dimming follows
        // b.enabled. The action is captured by value, as b ends with the loop.
        if (b.enabled && b.action != tv_detail::Action::PlayerCore)
            options.onPressed = [onAction, action = b.action] { onAction(action); };
        options.enabled = bool(options.onPressed);
        options.autofocus = pills && autofocus && b.autofocus;
        if (pills) {
            options.borderRadius = 999;
            options.backgroundColor = b.primary ? QColor(0x1f, 0x9f, 0x75, qRound(0.86 * 255)) : black(0.30);
            options.focusedBackgroundColor =
                b.primary ? QColor(0x1f, 0x9f, 0x75, qRound(0.96 * 255)) : look.primaryAt(0.20, 0.16);
        } else {
            options.borderRadius = scaled(18, s, 14, 22);
            options.backgroundColor = black(0.26);
            options.focusedBackgroundColor = look.primaryAt(0.18, 0.14);
        }
        auto *button = new TvFocusable(inner, options);
        button->setObjectName(buttonName(b.action));
        button->setProperty("label", b.label);
        flow->addWidget(button);
    }
    return row;
}

// Stacks the texts from top to bottom. The gaps belong to the optional parts and are added along
// with them, so a missing part leaves no hole.
QWidget *heroColumn(const HeroTexts &hero, const Look &look, bool autofocus,
                    const std::function<void(tv_detail::Action)> &onAction)
{
    const double s = look.s;
    const int gap = scaled(10, s, 8, 14);
    auto *texts = new QWidget;
    auto *col = new QVBoxLayout(texts);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    QLabel *title = text(hero.title, 22, 900);
    title->setObjectName(u"tvTitle"_qs);
    title->setWordWrap(true);
    col->addWidget(title);
    col->addSpacing(gap);
    // Decided by whether a value is set, not by its text: an empty string that is set still takes
    // up a line.
    if (hero.episodeLine) {
        QLabel *line = text(*hero.episodeLine, 16, 800, 0.96);
        line->setObjectName(u"tvEpisodeLine"_qs);
        line->setWordWrap(true);
        col->addWidget(line);
        col->addSpacing(gap);
    }
    col->addWidget(ratingLine(hero.rating, look));
    if (!hero.dateLine.isEmpty()) {
        col->addSpacing(scaled(8, s, 6, 12));
        QLabel *date = text(hero.dateLine, 12, 700, 0.7);
        date->setObjectName(u"tvDateLine"_qs);
        col->addWidget(date);
    }
    col->addSpacing(scaled(16, s, 12, 22));
    col->addWidget(buttonRow(hero.pills, true, look, autofocus, onAction));
    // Lets the page put a widget of its own between pills and menu; an unset function is skipped.
    if (hero.underPills)
        col->addWidget(hero.underPills());
    if (!hero.menu.isEmpty()) {
        col->addSpacing(scaled(14, s, 10, 18));
        // Without autofocus, so the menu does not compete with the pills for the initial focus.
        col->addWidget(buttonRow(hero.menu, false, look, false, onAction));
    }
    if (!hero.overview.isEmpty()) {
        col->addSpacing(scaled(14, s, 10, 18));
        QLabel *overview = text(hero.overview, 11, 400, 0.88);
        overview->setObjectName(u"tvOverview"_qs);
        // Three lines at most, cut with an ellipsis, at a width the column keeps beside the poster.
        overview->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        // simplified() turns line breaks and runs of spaces into single spaces, so paragraphs do
        // not use up the three lines. The width of 600 is fixed, whatever the column's real width;
        // the tooltip keeps the full text.
        overview->setText(elidedLines(hero.overview.simplified(), overview->font(), 600, 3).join(u'\n'));
        overview->setToolTip(hero.overview);
        col->addWidget(overview);
    }
    return texts;
}

TvFocusable *railCard(const QString &pictureUrl, double aspect, const QString &label, int width, bool placeholderPerson,
                      QColor background, QColor focused, const Look &look, std::function<void()> onPressed)
{
    const double s = look.s;
    auto *inner = new QWidget;
    auto *l = new QVBoxLayout(inner);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(placeholderPerson ? scaled(10, s, 8, 12) : scaled(8, s, 6, 10));
    const int pad = placeholderPerson ? scaled(10, s, 8, 12) : scaled(8, s, 6, 12);
    // The picture size is worked out from the card's width, not left to the layout. A width of 200
    // at scale 1.0 with an image placeholder has a pad of 8: 200 - 16 - 12 = 172, and an aspect of
    // 16:9 makes it 96 high. The aspect must not be zero, and the width must exceed the
    // deductions.
    const int pictureWidth = width - 2 * pad - 12;
    QWidget *pic = picture(pictureUrl, aspect, scaled(14, s, 10, 18), placeholderPerson ? u"person"_qs : u"image"_qs);
    pic->setFixedSize(pictureWidth, int(pictureWidth / aspect));
    l->addWidget(pic);
    // Created empty so that its font can measure the label before the cut text is set; the tooltip
    // and the "label" property keep the whole one.
    QLabel *name = text({}, 12, 800);
    name->setObjectName(u"tvCardLabel"_qs);
    name->setText(name->fontMetrics().elidedText(label, Qt::ElideRight, pictureWidth));
    name->setToolTip(label);
    l->addWidget(name);
    TvFocusable::Options options;
    options.onPressed = std::move(onPressed);
    options.borderRadius = scaled(18, s, 14, 22);
    options.padding = QMargins(pad, pad, pad, pad);
    options.backgroundColor = background;
    options.focusedBackgroundColor = focused;
    auto *card = new TvFocusable(inner, options);
    card->setProperty("label", label);
    card->setFixedWidth(width);
    return card;
}

QWidget *rail(const QList<QWidget *> &items, int spacing, int height)
{
    QWidget *row = detail_view::horizontalRow(items, spacing, height);
    // Keeps the row itself out of the focus order, so that the focus moves from card to card.
    row->setFocusPolicy(Qt::NoFocus);
    // The focus scrolls the rail; a remote has nothing to drag a bar with.
    if (auto *area = qobject_cast<QScrollArea *>(row))
        area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    return row;
}

QWidget *mediaInfoSection(const tv_detail::MediaInfo &info, const Look &look, bool episodePage)
{
    const double s = look.s;
    auto *section = new QWidget;
    section->setObjectName(episodePage ? u"tvMediaSourceInfo"_qs : u"tvMediaInfo"_qs);
    auto *col = new QVBoxLayout(section);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    col->addWidget(detail_view::sectionTitle(info.title));
    col->addSpacing(scaled(10, s, 8, 14));
    if (info.empty) {
        QLabel *empty = text(*info.empty, 11, 600, 0.7);
        empty->setObjectName(u"tvMediaInfoEmpty"_qs);
        col->addWidget(empty);
        return section;
    }
    if (episodePage) {
        QLabel *headerLine = text({}, 12, 700, 0.7);
        headerLine->setObjectName(u"tvMediaInfoHeader"_qs);
        headerLine->setText(info.header);
        col->addWidget(headerLine);
    } else {
        auto *row = new QWidget;
        auto *rl = new QHBoxLayout(row);
        rl->setContentsMargins(0, 0, 0, 0);
        rl->setSpacing(scaled(16, s, 12, 20));
        QLabel *container = text(info.container, 16, 900);
        container->setObjectName(u"tvMediaInfoContainer"_qs);
        rl->addWidget(container);
        if (!info.size.isEmpty())
            rl->addWidget(text(info.size, 12, 800, 0.7));
        rl->addStretch(1);
        const int radius = scaled(18, s, 14, 22);
        auto *panel = new QWidget;
        auto *pl = new QVBoxLayout(panel);
        const int pad = scaled(16, s, 12, 20);
        pl->setContentsMargins(pad, pad, pad, pad);
        pl->addWidget(row);
        QColor from = look.primary;
        from.setAlphaF(look.dark ? 0.18f : 0.14f);
        QColor to = look.secondary;
        to.setAlphaF(look.dark ? 0.10f : 0.08f);
        panel->setObjectName(u"tvMediaInfoPanel"_qs);
        panel->setAttribute(Qt::WA_StyledBackground);
        // The selector by object name keeps the gradient off the labels inside the panel. HexArgb
        // is needed because the plain colour name would drop the alpha and paint the panel opaque.
        panel->setStyleSheet(u"#tvMediaInfoPanel { border-radius: %1px; background: qlineargradient(x1:0, y1:0, x2:1, y2:1,"
                             u" stop:0 %2, stop:1 %3); }"_qs.arg(radius).arg(from.name(QColor::HexArgb), to.name(QColor::HexArgb)));
        col->addWidget(panel);
    }
    col->addSpacing(scaled(12, s, 10, 18));
    if (info.cards.isEmpty()) {
        QLabel *none = text(u"暂无流信息"_qs, 11, 600, 0.7);
        none->setObjectName(u"tvMediaInfoEmpty"_qs);
        col->addWidget(none);
        return section;
    }
    const int cardWidth = scaled(360, s, 280, 520);
    const int pad = scaled(14, s, 10, 18);
    // A fixed label width lines up the values of all rows in a card. At scale 1.0 a card of 360
    // leaves at most 360 - 28 - 96 - 10 = 226 pixels for a value, which wraps beyond that.
    const int labelColumn = scaled(96, s, 84, 124);
    const int lineGap = scaled(6, s, 4, 8);
    QList<QWidget *> cards;
    for (const tv_detail::InfoCard &card : info.cards) {
        auto *inner = new QWidget;
        auto *l = new QVBoxLayout(inner);
        l->setContentsMargins(0, 0, 0, 0);
        l->setSpacing(0);
        auto *heading = new QHBoxLayout;
        heading->setSpacing(10);
        const QString name = card.kind == tv_detail::StreamKind::Video ? u"videocam"_qs
            : card.kind == tv_detail::StreamKind::Audio                ? u"audiotrack"_qs
                                                                       : u"closed_caption"_qs;
        heading->addWidget(tvIconLabel(name, scaled(22, s, 18, 26)));
        QLabel *title = text(card.title, 12, 800);
        title->setObjectName(u"tvInfoCardTitle"_qs);
        heading->addWidget(title);
        heading->addStretch(1);
        l->addLayout(heading);
        l->addSpacing(scaled(10, s, 8, 14));
        for (const tv_detail::InfoLine &line : card.lines) {
            auto *lineRow = new QHBoxLayout;
            lineRow->setSpacing(10);
            QLabel *name = text(line.label, 10, 700, 0.7);
            name->setFixedWidth(labelColumn);
            name->setAlignment(Qt::AlignLeft | Qt::AlignTop);
            lineRow->addWidget(name, 0, Qt::AlignTop);
            QLabel *value = text(line.value, 10, 700);
            value->setWordWrap(true);
            value->setAlignment(Qt::AlignLeft | Qt::AlignTop);
            lineRow->addWidget(value, 1, Qt::AlignTop);
            l->addLayout(lineRow);
            l->addSpacing(lineGap);
        }
        // Takes up the spare height, so the lines of a short card stay at the top instead of
        // spreading out.
        l->addStretch(1);
        // The card has no press handler. It is wrapped for its focus background and because the
        // rail, having no scroll bar, is moved by the focus.
        TvFocusable::Options options;
        options.borderRadius = scaled(18, s, 14, 22);
        options.padding = QMargins(pad, pad, pad, pad);
        options.backgroundColor = black(0.22);
        options.focusedBackgroundColor = look.primaryAt(0.18, 0.14);
        auto *focusable = new TvFocusable(inner, options);
        focusable->setObjectName(u"tvInfoCard"_qs);
        focusable->setFixedWidth(cardWidth);
        cards << focusable;
    }
    col->addWidget(rail(cards, scaled(14, s, 10, 18), scaled(440, s, 320, 620)));
    return section;
}

namespace {

// Tries to focus the named element and puts itself off while the view is hidden, since children of
// a hidden view do not count as visible. The QPointer covers a view deleted in the meantime.
void focusNamed(QPointer<QWidget> view, const QString &name, int tries)
{
    if (!view)
        return;
    // The view is shown by a queued call once its page has taken it; wait for that.
    if (!view->isVisible()) {
        // Each retry waits for one more pass of the event loop. Starting from 3, the view is
        // looked at four times at most, and then the focus is left as it is.
        if (tries > 0)
            QTimer::singleShot(0, view, [view, name, tries] { focusNamed(view, name, tries - 1); });
        return;
    }
    const auto focusable = [](QWidget *w) { return w->isVisible() && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus); };
    // Several widgets may share a name, as the media cards do with "tvInfoCard"; the first usable
    // one gets the focus, not necessarily the one that had it before.
    for (QWidget *w : view->findChildren<QWidget *>(name))
        if (focusable(w)) {
            w->setFocus(Qt::OtherFocusReason);
            return;
        }
    // The element went away or was disabled: the first element of the page takes the focus.
    for (TvFocusable *w : view->findChildren<TvFocusable *>())
        if (focusable(w)) {
            w->setFocus(Qt::OtherFocusReason);
            return;
        }
}

} // namespace

// Puts the first attempt into the event loop, after the calls already queued, so the caller can go
// on to show the view. An empty name means nothing was remembered and leaves the focus alone.
void restoreFocus(QWidget *view, const QString &name)
{
    if (name.isEmpty())
        return;
    QPointer<QWidget> target(view);
    QTimer::singleShot(0, view, [target, name] { focusNamed(target, name, 3); });
}

// Belongs to the page and ends with it, which also ends the connection to the application's
// signal.
FocusMemory::FocusMemory(QWidget *page) : QObject(page), m_page(page)
{
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget *, QWidget *now) {
        // Keeps the last useful name: losing the focus altogether, widgets without a name and
        // widgets outside the page do not overwrite it. It does follow any other named widget in
        // the page, so the name should be read before the old view is taken down and the focus
        // jumps elsewhere.
        if (now && !now->objectName().isEmpty() && m_page->isAncestorOf(now) && now->isVisible())
            m_name = now->objectName();
    });
}

} // namespace tavimo::tv_detail_view
