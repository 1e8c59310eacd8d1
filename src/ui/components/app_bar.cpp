/*
 * Lays out the leading control and actions as child widgets but paints the title itself. A stretch
 * in the layout keeps the two groups apart, and paintEvent fits the title between their current
 * positions. Theme values are looked up on each call.
 */
#include "ui/components/app_bar.h"

#include "ui/theme_scope.h"

#include <QHBoxLayout>
#include <QPainter>

namespace tavimo {

AppBar::AppBar(QString title, QWidget *parent) : ThemedWidget(parent), m_title(std::move(title))
{
    m_layout = new QHBoxLayout(this);
    m_layout->setContentsMargins(8, 0, 8, 0);
    m_layout->setSpacing(4);
    // Stays between the leading control, inserted at index 0, and the actions, appended after it.
    m_layout->addStretch(1);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void AppBar::setTitle(QString title)
{
    m_title = std::move(title);
    update();
}

// The bar deletes the control being replaced, so callers must not keep using it. Null just removes
// the current one.
void AppBar::setLeading(QWidget *leading)
{
    if (m_leading) {
        m_layout->removeWidget(m_leading);
        m_leading->deleteLater();
    }
    m_leading = leading;
    if (leading)
        m_layout->insertWidget(0, leading);
}

void AppBar::addAction(QWidget *action)
{
    m_layout->addWidget(action);
}

void AppBar::setCenterTitle(bool centre)
{
    m_centerTitle = centre;
    update();
}

QSize AppBar::sizeHint() const
{
    const AppTheme &theme = ThemeScope::of(this);
    // The layout knows nothing of the painted title, hence the fixed extra width.
    return QSize(m_layout->sizeHint().width() + 160, int(std::ceil(theme.appBarToolbarHeight)));
}

QSize AppBar::minimumSizeHint() const
{
    return QSize(0, sizeHint().height());
}

void AppBar::paintEvent(QPaintEvent *)
{
    const AppTheme &theme = ThemeScope::of(this);
    QPainter p(this);
    p.fillRect(rect(), theme.appBarBackground);
    if (theme.appBarBottomLine) {
        const double w = theme.appBarBottomLine->width;
        p.fillRect(QRectF(0, height() - w, width(), w), theme.appBarBottomLine->color);
    }
    int left = 16, right = width() - 16;
    if (m_leading && m_leading->isVisible())
        left = m_leading->geometry().right() + 12;
    // The first visible widget other than the leading control is the leftmost action, so it bounds
    // the title. The stretch has no widget and is skipped.
    for (int i = 0; i < m_layout->count(); ++i) {
        QWidget *w = m_layout->itemAt(i)->widget();
        if (w && w != m_leading && w->isVisible()) {
            right = std::min(right, w->geometry().left() - 8);
            break;
        }
    }
    p.setFont(theme.font(theme.appBarTitleStyle));
    p.setPen(theme.scheme.onSurface);
    QRect titleRect(left, 0, std::max(0, right - left), height());
    const QString title = p.fontMetrics().elidedText(m_title, Qt::ElideRight, titleRect.width());
    if (m_centerTitle) {
        const int textWidth = p.fontMetrics().horizontalAdvance(title);
        // In a 400 wide bar a 200 wide title centres at 100, but moves to 80 if the actions limit
        // right to 280.
        const int x = std::clamp((width() - textWidth) / 2, left, std::max(left, right - textWidth));
        titleRect = QRect(x, 0, textWidth, height());
    }
    p.drawText(titleRect, Qt::AlignVCenter | Qt::AlignLeft, title);
}

} // namespace tavimo
