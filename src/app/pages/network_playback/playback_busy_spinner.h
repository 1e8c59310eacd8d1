#pragma once

#include <QWidget>

class QVariantAnimation;

namespace tavimo {

// The page's waiting indicator: a turning arc, drawn only while visible.
class PlaybackBusySpinner : public QWidget
{
    Q_OBJECT
public:
    explicit PlaybackBusySpinner(QWidget *parent = nullptr);
    // A plain widget with a spinner in its middle, for a page's waiting state.
    static QWidget *centred();
    QSize sizeHint() const override { return {40, 40}; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    QVariantAnimation *m_turn;
    int m_angle = 0;
};

} // namespace tavimo
