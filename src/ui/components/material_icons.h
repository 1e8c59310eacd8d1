#pragma once

#include <QColor>
#include <QIcon>
#include <QPalette>
#include <QPixmap>
#include <QStringView>

#include <cstddef>

class QAbstractButton;
class QAction;
class QLabel;
class QPainter;
class QRectF;
class QWidget;

namespace tavimo {

// The program's one icon set: glyphs of the Material icon font (Debian's
// fonts-material-design-icons-iconfont), each named by its ligature ("refresh", "search",
// "folder"). Every icon of the interface is drawn through `paint`.
class MaterialIcons
{
public:
    static constexpr QLatin1StringView fontFile{
        "/usr/share/fonts/truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf"};
    static constexpr QLatin1StringView family{"Material Icons"};

    // The sizes icons stand at, so that bars, rows and buttons agree.
    static constexpr int small = 16;
    static constexpr int medium = 20;
    static constexpr int large = 24;

    // Registers the font file with the application once; false (and one warning in the log) when
    // it is missing, after which icons fall back to the first letter of their name.
    static bool load();
    static bool available();
    static QFont font(int pixelSize);

    // Draws the named glyph centred in rect, as large as fits, in the colour.
    static void paint(QPainter &painter, QStringView name, const QRectF &rect, const QColor &color);
    static QPixmap pixmap(QStringView name, const QColor &color, int size, qreal dpr = 1.0);
    // An icon drawn at whatever size a view asks for.
    static QIcon icon(QStringView name, const QColor &color);

    // Shows the glyph on the widget in its palette's colour of the role, and draws it again
    // whenever that palette changes (a theme change), so it never keeps an old theme's colour.
    // An empty name takes the icon away.
    static void set(QAbstractButton *button, QStringView name, int size = medium,
                    QPalette::ColorRole role = QPalette::ButtonText);
    static void set(QLabel *label, QStringView name, int size = medium, QPalette::ColorRole role = QPalette::WindowText);
    // Likewise for an action, in the colours of the widget it is shown in.
    static void set(QAction *action, QWidget *shownIn, QStringView name, QPalette::ColorRole role = QPalette::Text);
    // The name the widget shows through `set`, or an empty text.
    static QString nameOf(const QWidget *widget);

    // The name of a value of a glyph enumeration, from a table of names in the order of its
    // values; "help_outline" for a value past the table.
    template<typename Glyph, std::size_t N>
    static QStringView nameIn(const QStringView (&names)[N], Glyph glyph)
    {
        const auto index = static_cast<std::size_t>(glyph);
        return index < N ? names[index] : QStringView(u"help_outline");
    }
};

} // namespace tavimo
