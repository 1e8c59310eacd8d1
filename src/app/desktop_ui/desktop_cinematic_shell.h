#pragma once

#include "app/desktop_ui/desktop_cinematic_tab.h"
#include "ui/app_theme.h"
#include "ui/components/shell_frame_look.h"

#include <QFuture>
#include <QImage>
#include <QList>
#include <QPixmap>
#include <QWidget>

#include <functional>

class QAbstractButton;

namespace tavimo {

class AppState;

// The frame of the desktop tab hosts: the page colour, a large rounded content panel holding
// the body, and a floating pill at the top with the title, the tabs and a status chip. It keeps
// no state: its owner sets what it shows and hears of tab clicks through the callback.
class DesktopCinematicShell : public QWidget
{
    Q_OBJECT
public:
    DesktopCinematicShell(AppState &appState, QList<DesktopCinematicTab> tabs, int selectedIndex,
                          std::function<void(int)> onTabSelected, QWidget *body, QString title, QString statusText,
                          DesktopIcon statusIcon, QWidget *parent = nullptr);

    void setSelectedIndex(int index);
    void setStatusText(QString text);

    int selectedIndex() const { return m_selectedIndex; }
    const QString &statusText() const { return m_statusText; }
    QAbstractButton *tabButton(int index) const;
    // How far a tab shows the selected look: 0 to 1, eased over 160 ms after a change.
    double tabSelectionAmount(int index) const;
    QWidget *body() const { return m_body; }
    const ShellFrameLook &look() const { return m_look; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool event(QEvent *event) override;

private:
    struct Geometry
    {
        QRectF pill, panel, chip;
        double titleWidth = 0;
    };
    Geometry geometry() const;
    // The pill and the panel: all that the static frame needs, measured with one font only.
    static Geometry frameGeometry(QSize size, const AppTheme &theme);
    void layoutChildren();
    // Starts painting the frame for a size on the thread pool, unless that is under way.
    void prerender(QSize size);
    // Reads the theme and the blur setting; true when the look changed.
    bool refreshLook();
    void repaintAll();
    const QPixmap &frame(const Geometry &g);
    static QImage renderFrame(QSize size, qreal dpr, const ShellFrameLook &look, const Geometry &g);

    AppState &m_appState;
    QList<DesktopCinematicTab> m_tabs;
    int m_selectedIndex;
    bool m_selectionShown = false;
    std::function<void(int)> m_onTabSelected;
    QWidget *m_body;
    QString m_title;
    QString m_statusText;
    DesktopIcon m_statusIcon;
    QList<QAbstractButton *> m_buttons;
    ShellFrameLook m_look;
    std::optional<AppTheme> m_lookTheme;
    bool m_lookBlur = false;
    // The page, panel and bar as last painted, for the current size and look.
    QPixmap m_frameCache;
    // Before the first show the frame is painted on a worker while the window is built and laid
    // out, for the size it is painted for.
    QFuture<QImage> m_pendingFrame;
    QSize m_pendingSize;
};

} // namespace tavimo
