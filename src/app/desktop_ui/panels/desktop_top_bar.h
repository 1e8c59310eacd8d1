#pragma once

#include "app/desktop_ui/models/desktop_ui_language.h"
#include "app/desktop_ui/panels/desktop_glyph.h"
#include "app/desktop_ui/workspace/desktop_workspace_navigation.h"

#include <QAbstractButton>
#include <QWidget>

#include <functional>
#include <optional>

class QLineEdit;
class QVariantAnimation;

namespace tavimo {

// What the top bar shows; its owner hands a new one on every rebuild.
struct DesktopTopBarState
{
    QString title;
    QString serverName;
    std::optional<qint64> movieCount;
    std::optional<qint64> seriesCount;
    bool statsLoading = false;
    DesktopUiLanguage language = DesktopUiLanguage::zhCn;
    bool showSearch = false;
    bool canGoBack = false;
    DesktopHomeTab homeTab = DesktopHomeTab::home;
    QString searchHint;
};

// What the top bar's controls call.
struct DesktopTopBarActions
{
    std::function<void(const QString &)> onSearchSubmitted;
    std::function<void(const QString &)> onSearchChanged;
    std::function<void()> onBack;
    std::function<void()> onToggleSidebar;
    std::function<void()> onRefresh;
    std::function<void()> onOpenLibraryManager;
    std::function<void()> onOpenRouteManager;
    std::function<void()> onOpenSettings;
    std::function<void(DesktopHomeTab)> onHomeTabChanged;
};

// A 34 px round header button with a 22 px glyph that grows on hover and sinks when pressed.
class DesktopHeaderIconButton : public QAbstractButton
{
    Q_OBJECT
public:
    DesktopHeaderIconButton(DesktopGlyph glyph, QWidget *parent = nullptr);
    DesktopGlyph glyph() const { return m_glyph; }
    // A disabled button keeps its hover look but never becomes pressed and shows the basic cursor.
    void setActionEnabled(bool enabled);
    bool actionEnabled() const { return m_enabled; }
    bool hovered() const { return m_hovered; }
    double scaleNow() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void animateTo(double hover, double press);

    DesktopGlyph m_glyph;
    bool m_enabled = true;
    bool m_hovered = false;
    bool m_pressed = false;
    double m_hoverT = 0, m_pressT = 0;
    QVariantAnimation *m_animation;
};

// The home / favourites switch with its sliding thumb.
class DesktopTopPillTabs : public QWidget
{
    Q_OBJECT
public:
    static constexpr int slideMs = 280;
    DesktopTopPillTabs(std::function<void(DesktopHomeTab)> onChanged, QWidget *parent = nullptr);
    void setState(DesktopUiLanguage language, DesktopHomeTab tab);
    DesktopHomeTab tab() const { return m_tab; }
    // 0 on the left half, 1 on the right; overshoots while sliding.
    double thumbPosition() const { return m_thumb; }
    QRect tabRect(DesktopHomeTab tab) const;
    QSize sizeHint() const override { return QSize(248, 40); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    std::function<void(DesktopHomeTab)> m_onChanged;
    DesktopUiLanguage m_language = DesktopUiLanguage::zhCn;
    DesktopHomeTab m_tab = DesktopHomeTab::home;
    double m_thumb = 0;
    std::optional<DesktopHomeTab> m_hover;
    QVariantAnimation *m_slide;
};

// The 60 px bar at the top of the workspace: navigation, logo, server summary, the home tabs or
// the title with the search field, and the action buttons. It keeps no state of its own.
class DesktopTopBar : public QWidget
{
    Q_OBJECT
public:
    static constexpr int barHeight = 60;

    DesktopTopBar(DesktopTopBarActions actions, QWidget *parent = nullptr);

    void setState(const DesktopTopBarState &state);
    const DesktopTopBarState &state() const { return m_state; }
    // The search box's text, replaced with the cursor at its end.
    void setSearchText(const QString &text);
    QString searchText() const;

    // The summary badge's two lines as drawn.
    QString serverLine() const;
    QString countsLine() const;
    static QString countText(std::optional<qint64> count, bool loading);

    DesktopHeaderIconButton *button(DesktopGlyph glyph) const;
    DesktopTopPillTabs *homeTabs() const { return m_tabs; }
    QLineEdit *searchField() const { return m_searchField; }
    QRectF titleRect() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool event(QEvent *event) override;

private:
    void layoutChildren();
    QRectF logoRect() const;
    QRectF badgeRect() const;

    DesktopTopBarActions m_actions;
    DesktopTopBarState m_state;
    QList<DesktopHeaderIconButton *> m_buttons;
    DesktopTopPillTabs *m_tabs;
    QWidget *m_searchBox;
    QLineEdit *m_searchField;
};

} // namespace tavimo
