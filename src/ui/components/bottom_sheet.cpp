#include "ui/components/bottom_sheet.h"

#include "ui/components/box_decoration.h"
#include "ui/components/style_colors.h"
#include "ui/kit_popup_theme.h"
#include "ui/theme_scope.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>
#include <QScrollArea>
#include <QVBoxLayout>

#include <cmath>

namespace tavimo {

namespace {
constexpr int handleArea = 22;
// The modal barrier over the window behind a sheet: black at 54 %.
constexpr double barrierOpacity = 0.54;

// Covers its window, following its size, and darkens it; input is the modal sheet's anyway.
class SheetBarrier : public QWidget
{
public:
    explicit SheetBarrier(QWidget *window) : QWidget(window)
    {
        setObjectName(u"sheetBarrier"_qs);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        window->installEventFilter(this);
        setGeometry(window->rect());
        raise();
        show();
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Resize)
            setGeometry(static_cast<QWidget *>(watched)->rect());
        return false;
    }
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), QColor(0, 0, 0, int(std::lround(255 * barrierOpacity))));
    }
};
constexpr double cornerRadius = 28;

QPainterPath sheetOutline(const QRectF &r)
{
    QPainterPath path;
    path.addRoundedRect(r.adjusted(0, 0, 0, cornerRadius), cornerRadius, cornerRadius);
    return path.intersected([&] {
        QPainterPath clip;
        clip.addRect(r);
        return clip;
    }());
}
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

BottomSheet::~BottomSheet() { delete m_barrier; }

QSize BottomSheet::sizeHint() const
{
    QSize hint = QDialog::sizeHint();
    // A scroll area hints a fixed small size; ask for its whole content and let the window's
    // height cap the sheet, so short forms never scroll needlessly.
    const auto scrolls = findChildren<QScrollArea *>(Qt::FindDirectChildrenOnly);
    for (const QScrollArea *scroll : scrolls) {
        if (scroll->widget() && !scroll->isHidden())
            hint.rheight() += scroll->widget()->sizeHint().height() - scroll->sizeHint().height() + 8;
    }
    return hint;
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

void BottomSheet::applyTheme()
{
    applyKitPopupTheme(this, parentWidget());
    // Reading the scope through the sheet makes the sheet one of its dependants.
    ThemeScope::of(this);
    update();
}

bool BottomSheet::event(QEvent *event)
{
    if (event->type() == InheritedScope::changeEventType()) {
        applyTheme();
        return true;
    }
    return QDialog::event(event);
}

void BottomSheet::showEvent(QShowEvent *event)
{
    applyTheme();
    placeInWindow();
    if (QWidget *host = parentWidget() ? parentWidget()->window() : nullptr; host && !m_barrier)
        m_barrier = new SheetBarrier(host);
    QDialog::showEvent(event);
}

void BottomSheet::hideEvent(QHideEvent *event)
{
    delete m_barrier;
    QDialog::hideEvent(event);
}

void BottomSheet::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    // Without a compositing window manager a translucent window's transparent pixels come out
    // black; the mask keeps the rounded corners see-through either way.
    setMask(QRegion(sheetOutline(rect()).toFillPolygon().toPolygon()));
}

QColor BottomSheet::surfaceColor(const AppTheme &theme) const
{
    return theme.scheme.surfaceContainerLow.isValid() ? theme.scheme.surfaceContainerLow : theme.scheme.surface;
}

void BottomSheet::paintEvent(QPaintEvent *)
{
    const AppTheme &theme = ThemeScope::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = rect();
    const QPainterPath path = sheetOutline(r);
    p.fillPath(path, surfaceColor(theme));
    p.setPen(Qt::NoPen);
    p.setBrush(withOpacity(theme.scheme.onSurfaceVariant, 0.4));
    p.drawRoundedRect(QRectF(r.center().x() - 16, 9, 32, 4), 2, 2);
}

} // namespace tavimo

