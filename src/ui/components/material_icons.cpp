/*
 * Draws named glyphs from an icon font and keeps those shown on widgets and actions in the current
 * palette's colours. Painting goes through one function, which loads the font on first use and
 * draws a letter if that fails. Icons render on demand through an engine that stores its pixmaps
 * in the application's pixmap cache. For a button or label, the name, size and role are kept as
 * properties on the widget, and a shared event filter redraws from them. An action has a helper
 * object that watches the widget showing it.
 */
#include "ui/components/material_icons.h"

#include "core/app_diagnostics_logger.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QFile>
#include <QFontDatabase>
#include <QIconEngine>
#include <QLabel>
#include <QPainter>
#include <QPixmapCache>
#include <QPointer>
#include <QStyle>
#include <QStyleOption>

namespace tavimo {

namespace {

// These properties are the only record of what a widget shows: binding writes them, and a redraw
// and the name lookup read them back.
constexpr const char *nameProperty = "tavimoIconName";
constexpr const char *sizeProperty = "tavimoIconSize";
constexpr const char *roleProperty = "tavimoIconRole";

// Two flags, because a failed attempt must differ from none: it is not repeated.
struct FontState
{
    bool tried = false;
    bool loaded = false;
};

FontState &fontState()
{
    static FontState state;
    return state;
}

// Rebuilds the widget's icon from its properties alone, so it can run at any time after binding.
// An empty name clears the icon; a widget that is neither button nor label is left alone.
void refresh(QWidget *widget)
{
    const QString name = widget->property(nameProperty).toString();
    if (name.isEmpty()) {
        if (auto *button = qobject_cast<QAbstractButton *>(widget))
            button->setIcon(QIcon());
        else if (auto *label = qobject_cast<QLabel *>(widget))
            label->setPixmap(QPixmap());
        return;
    }
    const int size = widget->property(sizeProperty).toInt();
    const auto role = QPalette::ColorRole(widget->property(roleProperty).toInt());
    // An enabled widget uses the active group even in an inactive window, so its glyph keeps its
    // colour when the window loses focus.
    const QColor color = widget->palette().color(widget->isEnabled() ? QPalette::Active : QPalette::Disabled, role);
    if (auto *button = qobject_cast<QAbstractButton *>(widget)) {
        button->setIcon(MaterialIcons::icon(name, color));
        button->setIconSize(QSize(size, size));
    } else if (auto *label = qobject_cast<QLabel *>(widget)) {
        label->setPixmap(MaterialIcons::pixmap(name, color, size, label->devicePixelRatioF()));
    }
}

// Draws a widget's glyph again when its colours change: the palette of a new theme reaches
// every widget below the root as a PaletteChange.
class IconRefresher : public QObject
{
public:
    // One filter serves all bound widgets, since it holds nothing about them. It is never deleted,
    // so it outlasts them.
    static IconRefresher &instance()
    {
        static auto *self = new IconRefresher;
        return *self;
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::PaletteChange:
        case QEvent::EnabledChange:
        case QEvent::StyleChange:
            // The cast relies on this filter being installed on widgets only, as binding does.
            refresh(static_cast<QWidget *>(watched));
            break;
        default:
            break;
        }
        // The event is only observed; the widget still handles it.
        return false;
    }
};

// Draws the glyph at whatever size and pixel ratio a view asks for, when it asks: a page shows
// few of its icons, at one size, so rendering every size up front would be wasted at start-up.
class GlyphIconEngine final : public QIconEngine
{
public:
    GlyphIconEngine(QString name, QColor color) : m_name(std::move(name)), m_color(std::move(color)) {}

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) override
    {
        // Renders in device pixels to stay sharp: a 20 by 20 rect on a screen of ratio 2 asks for
        // 40 by 40, which the pixmap's own ratio brings back to 20.
        const qreal dpr = painter->device() ? painter->device()->devicePixelRatio() : 1.0;
        painter->drawPixmap(rect, scaledPixmap((QSizeF(rect.size()) * dpr).toSize(), mode, state, dpr));
    }

    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        return scaledPixmap(size, mode, state, 1.0);
    }

    // The size is in device pixels, as the icon asks for it.
    QPixmap scaledPixmap(const QSize &size, QIcon::Mode mode, QIcon::State, qreal scale) override
    {
        // Glyphs are square, so the shorter side counts: 24 by 16 gives 16.
        const int side = std::min(size.width(), size.height());
        if (side <= 0)
            return {};
        // The key names what the drawing varies with here: glyph, colour with its alpha, side,
        // ratio and mode. The on or off state is left out because it changes nothing. Anything new
        // that alters the drawing must join the key, or a stale pixmap would be found.
        const QString key = u"tavimo-icon-%1-%2-%3-%4-%5"_qs.arg(m_name).arg(m_color.rgba(), 0, 16).arg(side).arg(scale).arg(
            int(mode));
        QPixmap out;
        if (QPixmapCache::find(key, &out))
            return out;
        out = QPixmap(side, side);
        out.fill(Qt::transparent);
        {
            // The inner block ends this painter before the pixmap is passed on.
            QPainter p(&out);
            MaterialIcons::paint(p, m_name, QRectF(0, 0, side, side), m_color);
        }
        // Set only after drawing, so that the painter above worked in device pixels. Set earlier,
        // a ratio of 2 would draw the glyph at twice the size and cut it off.
        out.setDevicePixelRatio(scale);
        // Disabled and selected looks come from the style, as for icons made of pixmaps.
        if (mode != QIcon::Normal) {
            QStyleOption option;
            option.palette = QGuiApplication::palette();
            out = QApplication::style()->generatedIconPixmap(mode, out, &option);
        }
        QPixmapCache::insert(key, out);
        return out;
    }

    QSize actualSize(const QSize &size, QIcon::Mode, QIcon::State) override
    {
        const int side = std::min(size.width(), size.height());
        return QSize(side, side);
    }

    QIconEngine *clone() const override { return new GlyphIconEngine(m_name, m_color); }
    QString key() const override { return u"tavimo-material-icon"_qs; }

