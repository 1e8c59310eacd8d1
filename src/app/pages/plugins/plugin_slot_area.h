#pragma once

#include "app/pages/plugins/plugin_host_services.h"

#include <QJsonObject>
#include <QList>
#include <QMargins>
#include <QPointer>
#include <QWidget>

class QBoxLayout;
class QScrollArea;

namespace tavimo {

class PluginSlotHost;

// A place of a page where enabled plugins show small interfaces: one host per contribution to
// the slot, reloaded when the installed plugins change. Takes no space while it has nothing.
class PluginSlotArea : public QWidget
{
    Q_OBJECT
public:
    PluginSlotArea(PluginHostServices services, QString slotId, QJsonObject params, Qt::Orientation axis,
                   double gap, QMargins insets = {}, QWidget *parent = nullptr);

    const QString &slotId() const { return m_slotId; }
    // The page's map for this rebuild; hosts render again when it differs.
    void setParams(QJsonObject params);
    // Another slot id reloads the contributions.
    void setSlotId(QString slotId);
    // The hosts in shown order.
    QList<PluginSlotHost *> hosts() const;

    // The maps that pages hand to the slots they place.
    static QJsonObject detailParams(const QString &itemId, const QString &name, const QString &type,
                                    const QString &premiereDate, const QString &seriesId = {},
                                    const QString &seriesName = {});
    static std::optional<int> yearOf(const QString &premiereDate);

signals:
    // The shown hosts changed after a load.
    void reloaded();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void load();
    void fitHorizontalRow();

    PluginHostServices m_services;
    QString m_slotId;
    QJsonObject m_params;
    Qt::Orientation m_axis;
    double m_gap;
    QMargins m_insets;
    QWidget *m_row;
    QBoxLayout *m_rowLayout;
    QScrollArea *m_rowScroll = nullptr;
    QList<QPointer<PluginSlotHost>> m_hosts;
};

} // namespace tavimo
