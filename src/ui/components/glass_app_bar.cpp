/*
 * Hosts the app bar in a layout without margins and paints a blur beneath it while blurActive()
 * holds; otherwise the wrapper draws nothing of its own.
 */
#include "ui/components/glass_app_bar.h"

#include "ui/components/style_colors.h"

#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace tavimo {

GlassAppBar::GlassAppBar(QWidget *appBar, bool enableBlur, double blurSigma, QWidget *parent)
    : ThemedWidget(parent), m_appBar(appBar), m_enableBlur(enableBlur), m_blurSigma(blurSigma)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(appBar);
    // With the size hints forwarded as well, an outer layout treats the wrapper like the bar
    // itself. appBar is dereferenced here, so it must not be null.
    setSizePolicy(appBar->sizePolicy());
}

void GlassAppBar::setEnableBlur(bool enable)
{
    m_enableBlur = enable;
    update();
}

bool GlassAppBar::blurActive() const
{
    return m_enableBlur && isGlassTemplate(styleOf(this).templ);
}

QSize GlassAppBar::sizeHint() const
{
    return m_appBar->sizeHint();
}

QSize GlassAppBar::minimumSizeHint() const
{
    return m_appBar->minimumSizeHint();
}

void GlassAppBar::paintEvent(QPaintEvent *)
{
    if (!blurActive())
        return;
    QPainter p(this);
    QPainterPath clip;
    clip.addRect(rect());
    BackdropBlur::paint(p, this, clip, m_blurSigma);
}

} // namespace tavimo
