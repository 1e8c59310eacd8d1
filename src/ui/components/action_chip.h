#pragma once

#include "ui/app_theme.h"

#include <QPushButton>

namespace tavimo {

// The kit's action chip: its label in the theme's chip label style on the chip fill, inside the
// template's chip shape and outline (the toolkit's thin outline-variant line where the template
// gives none).
// Read from the theme in force at paint time, so it follows a theme change at once.
class ActionChip : public QPushButton
{
    Q_OBJECT
public:
    explicit ActionChip(const QString &text, QWidget *parent = nullptr);

    struct Look
    {
        QColor fill;
        double radius = 8;
        BorderSide outline;
        QColor label;
        QFont font;
        QMarginsF padding;
    };
    // The chip as painted now.
    Look look() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
};

} // namespace tavimo
