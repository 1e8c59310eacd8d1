#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QStringList>
#include "ui/components/themed_widget.h"

#include <QWidget>

#include <functional>

namespace tavimo {

using PluginEventCallback = std::function<void(const QJsonObject &event)>;

// Draws a plugin's UI schema. It keeps no state and calls no script: owners build a new one for
// every new schema. Each node's widget is named "plugin:<type>" ("plugin:unsupported" for the
// fallbacks), gaps "plugin:gap", so that tests and the tour can find them.
class PluginSchemaRenderer : public ThemedWidget
{
    Q_OBJECT
public:
    static constexpr QMargins listInsets{16, 12, 16, 24};

    PluginSchemaRenderer(QJsonValue schema, PluginEventCallback onEvent, bool scrollable, bool allowWebView,
                         QStringList allowedDomains, QWidget *parent = nullptr);

protected:
    void showEvent(QShowEvent *event) override;
    void themeChanged() override;

private:
    // Text colours follow the theme of the place the renderer is shown in, read when shown.
    void applyTextRoles();
    QWidget *renderNode(const QJsonValue &node);
    QWidget *renderObject(const QJsonObject &node);
    QWidget *renderList(const QList<QWidget *> &children, bool scroll, QMargins insets);
    QWidget *renderColumnLike(const QJsonArray &children, const QJsonObject &props, Qt::Orientation orientation);
    QWidget *renderSection(const QJsonArray &children, const QJsonObject &props);
    QWidget *renderGrid(const QJsonArray &children, const QJsonObject &props);
    QWidget *renderText(const QJsonObject &props);
    QWidget *renderImage(const QJsonObject &props);
    QWidget *renderButton(const QJsonObject &props);
    QWidget *renderIconButton(const QJsonObject &props);
    QWidget *renderChip(const QJsonObject &props);
    QWidget *renderBadge(const QJsonObject &props);
    QWidget *renderWebView(const QJsonObject &props);
    void connectEvent(QWidget *control, const QJsonObject &props, QStringView enabledKey);

    PluginEventCallback m_onEvent;
    bool m_scrollable;
    bool m_allowWebView;
    QStringList m_domains;
};

} // namespace tavimo
