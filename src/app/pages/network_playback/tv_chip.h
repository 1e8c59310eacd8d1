#pragma once

#include <QAbstractButton>

namespace tavimo {

// A focusable capsule of the TV bars: an optional glyph and a one-line label. Selected chips are
// tinted with the primary colour; focus draws a primary ring. Left and Right move the focus along
// the chip's own row, Up, Down and Back go on to the page's remote handling.
class TvChip : public QAbstractButton
{
    Q_OBJECT
public:
    static constexpr int maxLabelWidth = 240;

    TvChip(const QString &label, const QString &glyph, QWidget *parent = nullptr);

    void setSelected(bool selected);
    bool isSelected() const { return m_selected; }
    // Without an action the chip shows but cannot be pressed (and is left out of focus moves).
    void setActionable(bool actionable);
    bool actionable() const { return m_actionable; }
    QString label() const { return m_label; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;

private:
    double scale() const;

    QString m_label;
    QString m_glyph;
    bool m_selected = false;
    bool m_actionable = true;
};

} // namespace tavimo
