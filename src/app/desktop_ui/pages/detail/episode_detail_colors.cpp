/*
 * Holds two fixed palettes and picks one by the theme's brightness. A widget is first resolved to
 * its theme through ThemeScope, then isDark chooses the table. The tables are function statics, so
 * a returned reference stays valid, but it does not follow a later theme change.
 */
#include "app/desktop_ui/pages/detail/episode_detail_colors.h"

#include "ui/app_theme.h"
#include "ui/theme_scope.h"

namespace tavimo {

namespace {
// Reads 0xAARRGGBB. fromRgba keeps the alpha byte, which QColor's QRgb constructor would drop,
// turning the translucent entries opaque.
QColor argb(quint32 value) { return QColor::fromRgba(value); }
} // namespace

const EpisodeDetailColors &EpisodeDetailColors::dark()
{
    // Values match the fields by position, so a field added or moved in the struct needs the same
    // change in both tables.
    static const EpisodeDetailColors colors{
        argb(0xFF0E1116), argb(0xFF161B23), argb(0xFF202733), argb(0xFF1A2230), argb(0xFF111722),
        argb(0xE611151C), argb(0x8010151C), argb(0xF2161B24), argb(0xFF273141), argb(0xFF1A2330),
        argb(0xFF2A3342), argb(0xFFD0D9E6), argb(0xFFF2F6FB), argb(0xFFB7C1CC), argb(0xFF95A2B2),
        argb(0xFFCFD6E0), argb(0xFF5EA2FF), argb(0xFF4A8FE9), argb(0xFF62C276), argb(0xFF54B56A),
        argb(0x1F62C276), argb(0x1858B86D), argb(0xFFFF8A86), argb(0x2AE53935), argb(0x66EF5350),
        argb(0xFFFFC9C7), argb(0xFFFF8AA5), argb(0x4052657D), argb(0xFF5EA2FF), argb(0x55000000)};
    return colors;
}

const EpisodeDetailColors &EpisodeDetailColors::light()
{
    static const EpisodeDetailColors colors{
        argb(0xFFF5F5F5), argb(0xFFFFFFFF), argb(0xFFF3F7FB), argb(0xFFF1F4F7), argb(0xFFE8EEF4),
        argb(0xE6FFFFFF), argb(0x4DFFFFFF), argb(0xF2FFFFFF), argb(0xFFE9EEF2), argb(0xFFDDE4EA),
        argb(0xFFE8ECF1), argb(0xFF425466), argb(0xFF1A1A1A), argb(0xFF666666), argb(0xFF999999),
        argb(0xFF555555), argb(0xFF1976D2), argb(0xFF1565C0), argb(0xFF4CAF50), argb(0xFF3F9E43),
        argb(0x154CAF50), argb(0x124CAF50), argb(0xFFE53935), argb(0x1AE53935), argb(0x66E53935),
        argb(0xFF8B1A17), argb(0xFFE85066), argb(0xFFE0E0E0), argb(0xFF1976D2), argb(0x1A000000)};
    return colors;
}

const EpisodeDetailColors &EpisodeDetailColors::of(const AppTheme &theme) { return theme.isDark() ? dark() : light(); }

const EpisodeDetailColors &EpisodeDetailColors::of(const QWidget *context) { return of(ThemeScope::of(context)); }

} // namespace tavimo
