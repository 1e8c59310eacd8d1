#pragma once

#include "app/tv/tv_focusable.h"

#include <functional>

namespace tavimo {

// A chip of the TV bars: the kit's focusable tile as a capsule around an optional icon (a name of
// the icon font, `glyph`) and a
// one-line label. Selected chips are tinted with the primary colour, others with a faint neutral
// tint. Left and Right move the focus along the chip's own row; Up, Down and Back go on to the
// page's panel cycle.
class TvChip : public TvFocusable
{
    Q_OBJECT
public:
    static constexpr int maxLabelWidth = 240;

    // Without an action the chip shows but cannot be pressed or focused.
    TvChip(const QString &label, const QString &glyph, bool selected, std::function<void()> action,
           QWidget *parent = nullptr);

    bool isSelected() const { return m_selected; }
    bool actionable() const { return m_actionable; }
    QString label() const { return m_label; }

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    QString m_label;
    bool m_selected;
    bool m_actionable;
};

} // namespace tavimo
