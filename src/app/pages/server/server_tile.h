/*
 * Declares a themed tile that takes pointer, key, focus and context-menu events and offers two
 * signals, tapped and longPressed, leaving the action to whoever connects. Hover and focus are
 * separate flags that highlighted() joins, so losing one keeps the tile lit while the other holds.
 * The tile stores the server's id and the active mark, not a reference to the profile it was built
 * from.
 */
#pragma once

#include "state/server_profile.h"
#include "ui/components/themed_widget.h"

#include <QColor>
#include <QElapsedTimer>

class QLabel;
class QVariantAnimation;

namespace tavimo {

class ServerErrorBadge;

// One saved server as a grid card or a list row: icon, name, subtitle, the error badge and the
// active mark in a rounded frame that lights up while hovered or focused.
class ServerTile : public ThemedWidget
{
    Q_OBJECT
public:
    enum class Shape { Card, Row };
    // In milliseconds, the unit QElapsedTimer::elapsed() returns.
    static constexpr int longPressMs = 500;

    ServerTile(Shape shape, const ServerProfile &profile, bool active, const QString &subtitle, bool tapEnabled,
               QWidget *parent = nullptr);

    // Refers to the tile's own member, so a caller that may outlive the tile has to copy it.
    const QString &serverId() const { return m_id; }
    bool isActive() const { return m_active; }
    bool highlighted() const { return m_focused || m_hovered; }
    ServerErrorBadge *errorBadge() const { return m_badge; }
    QString nameText() const;
    QString subtitleText() const;
    QColor borderColor() const;

signals:
    void tapped();
    void longPressed();

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void themeChanged() override;
    void showEvent(QShowEvent *event) override;

private:
    QColor targetBorder() const;
    void animateBorder();

    Shape m_shape;
    QString m_id;
    bool m_active;
    bool m_tapEnabled;
    bool m_focused = false;
    bool m_hovered = false;
    QLabel *m_name;
    QLabel *m_subtitle;
    // Null until set, and errorBadge() returns it unchecked.
    ServerErrorBadge *m_badge = nullptr;
    QColor m_border;
    QVariantAnimation *m_animation;
    // Invalid until start() is called; elapsed() has no meaning before that.
    QElapsedTimer m_pressed;
};

} // namespace tavimo