private:
    QString m_name;
    QColor m_color;
};

// The properties come first, because the refresh at the end reads them. Taking the filter off
// before adding it keeps it installed once, however often a widget is bound.
void bind(QWidget *widget, QStringView name, int size, QPalette::ColorRole role)
{
    widget->setProperty(nameProperty, name.toString());
    widget->setProperty(sizeProperty, size);
    widget->setProperty(roleProperty, int(role));
    widget->removeEventFilter(&IconRefresher::instance());
    widget->installEventFilter(&IconRefresher::instance());
    refresh(widget);
}

// Keeps an action's icon in the colours of the widget that shows it; lives as the action's child.
class ActionIconBinder : public QObject
{
public:
    // Being the action's child, the binder is deleted with it, so the plain pointer to the action
    // holds.
    ActionIconBinder(QAction *action, QWidget *shownIn, QString name, QPalette::ColorRole role)
        : QObject(action), m_action(action), m_shownIn(shownIn), m_name(std::move(name)), m_role(role)
    {
        shownIn->installEventFilter(this);
        apply();
    }

    void rebind(QString name, QPalette::ColorRole role)
    {
        m_name = std::move(name);
        m_role = role;
        apply();
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::PaletteChange)
            apply();
        return false;
    }

private:
    void apply()
    {
        if (m_shownIn)
            m_action->setIcon(m_name.isEmpty() ? QIcon() : MaterialIcons::icon(m_name, m_shownIn->palette().color(m_role)));
    }

    QAction *m_action;
    // Guarded, since the widget may be destroyed before the action; the icon then stays as it last
    // was.
    QPointer<QWidget> m_shownIn;
    QString m_name;
    QPalette::ColorRole m_role;
};

} // namespace

