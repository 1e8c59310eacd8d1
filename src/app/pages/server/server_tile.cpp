/*
 * Draws one server as a card or a list row, with icon, name, subtitle, an optional error badge and
 * a check mark when active. Mouse, keyboard, context menu and activation events all come down to
 * two signals, tapped() and longPressed(). Hover and focus changes go through animateBorder(),
 * which fades m_border towards targetBorder(), and paintEvent() draws with whatever colour
 * m_border holds at that moment. A theme change skips the fade and sets the colour directly.
 */
#include "app/pages/server/server_tile.h"

#include "app/pages/server/server_error_badge.h"
#include "core/user_failure_text.h"
#include "ui/activate_intent.h"
#include "ui/components/server_icon_avatar.h"
#include "ui/components/style_colors.h"
#include "ui/theme_scope.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace tavimo {

namespace {

// Makes a label that never forces its tile wider: the Ignored policy and the minimum width of 1
// leave the width to the layout. The uncut text is kept in the "fullText" property, because text()
// may hold a shortened form.
QLabel *elidedLabel(const QString &text, int pixelSize, bool bold, QWidget *parent)
{
    auto *label = new QLabel(parent);
    QFont f = label->font();
    f.setPixelSize(pixelSize);
    f.setBold(bold);
    label->setFont(f);
    // At 10000 pixels ordinary names stay whole; the real cut comes with the first resize, in
    // ElideFilter.
    label->setText(QFontMetrics(f).elidedText(text, Qt::ElideRight, 10000));
    label->setToolTip(text);
    label->setProperty("fullText", text);
    label->setMinimumWidth(1);
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    return label;
}

// Cuts the label's full text to its current width.
class ElideFilter : public QObject
{
public:
    using QObject::QObject;
    // Must be installed only on QLabels that carry "fullText", as the cast is unchecked. Cutting
    // starts from the full text each time, so letters come back when the label widens, and
    // returning false lets the label handle the event too.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Resize) {
            auto *label = static_cast<QLabel *>(watched);
            label->setText(label->fontMetrics().elidedText(label->property("fullText").toString(), Qt::ElideRight,
                                                           label->width()));
        }
        return false;
    }
};

constexpr int checkSizeCard = 16;
constexpr int checkSizeRow = 18;

// The tick's points are fractions of the circle's width, so it scales with it. At 16 pixels the
// stroke is 2 wide and runs from (4.48, 8.32) over (7.04, 10.88) to (11.68, 5.76).
void paintCheck(QPainter &p, const QRectF &r, const QColor &color)
{
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawEllipse(r);
    QPen pen(Qt::white, r.width() / 8.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    const double w = r.width();
    p.drawPolyline(QPolygonF({r.topLeft() + QPointF(w * 0.28, w * 0.52), r.topLeft() + QPointF(w * 0.44, w * 0.68),
                              r.topLeft() + QPointF(w * 0.73, w * 0.36)}));
}

} // namespace

