#pragma once

#include <QHash>
#include <QJsonObject>
#include <QJsonValue>
#include <QPointer>
#include <QStringList>
#include "ui/components/themed_widget.h"

#include <QWidget>

#include <functional>

namespace tavimo {

class PluginWebViewNode;

using PluginEventCallback = std::function<void(const QJsonObject &event)>;

// Draws a plugin's UI schema. It keeps no state and calls no script: owners build a new one for
// every new schema. Each node's widget is named "plugin:<type>" ("plugin:unsupported" for the
// fallbacks), gaps "plugin:gap", so that tests and the tour can find them.
// Web page nodes are the exception to "no state": a renderer built over a `previous` one takes
// over its web views where the same tree path (types and child positions from the root) again
// holds a "webview" node, so a new schema with the same page props does not reload the page.
class PluginSchemaRenderer : public ThemedWidget
{
    Q_OBJECT
public:
    static constexpr QMargins listInsets{16, 12, 16, 24};

    PluginSchemaRenderer(QJsonValue schema, PluginEventCallback onEvent, bool scrollable, bool allowWebView,
                         QStringList allowedDomains, PluginSchemaRenderer *previous = nullptr,
                         QWidget *parent = nullptr);

protected:
    void showEvent(QShowEvent *event) override;
    void themeChanged() override;

private:
    // Text colours follow the theme of the place the renderer is shown in, read when shown.
    void applyTextRoles();
    // `key` is the node's tree path; it keys the web views handed from one renderer to the next.
    QWidget *renderNode(const QJsonValue &node, const QString &key);
    QWidget *renderObject(const QJsonObject &node, const QString &key);
    QList<QWidget *> renderChildren(const QJsonArray &children, const QString &key);
    QWidget *renderList(const QList<QWidget *> &children, bool scroll, QMargins insets);
    QWidget *renderColumnLike(const QJsonArray &children, const QJsonObject &props, Qt::Orientation orientation,
                              const QString &key);
    QWidget *renderSection(const QJsonArray &children, const QJsonObject &props, const QString &key);
    QWidget *renderGrid(const QJsonArray &children, const QJsonObject &props, const QString &key);
    QWidget *renderText(const QJsonObject &props);
    QWidget *renderImage(const QJsonObject &props);
    QWidget *renderButton(const QJsonObject &props);
    QWidget *renderIconButton(const QJsonObject &props);
    QWidget *renderChip(const QJsonObject &props);
    QWidget *renderBadge(const QJsonObject &props);
    QWidget *renderWebView(const QJsonObject &props, const QString &key);
    void connectEvent(QWidget *control, const QJsonObject &props, QStringView enabledKey);

    PluginEventCallback m_onEvent;
    bool m_scrollable;
    bool m_allowWebView;
    QStringList m_domains;
    // The previous renderer's web views not taken over yet; they go with it.
    QHash<QString, QPointer<PluginWebViewNode>> m_reusable;
    QHash<QString, QPointer<PluginWebViewNode>> m_webViews;
};

} // namespace tavimo
