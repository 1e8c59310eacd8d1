#pragma once

#include "app/desktop_ui/desktop_cinematic_tab.h"

#include <QList>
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
    QWidget *body() const { return m_body; }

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
    void layoutChildren();
    bool dark() const;

    AppState &m_appState;
    QList<DesktopCinematicTab> m_tabs;
    int m_selectedIndex;
    std::function<void(int)> m_onTabSelected;
    QWidget *m_body;
    QString m_title;
    QString m_statusText;
    DesktopIcon m_statusIcon;
    QList<QAbstractButton *> m_buttons;
};

} // namespace tavimo
