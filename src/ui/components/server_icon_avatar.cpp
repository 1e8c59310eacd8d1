/*
 * Paints a round avatar from a picture or, as long as showsLetter() holds, from a letter of the
 * name. The constructor hands the cleaned address to the picture and fixes the widget's size from
 * the radius; paintEvent() then picks one of the two each time it runs.
 */
#include "ui/components/server_icon_avatar.h"

#include "ui/components/style_colors.h"
#include "ui/theme_scope.h"

#include <QPainter>
#include <QPainterPath>

namespace tavimo {

ServerIconAvatar::ServerIconAvatar(std::optional<QString> iconUrl, QString name, double radius, QWidget *parent)
    : ThemedWidget(parent), m_name(std::move(name)), m_radius(radius), m_picture(this)
{
    const QString trimmed = iconUrl.value_or(QString()).trimmed();
    // A missing address and a blank one both become nullopt, so the picture sees a single form of
    // "no icon".
    m_picture.setUrl(trimmed.isEmpty() ? std::nullopt : std::optional<QString>(trimmed));
    setFixedSize(sizeHint());
}

QString ServerIconAvatar::letterFor(const QString &name)
{
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty())
        return QStringLiteral("?");
    // A character outside the basic plane is two code units.
    const qsizetype length = trimmed.at(0).isHighSurrogate() && trimmed.size() > 1 ? 2 : 1;
    return trimmed.left(length).toUpper();
}

bool ServerIconAvatar::showsLetter() const
{
    // A picture that reports Loaded but holds a null image still counts as absent.
    return m_picture.state() != CoverPicture::State::Loaded || m_picture.image().isNull();
}

QSize ServerIconAvatar::sizeHint() const
{
    // Rounded up so that a fractional radius is not cut off: 12.25 gives 24.5 and a 25 px square.
    const int d = int(std::ceil(2 * m_radius));
    return QSize(d, d);
}

void ServerIconAvatar::paintEvent(QPaintEvent *)
{
    const AppTheme &theme = ThemeScope::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF circle(0, 0, 2 * m_radius, 2 * m_radius);
    QPainterPath path;
    path.addEllipse(circle);
    // The tint lies under the letter and the picture alike, and shows through transparent parts of
    // an icon.
    p.fillPath(path, withOpacity(theme.scheme.primary, 0.14));
    if (!showsLetter()) {
        p.setClipPath(path);
        const QImage &img = m_picture.image();
        // Fills the circle without distortion: a 200 x 100 image in a 40 px circle becomes 80 x
        // 40, and centring it leaves 20 px to be clipped on each side.
        QRectF target(QPointF(0, 0), QSizeF(img.size()).scaled(circle.size(), Qt::KeepAspectRatioByExpanding));
        target.moveCenter(circle.center());
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(target, img);
        return;
    }
    p.setFont(theme.font(theme.text.titleSmall.withWeight(700)));
    p.setPen(theme.scheme.onSurface);
    p.drawText(circle, Qt::AlignCenter, letter());
}

} // namespace tavimo
