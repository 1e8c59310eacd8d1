#pragma once

#include "ui/desktop_page_route.h"
#include "app/desktop_ui/workspace/desktop_workspace_navigation.h"

#include <QPixmap>
#include <QPointer>
#include <QWidget>

class QVariantAnimation;

namespace tavimo {

// The frame of a section view for the eased switch value (0 out of sight, 1 in place).
DesktopTransitionFrame desktopSectionTransitionFrame(DesktopSectionTransition transition, double eased);

// Shows one section view at a time and switches between them in 360 ms, the incoming view
// running the transition forward and the outgoing one backward, both painted from snapshots.
// The outgoing view lives until its exit is drawn, then goes.
class DesktopSectionSwitcher : public QWidget
{
    Q_OBJECT
public:
    static constexpr int durationMs = 360;

    explicit DesktopSectionSwitcher(QWidget *parent = nullptr);

    // Takes ownership of view; the key names what it shows, and a view of the same key is kept.
    void setView(const QString &key, QWidget *view, DesktopSectionTransition transition);
    QWidget *view() const { return m_view; }
    const QString &key() const { return m_key; }
    bool switching() const { return !m_outgoing.isNull() || !m_incomingShot.isNull(); }
    // Jumps to the end of a running switch.
    void finishSwitch();

signals:
    // Emitted for the view that was just put in place, before any animation.
    void viewChanged(QWidget *view);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QPointer<QWidget> m_view;
    QString m_key;
    QPointer<QWidget> m_outgoingView;
    QPixmap m_outgoing;
    QPixmap m_incomingShot;
    DesktopSectionTransition m_transition = DesktopSectionTransition::fade;
    QVariantAnimation *m_animation;
    double m_progress = 1;
};

} // namespace tavimo
