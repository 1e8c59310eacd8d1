#pragma once

#include <QToolButton>

namespace tavimo {

// An action chip of the local screen's top bar over the picture: a 16 px glyph, a 6 px gap and
// the label in a semi-bold face, white on a faint rounded plate (radius 12) with a thin border;
// a selected chip has whiter text and a more opaque plate, a disabled one dims its ink.
class LocalTopBarChip : public QToolButton
{
    Q_OBJECT
public:
    LocalTopBarChip(const QString &label, const QString &iconName, QWidget *parent = nullptr);

    void setSelected(bool selected);
    bool isSelected() const { return m_selected; }
    void setIconName(const QString &name);
    QString iconName() const { return m_iconName; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QFont labelFont() const;

    QString m_iconName;
    bool m_selected = false;
};

} // namespace tavimo
