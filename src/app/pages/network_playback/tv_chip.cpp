/*
 * Builds the chips of the TV bars and moves the focus between them. The constructor prepares two
 * things for its base class: the content widget with icon and label, and the options that carry
 * the action and the colours; both read theme and scale from the future parent. After that the
 * base class handles pressing, while keyPressEvent keeps Left and Right for itself and steps among
 * the pressable chips under the same parent widget.
 */
#include "app/pages/network_playback/tv_chip.h"

#include "ui/components/material_icons.h"
#include "ui/theme_scope.h"
#include "ui/ui_scale_scope.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>

#include <algorithm>

namespace tavimo {

namespace {

double chipScale(const QWidget *context)
{
    return std::clamp(uiScale(context), 0.8, 1.4);
}

QWidget *chipContent(const QString &label, const QString &glyph, bool selected, bool actionable, QWidget *parent)
{
    const AppTheme &theme = ThemeScope::of(parent);
    const double scale = chipScale(parent);
    // Has no parent yet: the chip that receives it is still being constructed, so `parent` serves
    // here only for theme and scale.
    auto *content = new QWidget;
    auto *row = new QHBoxLayout(content);
    row->setContentsMargins(int(10 * scale), int(3 * scale), int(10 * scale), int(3 * scale));
    row->setSpacing(int(8 * scale));
    // A selected chip says so with its primary tint; its label takes the ink made for text on
    // that colour, which the tint over the bar's plate keeps readable.
    QColor ink = selected ? theme.scheme.onPrimaryContainer : theme.scheme.onSurface;
    if (!actionable)
        ink.setAlphaF(0.55);
    QFont font = content->font();
    font.setWeight(QFont::ExtraBold);
    // The clamp works on the scaled size: at scale 0.8 the 12 px become 14, at 1.4 the 22 px
    // become 20.
    font.setPixelSize(std::clamp(int(16 * scale), 14, 20));
    const auto text = [&](const QString &value) {
        auto *l = new QLabel(value, content);
        l->setTextFormat(Qt::PlainText);
        l->setFont(font);
        QPalette pal = l->palette();
        pal.setColor(QPalette::WindowText, ink);
        l->setPalette(pal);
        row->addWidget(l);
        return l;
    };
    if (!glyph.isEmpty())
        MaterialIcons::set(text(QString()), glyph, font.pixelSize() + 4);
    if (!label.isEmpty()) {
        QLabel *l = text(QString());
        // Cut to a fixed pixel width that does not grow with the scale; the tooltip keeps the full
        // label.
        l->setText(QFontMetrics(font).elidedText(label, Qt::ElideRight, TvChip::maxLabelWidth));
        l->setToolTip(label);
    }
    return content;
}

TvFocusable::Options chipOptions(bool selected, std::function<void()> action, QWidget *parent)
{
    const AppTheme &theme = ThemeScope::of(parent);
    TvFocusable::Options o;
    // Tested before the next line moves the function away, after which its state is unspecified.
    o.enabled = action != nullptr;
    o.onPressed = std::move(action);
    o.borderRadius = 999; // a capsule at any height
    QColor fill = selected ? theme.scheme.primary : theme.scheme.onSurface;
    fill.setAlphaF(selected ? 0.24 : 0.08);
    o.backgroundColor = fill;
    QColor focused = theme.scheme.primary;
    focused.setAlphaF(selected ? 0.42 : 0.3);
    o.focusedBackgroundColor = focused;
    return o;
}

} // namespace

// The action is copied into the options, not moved, because m_actionable still tests the original
// afterwards.
TvChip::TvChip(const QString &label, const QString &glyph, bool selected, std::function<void()> action,
               QWidget *parent)
    : TvFocusable(chipContent(label, glyph, selected, action != nullptr, parent), chipOptions(selected, action, parent),
                  parent),
      m_label(label), m_selected(selected), m_actionable(action != nullptr)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void TvChip::keyPressEvent(QKeyEvent *event)
{
    if (event->key() != Qt::Key_Left && event->key() != Qt::Key_Right) {
        // Select keys press the chip; Up, Down and Back are left to the page.
        TvFocusable::keyPressEvent(event);
        return;
    }
    // Along this row only; the row's ends hold the focus.
    QList<TvChip *> row;
    for (QObject *o : parentWidget()->children())
        if (auto *chip = qobject_cast<TvChip *>(o); chip && chip->isVisible() && chip->actionable())
            row.append(chip);
    // Children come in the order they were added or stacked, which need not be the order on
    // screen, so the row is sorted by x.
    std::sort(row.begin(), row.end(), [](TvChip *a, TvChip *b) { return a->x() < b->x(); });
    const qsizetype at = row.indexOf(this);
    const qsizetype next = at + (event->key() == Qt::Key_Right ? 1 : -1);
    // With three chips, Right on the last gives next = 3 and the focus stays. The test of `at`
    // matters when this chip is not in the list: -1 + 1 would otherwise pick the first chip.
    if (at >= 0 && next >= 0 && next < row.size())
        row.at(next)->setFocus(Qt::TabFocusReason);
    // Accepted even when nothing moved, so that the key does not travel on to the parent widgets.
    event->accept();
}

} // namespace tavimo
