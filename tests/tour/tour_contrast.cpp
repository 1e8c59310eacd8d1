#include "tour_contrast.h"

#include "contrast.h"

#include "tour_context.h"

#include "app/tavimo_app.h"
#include "app/pages/network_playback/tv_playback_bars.h"
#include "player/playback_controls.h"
#include "player/playback_seek_bar.h"
#include "ui/components/app_slider.h"
#include "ui/components/kit_field_look.h"
#include "ui/components/kit_text_area.h"
#include "ui/components/media_poster_tile.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QGraphicsOpacityEffect>
#include <QHash>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QWidgetAction>
#include <QPlainTextEdit>
#include <QStyleOptionFrame>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionButton>

#include <algorithm>
#include <cmath>
#include <optional>

namespace tavimo::tour {

namespace {

constexpr double textRatio = 4.5;
constexpr double iconRatio = 3.0;

// Pairs the design fixes: the cinematic shell's tab colours, the desktop detail palette's hero
// texts over the item's backdrop (its play button's accent, the played toggle's success green,
// the muted subtitle, the body and link colours of the overview), and the rating badges' white
// on green.
const QStringList exemptNames{u"cinematicTab"_qs,  u"detailPlay"_qs,     u"detailWatched"_qs,       u"detailSubtitle"_qs,
                              u"detailOverview"_qs, u"ratingBadge"_qs, u"detailOverviewToggle"_qs};

bool exempt(const QWidget *w)
{
    for (const QWidget *at = w; at; at = at->parentWidget())
        // The transport controls: white and the template's accent on their translucent panel over
        // the picture, as the design gives them.
        if (exemptNames.contains(at->objectName()) || qobject_cast<const PlaybackControls *>(at))
            return true;
    return false;
}

// How opaque the widget is drawn through the opacity effects on it and its parents: a control
// faded out until hovered is not on screen.
double drawnOpacity(const QWidget *w)
{
    double opacity = 1;
    for (const QWidget *at = w; at; at = at->parentWidget())
        if (auto *effect = qobject_cast<QGraphicsOpacityEffect *>(at->graphicsEffect()); effect && effect->isEnabled())
            opacity *= effect->opacity();
    return opacity;
}

// Whether another widget lies over the middle of w (a panel slid over a bar): what is there to
// read is that widget's, not w's. Widgets that let the pointer through do not count.
bool covered(const QWidget *top, const QWidget *w, const QRect &local)
{
    const QPoint centre = w->mapTo(top, local.center());
    const QWidget *at = top->childAt(centre);
    return at && at != w && !w->isAncestorOf(at) && !at->isAncestorOf(w);
}

// Whether a window shown above w's (a menu opened over the page) lies over the middle of w.
bool underAnotherWindow(const TourContext &ctx, const QWidget *top, const QWidget *w, const QRect &local)
{
    const QPoint centre = w->mapToGlobal(local.center());
    for (QWidget *other : ctx.shownWindows())
        if (other != top && other->isWindow() && (other->windowFlags() & Qt::Popup) == Qt::Popup
            && other->frameGeometry().contains(centre))
            return true;
    return false;
}

// Where the widget's area lies in the picture, in its pixels; empty when it is off the picture.
QRect pictureArea(const TourContext &ctx, const QImage &image, const QWidget *w, QRect local, bool wholeScreen, qreal dpr)
{
    const QPoint origin = wholeScreen ? w->mapToGlobal(local.topLeft()) - w->window()->screen()->geometry().topLeft()
                                      : w->mapTo(&ctx.window(), local.topLeft());
    return QRect(origin * dpr, local.size() * dpr).intersected(image.rect());
}

// The most common colour of an area: what is painted behind the thin strokes in it.
QRgb commonColour(const QImage &image, const QRect &area)
{
    QHash<QRgb, int> counts;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            ++counts[image.pixel(x, y)];
    QRgb common = 0;
    int most = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > most)
            most = it.value(), common = it.key();
    return common;
}

QRgb over(const QColor &top, QRgb below)
{
    const double a = top.alphaF();
    const auto mix = [a](int t, int b) { return int(std::lround(t * a + b * (1 - a))); };
    return qRgb(mix(top.red(), qRed(below)), mix(top.green(), qGreen(below)), mix(top.blue(), qBlue(below)));
}

// A framed line edit's, drop-down box's or multi-line field's outline over what lies just above
// it; none when the field draws no outline, or draws the one the template's input border fixes
// (the theme gives its colour, a faint one by design).
std::optional<double> fieldOutlineContrast(const TourContext &ctx, const QImage &image, const QWidget *w,
                                           const QRect &local, bool wholeScreen, qreal dpr)
{
    auto *edit = qobject_cast<const QLineEdit *>(w);
    auto *combo = qobject_cast<const QComboBox *>(w);
    auto *area = qobject_cast<const KitTextArea *>(w);
    if (!(edit && edit->hasFrame() && !qobject_cast<const QComboBox *>(w->parentWidget())) && !(combo && !combo->isEditable())
        && !area)
        return std::nullopt;
    if (local != w->rect())
        return std::nullopt;
    const KitFieldLook look = area ? area->look() : KitFieldLook::of(w, w->palette());
    if (!look.outline || look.outline->color.alpha() == 0)
        return std::nullopt;
    const AppTheme &theme = themeOnSurface(w, w->palette());
    if (theme.inputEnabledBorder && theme.inputEnabledBorder->side && look.outline->color == theme.inputEnabledBorder->side->color)
        return std::nullopt;
    const QRect strip = pictureArea(ctx, image, w, QRect(w->width() / 4, -4, w->width() / 2, 3), wholeScreen, dpr);
    if (strip.width() < 4 || strip.height() < 2)
        return std::nullopt;
    const QRgb behind = commonColour(image, strip);
    return test::contrastRatio(over(look.outline->color, behind), behind);
}

// Where a field's typed text lies, inside its frame: a framed line edit's text rectangle, or the
// lines of a multi-line field's editor; none for an empty field (its placeholder is not typed).
std::optional<QRect> typedTextArea(const QWidget *w)
{
    if (auto *edit = qobject_cast<const QLineEdit *>(w)) {
        if (edit->text().isEmpty() || edit->echoMode() != QLineEdit::Normal
            || qobject_cast<const QComboBox *>(w->parentWidget()))
            return std::nullopt;
        QStyleOptionFrame option;
        option.initFrom(edit);
        option.lineWidth = edit->hasFrame() ? 1 : 0;
        const QRect text = edit->style()->subElementRect(QStyle::SE_LineEditContents, &option, edit);
        const int h = edit->fontMetrics().height();
        return QRect(text.left(), text.center().y() - h / 2, text.width(), h).intersected(edit->rect());
    }
    const QPlainTextEdit *editor = nullptr;
    if (auto *area = qobject_cast<const KitTextArea *>(w))
        editor = area->editor();
    else if (auto *plain = qobject_cast<const QPlainTextEdit *>(w); plain && !qobject_cast<const KitTextArea *>(w->parentWidget()))
        editor = plain;
    if (!editor || editor->toPlainText().trimmed().isEmpty())
        return std::nullopt;
    const QWidget *viewport = editor->viewport();
    const QRect lines = QRect(viewport->mapTo(w, QPoint(0, 0)), viewport->size()).adjusted(2, 2, -2, -2);
    return lines.intersected(w->rect());
}

QString failure(const QWidget *w, const QString &what, double found, double needed)
{
    return u"%1 \"%2\" (%3) at %4:1, needs %5:1"_qs.arg(QString::fromLatin1(w->metaObject()->className()), what.left(40),
                                                        w->objectName())
        .arg(found, 0, 'f', 2)
        .arg(needed);
}

// Where a point of the widget lies in the picture; none when off it.
std::optional<QPoint> picturePoint(const TourContext &ctx, const QImage &image, const QWidget *w, QPointF at,
                                   bool wholeScreen, qreal dpr)
{
    const QRect area = pictureArea(ctx, image, w, QRect(at.toPoint(), QSize(1, 1)), wholeScreen, dpr);
    if (area.isEmpty())
        return std::nullopt;
    return area.topLeft();
}

// A stretch of a track, from x0 to x1 along the lines ys across it, against what lies just above
// the track (at aboveY), as drawn: column by column, since a translucent track and the picture
// behind it change along its length. A column reads as its strongest line (a slider's division
// dot covers only the middle of a column); the weakest tenth of the columns decides; none when
// the stretch is too short to read.
std::optional<double> stretchContrast(const TourContext &ctx, const QImage &image, const QWidget *w, double x0,
                                      double x1, const QList<double> &ys, double aboveY, bool wholeScreen, qreal dpr)
{
    QList<double> ratios;
    for (double x = std::ceil(x0); x <= x1; x += 1) {
        const std::optional<QPoint> above = picturePoint(ctx, image, w, QPointF(x, aboveY), wholeScreen, dpr);
        if (!above)
            continue;
        std::optional<double> best;
        for (const double y : ys)
            if (const std::optional<QPoint> on = picturePoint(ctx, image, w, QPointF(x, y), wholeScreen, dpr))
                best = std::max(best.value_or(0), test::contrastRatio(image.pixel(*on), image.pixel(*above)));
        if (best)
            ratios.append(*best);
    }
    if (ratios.size() < 8)
        return std::nullopt;
    std::sort(ratios.begin(), ratios.end());
    return ratios.at(ratios.size() / 10);
}

// A seek track's geometry in its widget: the track, where the played and the buffered parts end,
// the thumb's half width (none drawn: 0), and whether a Part fixes the played part's colour.
struct SeekTrack
{
    QRectF track;
    double playedX = 0;
    double bufferedX = 0;
    double thumbHalf = 0;
    bool playedFixed = false;
    bool bufferedFixed = false;
    // The transport bar's colours, when the track lies on its panel.
    std::optional<PlaybackControlsLook> onPanel;
};

std::optional<SeekTrack> seekTrackOf(const QWidget *w)
{
    if (auto *bar = qobject_cast<const PlaybackSeekBar *>(w)) {
        // A bar with nothing to seek is drawn faint on purpose.
        if (!bar->params().enabled)
            return std::nullopt;
        const QRectF track = bar->trackRect();
        const double total = double(bar->totalMs());
        const double buffered = std::clamp(double(bar->params().buffered.count() / 1000), 0.0, total);
        // In the transport bar the played part takes its accent, the buffered part white at 0.3
        // and the panel its translucent colour over the picture, as that bar is given: only the
        // rest's own colour is chosen, and it is measured on the panel itself. The local screen's
        // own bar chooses all three and is measured as drawn.
        bool transport = false;
        for (const QWidget *at = bar->parentWidget(); at && !transport; at = at->parentWidget())
            transport = qobject_cast<const PlaybackControls *>(at) != nullptr;
        return SeekTrack{track, track.left() + bar->shownMs() / total * track.width(),
                         track.left() + buffered / total * track.width(), 10, transport, transport,
                         transport ? std::optional(bar->look()) : std::nullopt};
    }
    if (auto *bar = qobject_cast<const TvProgressBar *>(w)) {
        // The played part is the theme's primary, as the TV bar is given.
        const QRectF track(0, 0, bar->width(), bar->height());
        return SeekTrack{track, bar->played * track.width(), std::max(bar->played, bar->buffered) * track.width(), 0, true};
    }
    return std::nullopt;
}

// A seek track's played, buffered and remaining stretches against what lies just above it: the
// unplayed stretches read 3:1, the played one at least as strongly.
void checkSeekTrack(const TourContext &ctx, const QImage &image, const QWidget *w, const SeekTrack &seek, bool wholeScreen,
                    qreal dpr, QStringList &out)
{
    if (seek.onPanel) {
        const QRgb panel = over(seek.onPanel->panel, qRgb(0, 0, 0));
        const double found = test::contrastRatio(over(seek.onPanel->inactiveTrack, panel), panel);
        if (found < iconRatio)
            out.append(failure(w, u"unplayed track on its panel"_qs, found, iconRatio));
        return;
    }
    const double y = seek.track.center().y();
    // Clear of heat-map bins, which stand 1 px over the track.
    const double above = seek.track.top() - 4;
    const double edge = 3;
    const double left = seek.track.left() + edge, right = seek.track.right() - edge;
    const double thumbEnd = seek.playedX + seek.thumbHalf;
    const std::optional<double> played =
        stretchContrast(ctx, image, w, left, seek.playedX - seek.thumbHalf - edge, {y}, above, wholeScreen, dpr);
    const std::optional<double> buffered =
        stretchContrast(ctx, image, w, thumbEnd + edge, seek.bufferedX - edge, {y}, above, wholeScreen, dpr);
    const std::optional<double> rest =
        stretchContrast(ctx, image, w, std::max(thumbEnd, seek.bufferedX) + edge, right, {y}, above, wholeScreen, dpr);
    double unplayed = 0;
    for (const auto &[part, found] : {std::pair{u"buffered track"_qs, seek.bufferedFixed ? std::nullopt : buffered},
                                      std::pair{u"unplayed track"_qs, rest}})
        if (found) {
            unplayed = std::max(unplayed, *found);
            if (*found < iconRatio)
                out.append(failure(w, part, *found, iconRatio));
        }
    if (played && !seek.playedFixed && *played < std::max(iconRatio, unplayed))
        out.append(failure(w, u"played track"_qs, *played, std::max(iconRatio, unplayed)));
}


} // namespace

