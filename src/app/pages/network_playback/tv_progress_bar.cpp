#include "app/pages/network_playback/tv_progress_bar.h"

#include "player/playback_controls_look.h"
#include "ui/theme_scope.h"
#include "ui/ui_scale_scope.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace tavimo {

double tvBarScale(const QWidget *w)
{
    return std::clamp(uiScale(w), 0.8, 1.4);
}

TvProgressBar::TvProgressBar(QWidget *parent) : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(std::clamp(int(10 * tvBarScale(this)), 8, 12));
}

void TvProgressBar::paintEvent(QPaintEvent *)
{
    const AppTheme &theme = ThemeScope::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
    p.setClipPath(clip);
    // The rest in the outline, which reads 3:1 on the nearly opaque plate of either
    // brightness; the buffered part halfway to the played primary, so the emphasis runs
    // played, buffered, rest (faint tints of the ink vanished into the plate).
    const QColor track = theme.scheme.outline.isValid() ? theme.scheme.outline : theme.scheme.onSurfaceVariant;
    p.fillRect(rect(), track);
    p.fillRect(QRectF(0, 0, width() * buffered, height()), PlaybackControlsLook::lerp(track, theme.scheme.primary, 0.5));
    p.fillRect(QRectF(0, 0, width() * played, height()), theme.scheme.primary);
}

} // namespace tavimo
