#pragma once

#include "app/pages/local_playback/local_screen_chrome.h"

#include <QList>
#include <QWidget>

#include <optional>

class QLabel;
class QScrollArea;
class QToolButton;

namespace tavimo {

class LocalTopBarChip;

// The desktop layout's top bar over the picture: the back button, the file's title, the network
// speed and the chips that open the side panels. It draws what it is given and reports the
// clicks; it has no plate, only the soft shadow the screen lays under it.
class LocalTopStatusBar : public QWidget
{
    Q_OBJECT
public:
    using Panel = LocalScreenChrome::SidePanel;

    // The widest the title grows.
    static constexpr int maxTitleWidth = 560;

    // What the bar draws.
    struct Shown
    {
        QString title;
        bool backEnabled = false;
        std::optional<double> netSpeedBytesPerSecond;
        bool hasFiles = false;
        bool playerOpen = false;
        Panel panel = Panel::None;
        bool anime4kOn = false;
    };

    explicit LocalTopStatusBar(QWidget *parent = nullptr);

    // The back button of a bar over the picture; either layout's bar has one.
    static QToolButton *createBackButton(QWidget *bar);

    void render(const Shown &shown);
    // The chips keep their whole width while the bar holds it beside the back button, the title
    // giving way; in a narrower bar the row takes what is left and scrolls.
    void fitChipRow();

    QString titleText() const;
    QString speedChipText() const;
    QToolButton *chip(const QString &label) const;

signals:
    void backClicked();
    void panelClicked(LocalScreenChrome::SidePanel panel);

private:
    QToolButton *m_backButton;
    QLabel *m_title;
    QLabel *m_speedChip;
    QScrollArea *m_chipScroll;
    QList<LocalTopBarChip *> m_chips;
};

} // namespace tavimo