ServerTile::ServerTile(Shape shape, const ServerProfile &profile, bool active, const QString &subtitle,
                       bool tapEnabled, QWidget *parent)
    : ThemedWidget(parent), m_shape(shape), m_id(profile.id), m_active(active), m_tapEnabled(tapEnabled)
{
    setObjectName(u"serverTile_"_qs + profile.id);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_Hover);
    setCursor(tapEnabled ? Qt::PointingHandCursor : Qt::ArrowCursor);

    auto *filter = new ElideFilter(this);
    m_name = elidedLabel(profile.name, shape == Shape::Card ? 15 : 15, true, this);
    m_subtitle = elidedLabel(subtitle, 12, false, this);
    m_name->installEventFilter(filter);
    m_subtitle->installEventFilter(filter);
    // The badge depends on the error code alone; a profile with a code but no message still gets
    // one.
    if (profile.lastErrorCode) {
        const QString failure = wordedStoredFailure(profile.lastErrorMessage.value_or(QString()), FailureLanguage::zh);
        m_badge = new ServerErrorBadge(*profile.lastErrorCode, failure, this);
    }

    if (shape == Shape::Card) {
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(12, 12, 12, 12);
        column->setSpacing(2);
        column->addWidget(new ServerIconAvatar(profile.iconUrl, profile.name, 12, this), 0, Qt::AlignLeft);
        column->addStretch(1);
        column->addWidget(m_name);
        column->addWidget(m_subtitle);
        if (m_badge) {
            // Over the card's top-left corner; the icon moves down to make room.
            column->setContentsMargins(12, 12 + m_badge->sizeHint().height(), 12, 12);
            // The badge is outside the layout, so it is placed by hand. At a height of 20 it
            // covers y 8 to 28, and the top margin of 12 + 20 = 32 starts the icon just below it.
            m_badge->move(10, 8);
            m_badge->resize(m_badge->sizeHint());
        }
    } else {
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(12, 10, 12, 10);
        row->setSpacing(12);
        row->addWidget(new ServerIconAvatar(profile.iconUrl, profile.name, 14, this));
        auto *texts = new QVBoxLayout;
        texts->setSpacing(2);
        texts->addWidget(m_name);
        texts->addWidget(m_subtitle);
        row->addLayout(texts, 1);
        if (m_badge)
            row->addWidget(m_badge);
        // The check is painted and not a widget, so an active row has to keep its width free. A
        // card needs no such space, as its mark sits in the top-right corner, away from the
        // left-aligned icon.
        if (active)
            row->addSpacing(checkSizeRow);
    }

    m_border = targetBorder();
    m_animation = new QVariantAnimation(this);
    m_animation->setDuration(140);
    m_animation->setEasingCurve(QEasingCurve::OutCubic);
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_border = value.value<QColor>();
        update();
    });
    // Has to come after the animation is created, because themeChanged() stops it.
    themeChanged();
}

QString ServerTile::nameText() const
{
    return m_name->property("fullText").toString();
}

QString ServerTile::subtitleText() const
{
    return m_subtitle->property("fullText").toString();
}

QColor ServerTile::borderColor() const
{
    return m_border;
}

// Being active wins over hover and focus, so an active tile keeps its primary colour under the
// pointer. A scheme without a valid outline falls back to the theme's own outline colour.
QColor ServerTile::targetBorder() const
{
    const AppTheme &theme = ThemeScope::of(this);
    if (m_active)
        return withOpacity(theme.scheme.primary, 0.55);
    if (highlighted())
        return withOpacity(theme.scheme.secondary, theme.scheme.brightness == Brightness::Dark ? 0.65 : 0.55);
    return theme.scheme.outline.isValid() ? theme.scheme.outline : theme.outlineColor;
}

void ServerTile::animateBorder()
{
    // Starts from the colour now on screen, so a pointer that leaves halfway through the fade
    // reverses it without a jump.
    m_animation->stop();
    m_animation->setStartValue(m_border);
    m_animation->setEndValue(targetBorder());
    m_animation->start();
}

void ServerTile::themeChanged()
{
    const AppTheme &theme = ThemeScope::of(this);
    QPalette muted = m_subtitle->palette();
    muted.setColor(QPalette::WindowText, theme.scheme.onSurfaceVariant);
    m_subtitle->setPalette(muted);
    QPalette strong = m_name->palette();
    strong.setColor(QPalette::WindowText, theme.scheme.onSurface);
    m_name->setPalette(strong);
    // A fade still running would go on writing colours of the old theme into m_border, so it is
    // stopped before the new colour is set.
    m_animation->stop();
    m_border = targetBorder();
    ThemedWidget::themeChanged();
}

void ServerTile::showEvent(QShowEvent *event)
{
    ThemedWidget::showEvent(event);
    // Built before it stood in the page, the tile may have taken the plain theme's colours.
    themeChanged();
}

