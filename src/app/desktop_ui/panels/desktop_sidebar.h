#pragma once

#include "app/desktop_ui/panels/desktop_sidebar_server.h"
#include "app/desktop_ui/panels/hover_effect_wrapper.h"
#include "ui/components/cover_picture.h"
#include "ui/desktop_theme_extension.h"

#include <QImage>

#include <QList>
#include <QWidget>

#include <functional>
#include <optional>

class QAbstractButton;
class QMenu;
class QScrollArea;
class QVBoxLayout;

namespace tavimo {

// One server row: avatar tile, name and subtitle, and the menu of per-server actions.
class DesktopSidebarItem : public HoverEffectWrapper
{
    Q_OBJECT
public:
    DesktopSidebarItem(DesktopSidebarServer server, bool selected, std::function<void()> onTap,
                       std::function<void(DesktopSidebarServerAction)> onAction, QWidget *parent = nullptr);

    const DesktopSidebarServer &server() const { return m_server; }
    bool selected() const { return m_selected; }
    QAbstractButton *menuButton() const { return m_menuButton; }
    // The character or glyph of the fallback avatar: "?" stands for the type's icon.
    static QString fallbackAvatarText(const QString &name);

    QSize sizeHint() const override;

protected:
    void paintContent(QPainter &painter, const QRectF &box) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    DesktopSidebarServer m_server;
    bool m_selected;
    QAbstractButton *m_menuButton = nullptr;
    CoverPicture m_icon;
};

// The floating panel listing every saved server; it stores nothing and is filled anew on
// every rebuild of its owner.
class DesktopSidebar : public QWidget
{
    Q_OBJECT
public:
    DesktopSidebar(std::function<void(const QString &)> onSelect,
                   std::function<void(const QString &, DesktopSidebarServerAction)> onAction,
                   QWidget *parent = nullptr);

    void setServers(const QList<DesktopSidebarServer> &servers, const std::optional<QString> &activeServerId);
    QList<DesktopSidebarItem *> items() const { return m_items; }
    bool showsEmptyText() const { return m_items.isEmpty(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    bool event(QEvent *event) override;

private:
    std::function<void(const QString &)> m_onSelect;
    std::function<void(const QString &, DesktopSidebarServerAction)> m_onAction;
    QList<DesktopSidebarServer> m_servers;
    std::optional<QString> m_activeServerId;
    QScrollArea *m_scroll;
    QWidget *m_list;
    QVBoxLayout *m_listLayout;
    QList<DesktopSidebarItem *> m_items;
    QImage m_panel;
    DesktopThemeExtension m_panelPalette;
};

// The actions of the row menu, in order, with their Chinese labels (the sidebar's only language).
QList<std::pair<DesktopSidebarServerAction, QString>> desktopSidebarMenuEntries();

} // namespace tavimo
