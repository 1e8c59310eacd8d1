#pragma once

#include <QWidget>

class QComboBox;
class QScrollArea;
class QToolButton;
class QVBoxLayout;
class QVariantAnimation;

namespace tavimo {

class GlassCard;
class PlayNetworkController;
class TouchPlaybackController;

// The touch layout's episode picker: a scrim of black at 25 % over the page (a tap closes the
// picker) and a panel sliding in from the right edge on a glass card, with the seasons, the
// title-and-cover switch "显示标题+封面" / "仅显示集数", and the shown season's episodes as a
// list or a grid. Closed, it is hidden and takes no input.
class TouchEpisodePicker : public QWidget
{
    Q_OBJECT
public:
    static constexpr int scrimFadeMs = 180;
    static constexpr int slideMs = 220;

    TouchEpisodePicker(TouchPlaybackController &touch, bool blur, QWidget *parent = nullptr);

    // Follows the controller's open state and rebuilds the panel when its content changed.
    void render();
    QWidget *panel() const;
    QToolButton *titleToggle() const { return m_titleToggle; }
    QComboBox *seasons() const { return m_seasons; }
    // The panel's width in a page of that size: at most 420, half a wide page, 78 % of a tall one.
    static int panelWidthFor(QSize page);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    void rebuild();
    void place();

    TouchPlaybackController &m_touch;
    PlayNetworkController &m_playback;
    GlassCard *m_card;
    QWidget *m_content;
    QVBoxLayout *m_column;
    QScrollArea *m_scroll;
    QVBoxLayout *m_list;
    QComboBox *m_seasons = nullptr;
    QToolButton *m_titleToggle = nullptr;
    QString m_contentKey;
    bool m_open = false;
    // 0 closed, 1 open: the scrim's share of its opacity and the panel's share of its width.
    double m_progress = 0;
    QVariantAnimation *m_animation;
};

} // namespace tavimo
