#pragma once

#include <QWidget>

#include <chrono>

class QGraphicsOpacityEffect;
class QVariantAnimation;

namespace tavimo {

// Holds one child and opens or closes it with a fade while it grows from, or shrinks to, its
// top edge. Closed, the child is hidden and takes no place; a change while the box is not on
// screen takes effect at once.
class RevealBox : public QWidget
{
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds duration{180};

    explicit RevealBox(QWidget *child, QWidget *parent = nullptr);

    QWidget *child() const { return m_child; }
    bool isOpen() const { return m_open; }
    // 0 closed .. 1 open; the share of the child's height shown and its opacity.
    double progress() const { return m_progress; }
    bool animating() const;
    void setOpen(bool open);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void setProgress(double progress);
    int childHeightFor(int width) const;
    void placeChild();

    QWidget *m_child;
    QGraphicsOpacityEffect *m_fade;
    QVariantAnimation *m_animation;
    bool m_open = false;
    double m_progress = 0;
};

} // namespace tavimo
