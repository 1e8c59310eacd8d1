/*
 * Scrolls a row of equally wide cards sideways and builds only those in or near the viewport. The
 * hidden scroll bar holds the one true offset: buttons, wheel, animation and jumps all end in its
 * setValue, and its valueChanged signal then builds and drops cards and updates the chevrons.
 * setCards supplies the count, width and builder, and can be called again to replace the row. The
 * event filter handles resizes and wheel turns of the viewport, and the first show applies the
 * starting position.
 */
#include "app/desktop_ui/pages/detail/detail_rail.h"

#include "app/desktop_ui/pages/detail/detail_framed_button.h"
#include "app/desktop_ui/pages/detail/episode_detail_colors.h"

#include <QCoreApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QVariantAnimation>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace tavimo {

namespace {

// A chevron button drawn in the detail palette: the fill stays, the icon dims when disabled.
class SlideButton : public DetailFramedButton
{
public:
    SlideButton(bool pointsLeft, QWidget *parent) : DetailFramedButton(parent), m_left(pointsLeft)
    {
        setFixedSize(36, 36);
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void paintGlyph(QPainter &p, const EpisodeDetailColors &c) override
    {
        p.setPen(QPen(isEnabled() ? c.textSecondary : c.textMuted, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        const QPointF m = QRectF(rect()).center();
        // The sign mirrors the shape: 1 puts the tip 3 left of the centre, -1 puts it 3 right.
        const double s = m_left ? 1 : -1;
        p.drawPolyline(QPolygonF{m + QPointF(3 * s, -6), m + QPointF(-3 * s, 0), m + QPointF(3 * s, 6)});
    }

private:
    bool m_left;
};

} // namespace

DetailRail::DetailRail(Shape shape, DesktopUiLanguage language, QWidget *parent)
    : QWidget(parent), m_shape(shape), m_scroll(new QScrollArea(this)), m_strip(new QWidget),
      m_animation(new QVariantAnimation(this))
{
    setObjectName(u"detailRail"_qs);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The strip must keep the width that setCards gives it, since the bar's range comes from that
    // width.
    m_scroll->setWidgetResizable(false);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_scroll->setFixedHeight(shape.height);
    m_strip->setAutoFillBackground(false);
    m_strip->setFixedSize(0, shape.height);
    // The scroll area takes ownership of the strip, which was created without a parent.
    m_scroll->setWidget(m_strip);
    // setWidget turns the fill on; the cards lie on the section's own surface.
    m_strip->setAutoFillBackground(false);
    // Wheel and resize events reach the viewport, not this widget, hence the filter.
    m_scroll->viewport()->installEventFilter(this);
    connect(m_animation, &QVariantAnimation::valueChanged, this,
            [this](const QVariant &v) { bar()->setValue(int(std::lround(v.toDouble()))); });
    connect(bar(), &QScrollBar::valueChanged, this, &DetailRail::buildVisibleCards);

    // A shape without a positive step gets no chevrons and moves by wheel or code alone.
    if (shape.minimumSlideStep > 0) {
        // The left chevron moves the list forward: at the start of a long list it is the live one.
        m_left = new SlideButton(true, this);
        m_left->setObjectName(u"railSlideLeft"_qs);
        m_left->setToolTip(DesktopUiLanguageX::pick(language, u"Slide left"_qs, u"向左滑动"_qs));
        m_right = new SlideButton(false, this);
        m_right->setObjectName(u"railSlideRight"_qs);
        m_right->setToolTip(DesktopUiLanguageX::pick(language, u"Slide right"_qs, u"向右滑动"_qs));
        m_left->setEnabled(false);
        m_right->setEnabled(false);
        connect(m_left, &QToolButton::clicked, this, [this] { slideBy(slideDelta()); });
        connect(m_right, &QToolButton::clicked, this, [this] { slideBy(-slideDelta()); });
        row->addWidget(m_left, 0, Qt::AlignVCenter);
        row->addWidget(m_scroll, 1);
        row->addWidget(m_right, 0, Qt::AlignVCenter);
        connect(bar(), &QScrollBar::valueChanged, this, &DetailRail::updateScrollButtons);
        // A resize or a new card count can change the range while the value stays, so valueChanged
        // alone would leave the chevrons stale.
        connect(bar(), &QScrollBar::rangeChanged, this, &DetailRail::updateScrollButtons);
    } else {
        row->addWidget(m_scroll, 1);
    }
}

QScrollBar *DetailRail::bar() const { return m_scroll->horizontalScrollBar(); }

int DetailRail::offset() const { return bar()->value(); }

void DetailRail::setCards(int count, int cardWidth, CardBuilder build)
{
    // Deletion waits for the event loop, as a card's own click may have led here; hiding removes
    // the old cards from view at once.
    for (QWidget *card : std::as_const(m_built)) {
        card->hide();
        card->deleteLater();
    }
    m_built.clear();
    m_count = std::max(0, count);
    m_cardWidth = cardWidth;
    m_build = std::move(build);
    const int pitch = cardWidth + m_shape.cardGap;
    // The last card has no gap after it: 10 cards of 160 with a gap of 16 take 10 * 176 - 16 =
    // 1744.
    m_strip->setFixedSize(m_count > 0 ? m_count * pitch - m_shape.cardGap : 0, m_shape.height);
    // Called directly because a strip of unchanged size moves nothing and so sends no signal that
    // would build the new cards.
    buildVisibleCards();
}

QList<int> DetailRail::builtIndexes() const
{
    QList<int> indexes = m_built.keys();
    std::sort(indexes.begin(), indexes.end());
    return indexes;
}

void DetailRail::buildVisibleCards()
{
    // The bar and the viewport can call this before setCards has run. Past this point the pitch is
    // a divisor, so card width plus gap must be above zero.
    if (m_count == 0 || !m_build)
        return;
    const int pitch = m_cardWidth + m_shape.cardGap;
    const double left = bar()->value() - cacheExtent;
    const double right = bar()->value() + m_scroll->viewport()->width() + cacheExtent;
    const auto inRange = [&](int i) { return i * pitch + m_cardWidth > left && i * pitch < right; };
    for (auto it = m_built.begin(); it != m_built.end();) {
        if (inRange(it.key())) {
            ++it;
            continue;
        }
        // Later: the card may be the one whose click moved the rail.
        it.value()->hide();
        it.value()->deleteLater();
        it = m_built.erase(it);
    }
    // These bounds are a rough cut that inRange refines. With width 160, pitch 176, left 400 and
    // right 1800 they give 1 to 10; card 1 ends at 336 and is refused, while card 10 starts at
    // 1760 and is built.
    const int first = std::max(0, int(std::floor((left - m_cardWidth) / pitch)));
    const int last = std::min(m_count - 1, int(std::floor(right / pitch)));
    for (int i = first; i <= last; ++i) {
        if (!inRange(i) || m_built.contains(i))
            continue;
        QWidget *card = m_build(i, m_strip);
        // A null card is not recorded, so its place stays empty and the builder is asked again on
        // the next pass.
        if (!card)
            continue;
        card->move(i * pitch, 0);
        // A child added to a parent already on screen stays hidden until it is shown.
        card->show();
        m_built.insert(i, card);
    }
}

rail_motion::Extent DetailRail::extent() const
{
    return {double(bar()->value()), double(bar()->minimum()), double(bar()->maximum()),
            double(m_scroll->viewport()->width())};
}

double DetailRail::slideDelta() const { return rail_motion::slideStep(extent().viewport, m_shape.minimumSlideStep); }

void DetailRail::slideBy(double delta)
{
    const rail_motion::Extent e = extent();
    // The step counts from where the bar stands now, not from the target of a slide still running,
    // and the clamp keeps it within the range.
    animateTo(rail_motion::clampOffset(e, e.offset + delta), rail_motion::slideDurationMs, true);
}

void DetailRail::animateTo(double target, int durationMs, bool easeOut)
{
    // Stopping first keeps two motions from pulling at the bar; the new one starts at its present
    // value, so a change of direction does not jump.
    m_animation->stop();
    m_animation->setStartValue(double(bar()->value()));
    m_animation->setEndValue(target);
    m_animation->setDuration(durationMs);
    m_animation->setEasingCurve(easeOut ? QEasingCurve::OutCubic : QEasingCurve::Linear);
    m_animation->start();
}

void DetailRail::jumpTo(double target)
{
    // A slide still running would overwrite the jumped value at its next tick.
    m_animation->stop();
    bar()->setValue(int(std::lround(target)));
}

bool DetailRail::handleScrollDelta(QPointF scrollDelta)
{
    const auto move = rail_motion::wheelMove(extent(), scrollDelta);
    if (move)
        animateTo(move->target, move->durationMs, false);
    return move.has_value();
}

bool DetailRail::eventFilter(QObject *watched, QEvent *event)
{
    // A wider viewport uncovers cards without moving the bar, so valueChanged would not build
    // them.
    if (watched == m_scroll->viewport() && event->type() == QEvent::Resize)
        buildVisibleCards();
    if (watched == m_scroll->viewport() && event->type() == QEvent::Wheel) {
        auto *wheel = static_cast<QWheelEvent *>(event);
        // Trackpads give pixels; a wheel notch (120 eighths of a degree) counts as 100. Qt's
        // positive delta scrolls back, the rail's positive delta forward.
        const QPointF delta = !wheel->pixelDelta().isNull() ? QPointF(wheel->pixelDelta())
                                                            : QPointF(wheel->angleDelta()) * (100.0 / 120.0);
        // A rail that cannot move hands the wheel to the page around it.
        if (!handleScrollDelta(-delta)) {
            // The search starts above this rail, so its own scroll area is not found, and it ends
            // at the nearest outer one. The position is mapped into that area's viewport because
            // the event carries local coordinates.
            for (QWidget *w = parentWidget(); w; w = w->parentWidget()) {
                if (auto *outer = qobject_cast<QAbstractScrollArea *>(w)) {
                    const QPointF local = outer->viewport()->mapFromGlobal(wheel->globalPosition());
                    QWheelEvent forwarded(local, wheel->globalPosition(), wheel->pixelDelta(), wheel->angleDelta(),
                                          wheel->buttons(), wheel->modifiers(), wheel->phase(), wheel->inverted());
                    QCoreApplication::sendEvent(outer->viewport(), &forwarded);
                    break;
                }
            }
        }
        // Taken in both cases: passing it on would let the inner scroll area act on it as well,
        // and the page could receive the same turn twice.
        wheel->accept();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void DetailRail::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Later shows leave the offset where the user left it.
    if (m_shownOnce)
        return;
    m_shownOnce = true;
    QPointer<DetailRail> self(this);
    // The zero timer lets the pending layout run first, because clamping needs the real viewport
    // width and bar range.
    QTimer::singleShot(0, this, [self] {
        if (!self || !self->isVisible())
            return;
        // A position to continue from wins; the first frame step runs only without one.
        if (self->m_continueFrom)
            self->jumpTo(rail_motion::clampOffset(self->extent(), *self->m_continueFrom));
        else if (self->m_firstFrameStep)
            self->m_firstFrameStep();
        self->updateScrollButtons();
    });
}

void DetailRail::updateScrollButtons()
{
    // showEvent also calls this for rails built without chevrons.
    if (!m_left)
        return;
    const rail_motion::Extent e = extent();
    const bool forward = rail_motion::canScrollForward(e), back = rail_motion::canScrollBack(e);
    // The bar signals at each step of a slide, so the buttons are touched only when an end is
    // reached or left.
    if (forward == m_canScrollForward && back == m_canScrollBack)
        return;
    m_canScrollForward = forward;
    m_canScrollBack = back;
    m_left->setEnabled(forward);
    m_right->setEnabled(back);
}

} // namespace tavimo