bool contrastChecked(const QString &)
{
    // Every page the tour pictures is read by someone: none goes unchecked.
    return true;
}

bool symbolsChecked(const QString &step)
{
    return contrastChecked(step);
}

QStringList contrastFailures(const TourContext &ctx, const QPixmap &picture)
{
    const QImage image = picture.toImage().convertToFormat(QImage::Format_RGB32);
    const bool wholeScreen = ctx.shownWindows().size() > 1;
    const qreal dpr = picture.devicePixelRatio();
    QStringList out;
    for (QWidget *top : ctx.shownWindows()) {
        // A window dimmed behind a modal sheet is not there to be read.
        if (auto *barrier = top->findChild<QWidget *>(u"sheetBarrier"_qs); barrier && barrier->isVisible())
            continue;
        // An open menu's enabled entries, each row's label and icon against the menu's surface.
        // A row a widget of the page draws (the sidebar's delete entry, in the colour its design
        // fixes) is the page's own.
        if (auto *menu = qobject_cast<QMenu *>(top); menu && wholeScreen) {
            for (QAction *action : menu->actions()) {
                if (!action->isVisible() || !action->isEnabled() || action->isSeparator() || action->text().isEmpty()
                    || qobject_cast<QWidgetAction *>(action))
                    continue;
                const QRect row = menu->actionGeometry(action).adjusted(8, 4, -8, -4);
                const QRect area = pictureArea(ctx, image, menu, row, wholeScreen, dpr);
                if (area.width() >= 4 && area.height() >= 4)
                    if (const double found = test::inkContrast(image, area); found < textRatio)
                        out.append(failure(menu, action->text(), found, textRatio));
            }
            continue;
        }
        QList<QWidget *> widgets = top->findChildren<QWidget *>();
        widgets.prepend(top);
        for (QWidget *w : widgets) {
            const std::optional<SeekTrack> seek = seekTrackOf(w);
            if (!w->isVisible() || !w->isEnabled() || w->visibleRegion().isEmpty() || (!seek && exempt(w))
                || drawnOpacity(w) < 0.5)
                continue;
            const QRect local = w->visibleRegion().boundingRect();
            // Cut by the edge of a scrolled view: no text to read there.
            if (local.height() < w->height() * 0.6)
                continue;
            if (!wholeScreen && w->window() != &ctx.window())
                continue;
            if (covered(top, w, local) || underAnotherWindow(ctx, top, w, local))
                continue;
            // A poster's title and subtitle lines under its picture.
            if (auto *tile = qobject_cast<MediaPosterTile *>(w)) {
                const QRect lines = QRect(0, int(tile->pictureRect().bottom()) + 1, tile->width(),
                                          tile->height() - int(tile->pictureRect().bottom()) - 1)
                                        .intersected(local);
                const QRect area = pictureArea(ctx, image, tile, lines, wholeScreen, dpr);
                if (area.width() >= 4 && area.height() >= 4 && lines.height() >= tile->height() - tile->pictureRect().height() - 1)
                    if (const double found = test::inkContrast(image, area); found < textRatio)
                        out.append(failure(w, tile->data().title, found, textRatio));
                continue;
            }
            if (seek) {
                checkSeekTrack(ctx, image, w, *seek, wholeScreen, dpr, out);
                continue;
            }
            // A slider's filled and unfilled stretches as drawn, against what lies just above the
            // track, each where it has a length (a full volume has no unfilled stretch): the
            // unfilled one reads, and the filled one reads at least as strongly.
            if (auto *slider = qobject_cast<AppSlider *>(w)) {
                const QRectF track = slider->trackRect();
                const double x = track.left() + slider->fraction() * track.width();
                QList<double> ys;
                for (double y = std::floor(track.top()) + 0.5; y < track.bottom(); y += 1)
                    ys.append(y);
                const double above = track.top() - 4;
                const double thumb = 10, edge = 3;
                const std::optional<double> filled = stretchContrast(ctx, image, w, track.left() + edge,
                                                                     x - thumb - edge, ys, above, wholeScreen, dpr);
                const std::optional<double> unfilled = stretchContrast(ctx, image, w, x + thumb + edge,
                                                                       track.right() - edge, ys, above, wholeScreen, dpr);
                if (unfilled && *unfilled < iconRatio)
                    out.append(failure(w, u"unfilled track"_qs, *unfilled, iconRatio));
                const double needed = std::max(iconRatio, unfilled.value_or(0));
                if (filled && *filled < needed)
                    out.append(failure(w, u"filled track"_qs, *filled, needed));
                continue;
            }
            // The text typed into a field or area, against the field's own fill.
            if (const std::optional<QRect> typed = typedTextArea(w)) {
                const QRect area = pictureArea(ctx, image, w, *typed, wholeScreen, dpr);
                if (area.width() >= 4 && area.height() >= 4)
                    if (const double found = test::inkContrast(image, area); found < textRatio)
                        out.append(failure(w, u"typed text"_qs, found, textRatio));
            }
            // A field's outline against what lies around the field, where the template draws one.
            if (const std::optional<double> found = fieldOutlineContrast(ctx, image, w, local, wholeScreen, dpr);
                found && *found < iconRatio)
                out.append(failure(w, u"field outline"_qs, *found, iconRatio));
            auto *label = qobject_cast<QLabel *>(w);
            auto *button = qobject_cast<QAbstractButton *>(w);
            if (!label && !button)
                continue;
            // A check box's or radio button's mark against what it stands on.
            if (qobject_cast<QCheckBox *>(w) || qobject_cast<QRadioButton *>(w)) {
                QStyleOptionButton option;
                option.initFrom(w);
                const QRect mark = w->style()
                                       ->subElementRect(qobject_cast<QCheckBox *>(w) ? QStyle::SE_CheckBoxIndicator
                                                                                    : QStyle::SE_RadioButtonIndicator,
                                                        &option, w)
                                       .adjusted(-2, -2, 2, 2)
                                       .intersected(local);
                const QRect area = pictureArea(ctx, image, w, mark, wholeScreen, dpr);
                if (area.width() >= 4 && area.height() >= 4)
                    if (const double found = test::inkContrast(image, area); found < iconRatio)
                        out.append(failure(w, u"mark of "_qs + button->text().trimmed(), found, iconRatio));
            }
            const QString text = (label ? label->text() : button->text()).trimmed();
            const bool icon = text.isEmpty() && ((button && !button->icon().isNull()) || (label && !label->pixmap().isNull()));
            if (text.isEmpty() && !icon)
                continue;
            const QRect area = pictureArea(ctx, image, w, local, wholeScreen, dpr);
            if (area.width() < 4 || area.height() < 4)
                continue;
            const double found = test::inkContrast(image, area);
            const double needed = icon ? iconRatio : textRatio;
            if (found < needed)
                out.append(failure(w, icon ? u"icon"_qs : text, found, needed));
        }
    }
    return out;
}

QStringList symbolIconTexts(const TourContext &ctx)
{
    // Arrows other than the plain ones of key names, technical symbols, geometric shapes, dingbats and pictographs.
    static const QRegularExpression symbols(
        u"[\\x{219A}-\\x{21FF}\\x{2300}-\\x{23FF}\\x{25A0}-\\x{27BF}\\x{27F0}-\\x{27FF}\\x{2B00}-\\x{2BFF}\\x{1F300}-\\x{1FAFF}]"_qs);
    QStringList out;
    for (const QString &text : ctx.visibleTexts())
        if (text.contains(symbols))
            out.append(text);
    return out;
}

} // namespace tavimo::tour
