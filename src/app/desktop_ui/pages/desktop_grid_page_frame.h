#pragma once

#include "app/desktop_ui/panels/desktop_media_card.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class QToolButton;
class QVBoxLayout;

namespace tavimo {

class AppBar;
class Navigator;

// The frame of the pages the home pushes: an app bar with back and the title over the
// palette's background, and a body with 16 px of padding. Its cards open items through the
// page's hook.
class DesktopGridPageFrame : public QWidget
{
    Q_OBJECT
public:
    DesktopGridPageFrame(const QString &title, std::function<void(const MediaItem &)> openItem,
                         QWidget *parent = nullptr);

    AppBar *appBar() const { return m_bar; }
    // Adds a refresh icon button to the bar.
    QToolButton *addRefreshButton(const QString &tooltip);
    // Replaces the body's content.
    void setBody(QWidget *body);
    QWidget *body() const { return m_body; }
    // Takes this page off its navigator.
    void close();
    // Opens the item through the hook, then takes this page off unless the hook already has.
    void openItem(const MediaItem &item);

protected:
    // A grid card of the item that opens it through the page, while the page stands.
    static DesktopMediaCardInputs itemCard(QPointer<DesktopGridPageFrame> page, const MediaItem &item,
                                           const std::optional<ServerAccess> &access);

    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    Navigator *navigator() const;

    AppBar *m_bar;
    QToolButton *m_back;
    QVBoxLayout *m_bodyLayout;
    QWidget *m_body = nullptr;
    std::function<void(const MediaItem &)> m_openItem;
};

} // namespace tavimo
