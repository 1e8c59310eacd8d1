#include "ui/components/snack_bar.h"

#include "ui/theme_scope.h"

#include <QLabel>
#include <QPainter>
#include <QTextLayout>
#include <QTimer>

#include <cmath>

namespace tavimo {

namespace {

constexpr int sideGap = 24;
constexpr int bottomGap = 24;
constexpr int padding = 14;
constexpr const char *keepAboveProperty = "tavimoSnackBarKeepAbove";

// The window's y at which messages end: above every marked bar shown in it.
int bottomEdgeIn(QWidget *window)
{
    int bottom = window->height() - bottomGap;
    for (QWidget *bar : window->findChildren<QWidget *>()) {
        if (!bar->property(keepAboveProperty).toBool() || !bar->isVisible() || bar->visibleRegion().isEmpty())
            continue;
        bottom = std::min(bottom, bar->mapTo(window, QPoint(0, 0)).y() - bottomGap / 2);
    }
    return std::max(bottom, 0);
}

// The message's own window, so that it stands above the sheets and dialogs open over the
// window it belongs to. Long texts wrap at word boundaries, and within words (addresses)
// where a word is wider than the line.
class SnackBarLabel final : public QLabel
{
public:
    SnackBarLabel(const QString &text, QWidget *window)
        : QLabel(text, window, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus)
    {
        setAttribute(Qt::WA_ShowWithoutActivating);
    }

    // Width and height for a line of at most this width, padding included.
    QSize sizeFor(int maxWidth) const
    {
        const QSizeF text = layOut(maxWidth - 2 * padding, nullptr);
        return {int(std::ceil(text.width())) + 2 * padding, int(std::ceil(text.height())) + 2 * padding};
    }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return sizeFor(width).height(); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setPen(palette().color(QPalette::WindowText));
        layOut(width() - 2 * padding, &p);
    }

private:
    QSizeF layOut(qreal lineWidth, QPainter *painter) const
    {
        QString shown = text();
        shown.replace(u'\n', QChar::LineSeparator);
        QTextLayout layout(shown, font());
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        qreal height = 0;
        qreal widest = 0;
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(std::max<qreal>(lineWidth, 1));
            line.setPosition(QPointF(0, height));
            height += line.height();
            widest = std::max(widest, line.naturalTextWidth());
        }
        layout.endLayout();
        if (painter)
            layout.draw(painter, QPointF(padding, padding));
        return {widest, height};
    }
};

} // namespace

QWidget *SnackBar::show(QWidget *context, const QString &text)
{
    QWidget *window = context->window();
    for (QWidget *old : window->findChildren<QWidget *>(QLatin1StringView(objectName), Qt::FindDirectChildrenOnly))
        old->deleteLater();
    const AppTheme &theme = ThemeScope::of(context);
    auto *label = new SnackBarLabel(text, window);
    label->setObjectName(QLatin1StringView(objectName));
    label->setFont(theme.font(theme.text.bodyMedium));
    QPalette palette = label->palette();
    palette.setColor(QPalette::Window, theme.scheme.inverseSurface);
    palette.setColor(QPalette::WindowText, theme.scheme.onInverseSurface);
    label->setPalette(palette);
    label->setAutoFillBackground(true);
    // Wraps within the window, centred at its bottom.
    const QSize size = label->sizeFor(std::max(window->width() - 2 * sideGap, 2 * padding + 40));
    label->resize(size);
    label->move(window->mapToGlobal(QPoint((window->width() - size.width()) / 2,
                                           std::max(0, bottomEdgeIn(window) - size.height()))));
    label->show();
    label->raise();
    QTimer::singleShot(durationMs, label, &QObject::deleteLater);
    return label;
}

void SnackBar::keepAbove(QWidget *bar) { bar->setProperty(keepAboveProperty, true); }

} // namespace tavimo