void ServerTile::paintEvent(QPaintEvent *)
{
    const AppTheme &theme = ThemeScope::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool strong = m_active || highlighted();
    const double width = strong ? 1.35 : 1.0;
    // The pen is centred on its path, so the rectangle is inset by half the line width to keep the
    // border inside the widget: 0.675 pixels for a highlighted tile, 0.5 otherwise.
    const QRectF r = QRectF(rect()).adjusted(width / 2, width / 2, -width / 2, -width / 2);
    QLinearGradient fill(r.topLeft(), r.bottomRight());
    const QColor high = theme.scheme.surfaceContainerHigh.isValid() ? theme.scheme.surfaceContainerHigh
                                                                     : theme.scheme.surface;
    fill.setColorAt(0, high);
    // The fill darkens towards the bottom right, by a factor of 1.15 in dark themes and only 1.04
    // in light ones.
    fill.setColorAt(1, high.darker(theme.scheme.brightness == Brightness::Dark ? 115 : 104));
    p.setBrush(fill);
    p.setPen(QPen(m_border, width));
    p.drawRoundedRect(r, 14, 14);
    if (m_active) {
        const int size = m_shape == Shape::Card ? checkSizeCard : checkSizeRow;
        // On an active card 160 pixels wide, r.right() is 159.325, so the 16 pixel mark spans x
        // 134.325 to 150.325. In a row it is centred vertically.
        const QRectF mark = m_shape == Shape::Card ? QRectF(r.right() - size - 9, 9, size, size)
                                                   : QRectF(r.right() - size - 12, r.center().y() - size / 2.0, size, size);
        paintCheck(p, mark, theme.scheme.primary);
    }
}

void ServerTile::enterEvent(QEnterEvent *event)
{
    ThemedWidget::enterEvent(event);
    // animateBorder() picks its target once, at the call, so the hover and focus flags are updated
    // before it in all four handlers.
    m_hovered = true;
    animateBorder();
}

void ServerTile::leaveEvent(QEvent *event)
{
    ThemedWidget::leaveEvent(event);
    m_hovered = false;
    animateBorder();
}

void ServerTile::focusInEvent(QFocusEvent *event)
{
    ThemedWidget::focusInEvent(event);
    m_focused = true;
    animateBorder();
}

void ServerTile::focusOutEvent(QFocusEvent *event)
{
    ThemedWidget::focusOutEvent(event);
    m_focused = false;
    animateBorder();
}

void ServerTile::mousePressEvent(QMouseEvent *event)
{
    // Only the left button starts the timer, but every press is accepted so that it does not
    // travel on to the parent.
    if (event->button() == Qt::LeftButton)
        m_pressed.start();
    event->accept();
}

void ServerTile::mouseReleaseEvent(QMouseEvent *event)
{
    // Letting go outside the tile cancels the press, and the timer is reset so its start time
    // cannot count for a later release.
    if (event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint())) {
        m_pressed.invalidate();
        return;
    }
    // The press is judged on release, so nothing is emitted while the button is held. A long press
    // works even with taps disabled, whereas a short one is then ignored.
    const bool longPress = m_pressed.isValid() && m_pressed.elapsed() >= longPressMs;
    m_pressed.invalidate();
    if (longPress)
        emit longPressed();
    else if (m_tapEnabled)
        emit tapped();
}

bool ServerTile::event(QEvent *event)
{
    if (event->type() == ActivateIntentEvent::eventType()) {
        // The accepted flag tells the sender whether the tile acted. The event is consumed either
        // way and does not reach the base class.
        event->setAccepted(m_tapEnabled);
        if (m_tapEnabled)
            emit tapped();
        return true;
    }
    return ThemedWidget::event(event);
}

void ServerTile::keyPressEvent(QKeyEvent *event)
{
    // With taps disabled these keys fall through to the base class instead of being swallowed.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) &&
        m_tapEnabled) {
        emit tapped();
        return;
    }
    if (event->key() == Qt::Key_Menu) {
        emit longPressed();
        return;
    }
    ThemedWidget::keyPressEvent(event);
}

void ServerTile::contextMenuEvent(QContextMenuEvent *event)
{
    // Accepted so that the parent does not open a context menu of its own for the same request.
    event->accept();
    emit longPressed();
}

} // namespace tavimo
