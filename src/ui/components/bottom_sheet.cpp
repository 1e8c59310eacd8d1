#include "ui/components/bottom_sheet.h"

#include "ui/components/box_decoration.h"
#include "ui/components/style_colors.h"
#include "ui/kit_popup_theme.h"
#include "ui/theme_scope.h"

#include <QCoroSignal>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

namespace tavimo {

namespace {
constexpr int handleArea = 22;
constexpr double cornerRadius = 28;
} // namespace

BottomSheet::BottomSheet(QWidget *parent) : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint)
{
    setModal(true);
    setAttribute(Qt::WA_TranslucentBackground);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(16, handleArea, 16, 16);
    m_body = new QVBoxLayout;
    m_body->setContentsMargins(0, 0, 0, 0);
    outer->addLayout(m_body);
}

QCoro::Task<int> BottomSheet::showAndWait()
{
    QPointer<BottomSheet> self(this);
    open();
    // finished is emitted once per showing.
    const int result = co_await qCoro(this, &QDialog::finished);
    co_return self ? result : int(QDialog::Rejected);
}

void BottomSheet::placeInWindow()
{
    QWidget *host = parentWidget() ? parentWidget()->window() : nullptr;
    if (!host)
        return;
    const int w = std::min(host->width(), maxWidth);
    const int h = std::min(host->height(), std::max(sizeHint().height(), 200));
    const QPoint bottomLeft = host->mapToGlobal(QPoint((host->width() - w) / 2, host->height() - h));
    setGeometry(QRect(bottomLeft, QSize(w, h)));
}

void BottomSheet::showEvent(QShowEvent *event)
{
    applyKitPopupTheme(this, parentWidget());
    placeInWindow();
    QDialog::showEvent(event);
}

void BottomSheet::paintEvent(QPaintEvent *)
{
    const AppTheme &theme = ThemeScope::of(parentWidget() ? parentWidget() : this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    const QRectF r = rect();
    path.addRoundedRect(r.adjusted(0, 0, 0, cornerRadius), cornerRadius, cornerRadius);
    const QColor fill = theme.scheme.surfaceContainerLow.isValid() ? theme.scheme.surfaceContainerLow
                                                                   : theme.scheme.surface;
    p.fillPath(path, fill);
    p.setPen(Qt::NoPen);
    p.setBrush(withOpacity(theme.scheme.onSurfaceVariant, 0.4));
    p.drawRoundedRect(QRectF(r.center().x() - 16, 9, 32, 4), 2, 2);
}

} // namespace tavimo
