#include "tour_contrast.h"

#include "contrast.h"

#include "tour_context.h"

#include "app/tavimo_app.h"

#include <QAbstractButton>
#include <QGraphicsOpacityEffect>
#include <QHash>
#include <QImage>
#include <QLabel>
#include <QRegularExpression>
#include <QScreen>

#include <cmath>

namespace tavimo::tour {

namespace {

constexpr double textRatio = 4.5;
constexpr double iconRatio = 3.0;

// Pairs the design fixes: the cinematic shell's tab colours and the detail hero's accent play
// button. (The detail palette's muted text is painted, not a label, so it is never measured.)
const QStringList exemptNames{u"cinematicTab"_qs, u"detailPlay"_qs};

// The most common colour of the area (what is painted behind the text), and the colour that
// stands out most against it (the text's or icon's ink, where its strokes are fully covered).
double contrastIn(const QImage &image, const QRect &area)
{
    QHash<QRgb, int> counts;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            ++counts[image.pixel(x, y) & 0xFFF0F0F0];
    QRgb background = 0;
    int most = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > most)
            most = it.value(), background = it.key();
    double best = 1.0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            best = std::max(best, test::contrastRatio(image.pixel(x, y), background));
    return best;
}

bool exempt(const QWidget *w)
{
    for (const QWidget *at = w; at; at = at->parentWidget())
        if (exemptNames.contains(at->objectName()))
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

} // namespace

bool contrastChecked(const QString &step)
{
    static const QStringList prefixes{u"server-"_qs,  u"settings-"_qs, u"workspace"_qs,       u"desktop-home"_qs,
                                      u"webdav-"_qs,  u"library-"_qs,  u"local-playback-empty"_qs, u"local-playback-file"_qs,
                                      u"plugins-page"_qs};
    // The workspace's play step pictures the network playback page, like the network-playback steps
    // not among the pages checked.
    if (step == u"workspace-play")
        return false;
    for (const QString &prefix : prefixes)
        if (step.startsWith(prefix))
            return true;
    return false;
}

bool symbolsChecked(const QString &step)
{
    static const QStringList prefixes{u"detail-"_qs,  u"person-"_qs,    u"network-playback"_qs, u"touch-playback-"_qs,
                                      u"tv-bars-"_qs, u"tv-layers-"_qs, u"local-"_qs,           u"workspace-play"_qs};
    if (contrastChecked(step))
        return true;
    for (const QString &prefix : prefixes)
        if (step.startsWith(prefix))
            return true;
    return false;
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
        QList<QWidget *> widgets = top->findChildren<QWidget *>();
        widgets.prepend(top);
        for (QWidget *w : widgets) {
            auto *label = qobject_cast<QLabel *>(w);
            auto *button = qobject_cast<QAbstractButton *>(w);
            if ((!label && !button) || !w->isVisible() || !w->isEnabled() || w->visibleRegion().isEmpty() || exempt(w))
                continue;
            const QString text = (label ? label->text() : button->text()).trimmed();
            const bool icon = text.isEmpty() && ((button && !button->icon().isNull()) || (label && !label->pixmap().isNull()));
            if (text.isEmpty() && !icon)
                continue;
            const QRect local = w->visibleRegion().boundingRect();
            // Faded out, or cut by the edge of a scrolled view: no text to read there.
            if (drawnOpacity(w) < 0.5 || local.height() < w->height() * 0.6)
                continue;
            const QPoint origin = wholeScreen ? w->mapToGlobal(local.topLeft()) - top->screen()->geometry().topLeft()
                                              : w->mapTo(&ctx.window(), local.topLeft());
            if (!wholeScreen && w->window() != &ctx.window())
                continue;
            QRect area(origin * dpr, local.size() * dpr);
            area = area.intersected(image.rect());
            if (area.width() < 4 || area.height() < 4)
                continue;
            const double found = contrastIn(image, area);
            const double needed = icon ? iconRatio : textRatio;
            if (found < needed)
                out.append(u"%1 \"%2\" (%3) at %4:1, needs %5:1"_qs.arg(QString::fromLatin1(w->metaObject()->className()),
                                                                        icon ? u"icon"_qs : text.left(40),
                                                                        w->objectName())
                               .arg(found, 0, 'f', 2)
                               .arg(needed));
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
