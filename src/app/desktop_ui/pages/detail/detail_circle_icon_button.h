#pragma once

#include "app/desktop_ui/pages/detail/detail_glyph.h"

#include <QAbstractButton>

namespace tavimo {

class DetailHoverFade;

// A 52 × 52 rounded icon button of the hero; the icon takes the active colour when switched on.
class DetailCircleIconButton : public QAbstractButton
{
    Q_OBJECT
public:
    DetailCircleIconButton(DetailGlyph glyph, bool active, bool tappable, QWidget *parent = nullptr);
    QSize sizeHint() const override { return {52, 52}; }
    bool active() const { return m_active; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    DetailGlyph m_glyph;
    bool m_active;
    DetailHoverFade *m_hover;
};

} // namespace tavimo