// The first call decides and later ones return its result, so a font file installed meanwhile is
// not noticed until the next start. The attempt is marked before it is made.
bool MaterialIcons::load()
{
    FontState &state = fontState();
    if (state.tried)
        return state.loaded;
    state.tried = true;
    const QString file = QString(fontFile);
    // A missing file skips the registration, which itself reports failure as a negative id.
    state.loaded = QFile::exists(file) && QFontDatabase::addApplicationFont(file) >= 0;
    if (!state.loaded)
        AppDiagnosticsLogger::instance().warn(u"ui", u"Icon font missing; icons show the first letter of their name",
                                              {{u"file"_qs, file}});
    return state.loaded;
}

// Loads on demand, so callers need not have called load first.
bool MaterialIcons::available() { return load(); }

QFont MaterialIcons::font(int pixelSize)
{
    QFont font{QString(family)};
    // Qt refuses a pixel size of zero or less, hence the minimum of 1.
    font.setPixelSize(std::max(1, pixelSize));
    // Without merging, a glyph the font lacks is not borrowed from some other font.
    font.setStyleStrategy(QFont::NoFontMerging);
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}

void MaterialIcons::paint(QPainter &painter, QStringView name, const QRectF &rect, const QColor &color)
{
    // The shorter side sets the size, cut to whole pixels: a rect of 32 by 20.5 gives 20. With no
    // room or no name nothing is drawn.
    const int size = int(std::min(rect.width(), rect.height()));
    if (size <= 0 || name.isEmpty())
        return;
    painter.save();
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setPen(color);
    if (available()) {
        painter.setFont(font(size));
        // The full name is drawn as text, and the font's ligature turns it into a single glyph.
        painter.drawText(rect, Qt::AlignCenter, name.toString());
    } else {
        QFont letter = painter.font();
        // The letter takes two thirds of the room: at size 24, "search" becomes a bold "S" of 16
        // pixels.
        letter.setPixelSize(std::max(1, size * 2 / 3));
        letter.setBold(true);
        painter.setFont(letter);
        painter.drawText(rect, Qt::AlignCenter, name.left(1).toString().toUpper());
    }
    painter.restore();
}

QPixmap MaterialIcons::pixmap(QStringView name, const QColor &color, int size, qreal dpr)
{
    // Size is in logical units: 20 at a ratio of 1.5 makes 30 pixels. With the ratio set before
    // the painter opens, the glyph is drawn in a 20 by 20 rect.
    QPixmap out(QSize(size, size) * dpr);
    out.setDevicePixelRatio(dpr);
    out.fill(Qt::transparent);
    QPainter p(&out);
    paint(p, name, QRectF(0, 0, size, size), color);
    return out;
}

// The icon takes ownership of the engine.
QIcon MaterialIcons::icon(QStringView name, const QColor &color) { return QIcon(new GlyphIconEngine(name.toString(), color)); }

void MaterialIcons::set(QAbstractButton *button, QStringView name, int size, QPalette::ColorRole role)
{
    bind(button, name, size, role);
}

void MaterialIcons::set(QLabel *label, QStringView name, int size, QPalette::ColorRole role)
{
    label->setAlignment(Qt::AlignCenter);
    bind(label, name, size, role);
}

void MaterialIcons::set(QAction *action, QWidget *shownIn, QStringView name, QPalette::ColorRole role)
{
    if (auto *binder = action->findChild<ActionIconBinder *>(QString(), Qt::FindDirectChildrenOnly))
        binder->rebind(name.toString(), role);
    else
        new ActionIconBinder(action, shownIn, name.toString(), role);
}

// A widget that was never bound has no such property, which reads as an empty text.
QString MaterialIcons::nameOf(const QWidget *widget) { return widget->property(nameProperty).toString(); }

} // namespace tavimo
