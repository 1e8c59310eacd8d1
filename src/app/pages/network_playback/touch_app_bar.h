#pragma once

#include "app/pages/network_playback/touch_playback_controller.h"

#include <QWidget>

class QLabel;
class QMenu;
class QToolButton;

namespace tavimo {

class GlassAppBar;
class PluginSlotArea;

// The touch layout's app bar over the picture: transparent with white content on the shared
// glass app bar, the title centred, and the actions in order: reload, audio, subtitles,
// danmaku, the decoding toggle, the orientation, the plugin slot "player.appbar.trailing" and
// the overflow menu "更多" (Anime4K and versions). The sheets are the page's to open.
class TouchAppBar : public QWidget
{
    Q_OBJECT
public:
    static constexpr int barHeight = 56;

    TouchAppBar(TouchPlaybackController &touch, bool blur, QWidget *parent = nullptr);

    void render();
    // The action with that tooltip (the decoding and orientation buttons change theirs).
    QToolButton *action(const QString &toolTip) const;
    QList<QToolButton *> actions() const { return m_actions; }
    QToolButton *reloadButton() const { return m_actions.value(0); }
    QToolButton *decodingButton() const { return m_actions.value(4); }
    QToolButton *orientationButton() const { return m_actions.value(5); }
    QToolButton *moreButton() const { return m_more; }
    QMenu *menu() const { return m_menu; }
    PluginSlotArea *pluginSlot() const { return m_slot; }
    QString titleText() const;

signals:
    void backRequested();
    void audioRequested();
    void subtitlesRequested();
    void danmakuRequested();
    void menuChosen(TouchPlaybackController::PlayerMenuAction action);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QMenu *buildMenu();
    void themeMenu();

    TouchPlaybackController &m_touch;
    GlassAppBar *m_glass;
    QToolButton *m_back;
    QLabel *m_title;
    QList<QToolButton *> m_actions;
    PluginSlotArea *m_slot;
    QToolButton *m_more;
    QMenu *m_menu;
    QAction *m_anime4kEntry = nullptr;
};

} // namespace tavimo
