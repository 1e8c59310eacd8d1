/*
 * Loads a network picture and paints it fitted and clipped to rounded corners. Construction starts
 * the load, which ends at once for a refused URL or a picture already in memory, and otherwise
 * continues in a coroutine that reports back through setPhase. The phase decides the rest: the
 * ring shows while loading, the size hints switch from placeholder to picture size, and painting
 * chooses between placeholder, broken icon and picture.
 */
#include "app/pages/plugins/plugin_image_node.h"

#include "app/pages/server/progress_ring.h"
#include "core/guarded_task.h"
#include "image_services/cover_cache_manager.h"
#include "ui/components/material_icons.h"
#include "ui/theme_scope.h"

#include <QPainter>
#include <QPainterPath>
#include <QPointer>

#include <cmath>

namespace tavimo {

namespace {
constexpr int placeholderHeight = 120;
constexpr double nodeCornerRadius = 12;
constexpr int progressSide = 20;
constexpr int brokenIconSide = 32;
} // namespace

PluginImageNode::PluginImageNode(QUrl url, Fit fit, std::optional<double> width, std::optional<double> height,
                                 QWidget *parent)
    : QWidget(parent), m_url(std::move(url)), m_fit(fit), m_width(width), m_height(height)
{
    setObjectName(QStringLiteral("plugin:image"));
    auto *ring = new ProgressRing(progressSide, this);
    ring->setObjectName(QStringLiteral("plugin:imageProgress"));
    m_progress = ring;
    // Sizes are truncated and negatives become 0: 99.9 gives 99 and -5 gives 0.
    if (m_width)
        setFixedWidth(int(std::max(0.0, *m_width)));
    if (m_height)
        setFixedHeight(int(std::max(0.0, *m_height)));
    // A refused URL or a memory hit emits phaseChanged in here, before a caller can connect, so
    // callers must also read phase() after construction.
    load();
}

// Ignores case and outer spaces, so " FitWidth " matches; empty or unknown text falls back to
// Cover.
PluginImageNode::Fit PluginImageNode::parseFit(const QString &text)
{
    const QString t = text.trimmed().toLower();
    if (t == u"contain")
        return Fit::Contain;
    if (t == u"fill")
        return Fit::Fill;
    if (t == u"fitwidth")
        return Fit::FitWidth;
    if (t == u"fitheight")
        return Fit::FitHeight;
    return Fit::Cover;
}

bool PluginImageNode::urlPermitted(const QUrl &url)
{
    // The image cache is a network cache: a plugin's schema never reads local files through it.
    const QString scheme = url.scheme().toLower();
    return (scheme == u"http" || scheme == u"https") && !url.host().isEmpty();
}

void PluginImageNode::load()
{
    if (!urlPermitted(m_url)) {
        setPhase(Phase::Failed);
        return;
    }
    if (const std::optional<QImage> cached = CoverCacheManager::instance().memoryImage(m_url)) {
        m_image = *cached;
        setPhase(Phase::Shown);
        return;
    }
    // The lambda captures nothing and takes its inputs as parameters: those are copied into the
    // coroutine frame, while captures would die with the temporary lambda at the first suspension.
    startGuarded([](QPointer<PluginImageNode> self, QUrl url) -> QCoro::Task<> {
        QImage image;
        // A failed load leaves the image null, which becomes the Failed phase below.
        try {
            image = co_await CoverCacheManager::instance().loadImage(url);
        } catch (...) {
        }
        // The widget may have been destroyed during the wait, so nothing of it may be touched
        // before this check.
        if (!self)
            co_return;
        self->m_image = image;
        self->setPhase(image.isNull() ? Phase::Failed : Phase::Shown);
    }(this, m_url));
}

void PluginImageNode::setPhase(Phase phase)
{
    m_phase = phase;
    m_progress->setVisible(phase == Phase::Loading);
    m_progress->move((width() - m_progress->width()) / 2, (height() - m_progress->height()) / 2);
    // The size hint and height-for-width depend on the phase, so the layout has to ask again.
    updateGeometry();
    update();
    emit phaseChanged(phase);
}

QSize PluginImageNode::sizeHint() const
{
    if (m_phase != Phase::Shown || m_image.isNull())
        return {m_width ? int(*m_width) : 120, m_height ? int(*m_height) : placeholderHeight};
    const QSize natural = m_image.size();
    return {m_width ? int(*m_width) : natural.width(), m_height ? int(*m_height) : natural.height()};
}

// A fixed height rules out deriving one, and before the picture is shown there is no ratio to
// derive it from.
bool PluginImageNode::hasHeightForWidth() const { return !m_height && m_phase == Phase::Shown && !m_image.isNull(); }

int PluginImageNode::heightForWidth(int width) const
{
    if (!hasHeightForWidth() || m_image.width() == 0)
        return sizeHint().height();
    // Keeps the picture's ratio: 800x600 laid out 400 wide gives 400 * 600 / 800 = 300.
    return int(std::round(double(width) * m_image.height() / m_image.width()));
}

void PluginImageNode::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(rect()), nodeCornerRadius, nodeCornerRadius);
    p.setClipPath(clip);
    const ColorScheme &scheme = ThemeScope::of(this).scheme;
    // The ring is centred again here because the widget's size may have changed since the last
    // phase change.
    m_progress->move((width() - m_progress->width()) / 2, (height() - m_progress->height()) / 2);
    if (m_phase != Phase::Shown) {
        p.fillRect(rect(), scheme.surfaceContainerHighest);
        if (m_phase == Phase::Failed) {
            // The icon shrinks with a small box: in 100x20 it is drawn 20 wide, not 32.
            const double side = std::min<double>(brokenIconSide, std::min(width(), height()));
            MaterialIcons::paint(p, u"broken_image", QRectF(QRectF(rect()).center() - QPointF(side / 2, side / 2), QSizeF(side, side)),
                                 scheme.onSurfaceVariant);
        }
        return;
    }
    const QSizeF box = size();
    const QSizeF img = m_image.size();
    QSizeF drawn = img;
    // For a 100x100 picture in a 200x100 box, Contain and FitHeight give 100x100, Cover and
    // FitWidth 200x200, and Fill 200x100.
    switch (m_fit) {
    case Fit::Fill:
        drawn = box;
        break;
    case Fit::Contain:
        drawn = img.scaled(box, Qt::KeepAspectRatio);
        break;
    case Fit::Cover:
        drawn = img.scaled(box, Qt::KeepAspectRatioByExpanding);
        break;
    case Fit::FitWidth:
        drawn = QSizeF(box.width(), img.height() * box.width() / std::max(1.0, img.width()));
        break;
    case Fit::FitHeight:
        drawn = QSizeF(img.width() * box.height() / std::max(1.0, img.height()), box.height());
        break;
    }
    // Centres the picture; one larger than the box gets a negative offset, such as (100 - 200) / 2
    // = -50, and the clip cuts both sides equally.
    const QRectF target((box.width() - drawn.width()) / 2, (box.height() - drawn.height()) / 2, drawn.width(),
                        drawn.height());
    p.drawImage(target, m_image);
}

} // namespace tavimo
