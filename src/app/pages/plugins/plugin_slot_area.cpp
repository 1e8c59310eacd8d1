/*
 * Lays out the plugin hosts of one slot in a row or column and keeps them in step with the plugin
 * manager. Loading runs at construction, on every manager revision and on a new slot id; it
 * matches hosts by key, so surviving ones are reused instead of rebuilt. A horizontal area puts
 * its row in a scroll area and refits the height after loads and layout changes. Static helpers
 * build the parameter map of a detail page.
 */
#include "app/pages/plugins/plugin_slot_area.h"

#include "app/pages/plugins/plugin_slot_host.h"
#include "app/pages/plugins/plugin_slot_instances.h"
#include "plugins/plugin_manager_v1.h"

#include <QBoxLayout>
#include <QDate>
#include <QHash>
#include <QScrollArea>
#include <QScrollBar>

#include <cmath>

namespace tavimo {

PluginSlotArea::PluginSlotArea(PluginHostServices services, QString slotId, QJsonObject params, Qt::Orientation axis,
                               double gap, QMargins insets, QWidget *parent)
    : QWidget(parent), m_services(std::move(services)), m_slotId(std::move(slotId)), m_params(std::move(params)),
      m_axis(axis), m_gap(gap), m_insets(insets)
{
    setObjectName(u"pluginSlotArea:"_qs + m_slotId);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(m_insets);
    m_row = new QWidget;
    if (axis == Qt::Horizontal) {
        m_rowLayout = new QHBoxLayout(m_row);
        auto *scroll = m_rowScroll = new QScrollArea;
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidgetResizable(true);
        scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        scroll->viewport()->setAutoFillBackground(false);
        scroll->setWidget(m_row);
        // setWidget gives the row the window's fill; the slot shows only what its plugins draw.
        m_row->setAutoFillBackground(false);
        scroll->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        outer->addWidget(scroll);
        // Hosts grow when their schema replaces the loading box, long after a load: follow
        // every change of the row's layout, not just the loads.
        m_row->installEventFilter(this);
        // The bar appearing or vanishing changes the height needed without any layout request from
        // the row.
        scroll->horizontalScrollBar()->installEventFilter(this);
        connect(this, &PluginSlotArea::reloaded, this, &PluginSlotArea::fitHorizontalRow);
    } else {
        m_rowLayout = new QVBoxLayout(m_row);
        outer->addWidget(m_row);
    }
    m_rowLayout->setContentsMargins(0, 0, 0, 0);
    m_rowLayout->setSpacing(0);
    setVisible(false);
    if (m_services.manager)
        connect(m_services.manager, &PluginManagerV1::revisionChanged, this, &PluginSlotArea::load);
    // This first load emits reloaded before an owner can connect to it, so owners read hosts() for
    // the initial state.
    load();
}

QList<PluginSlotHost *> PluginSlotArea::hosts() const
{
    QList<PluginSlotHost *> out;
    // The pointers are guarded, so a host destroyed elsewhere is skipped here.
    for (const QPointer<PluginSlotHost> &h : m_hosts)
        if (h)
            out.append(h);
    return out;
}

void PluginSlotArea::setParams(QJsonObject params)
{
    // Stored as well as passed on, because hosts created by a later load start with these params.
    m_params = std::move(params);
    for (PluginSlotHost *host : hosts())
        host->setParams(m_params);
}

void PluginSlotArea::setSlotId(QString slotId)
{
    if (slotId == m_slotId)
        return;
    m_slotId = std::move(slotId);
    load();
}

bool PluginSlotArea::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if ((watched == m_row && type == QEvent::LayoutRequest)
        || (m_rowScroll && watched == m_rowScroll->horizontalScrollBar()
            && (type == QEvent::Show || type == QEvent::Hide)))
        fitHorizontalRow();
    // The events are only observed; passing them on lets the row and the scroll bar still handle
    // them.
    return QWidget::eventFilter(watched, event);
}

void PluginSlotArea::fitHorizontalRow()
{
    if (!m_rowScroll)
        return;
    const QSize hint = m_row->sizeHint();
    const QScrollBar *bar = m_rowScroll->horizontalScrollBar();
    // A visible scroll bar takes its height from the viewport; the row keeps its own.
    m_rowScroll->setFixedHeight(hint.height() + (bar->isVisible() ? bar->sizeHint().height() : 0));
    m_rowScroll->setMinimumWidth(std::min(hint.width(), 480));
}

void PluginSlotArea::load()
{
    // Without a manager the list stays empty, so the area ends up with no hosts and hidden.
    QList<PluginSlotInstance> instances;
    if (m_services.manager)
        instances = loadPluginSlotInstances(*m_services.manager, m_slotId);
    QHash<QString, PluginSlotHost *> kept;
    for (PluginSlotHost *host : hosts())
        kept.insert(host->key(), host);
    // Take every widget out and put the hosts back in order; a host whose key stays keeps its
    // runtime and script state.
    while (QLayoutItem *item = m_rowLayout->takeAt(0)) {
        // Deleting a layout item does not delete its widget. Gaps are therefore deleted here,
        // while hosts remain children of the row until they are placed again or dropped below; a
        // stretch has no widget.
        if (QWidget *w = item->widget(); w && !qobject_cast<PluginSlotHost *>(w))
            w->deleteLater();
        delete item;
    }
    m_hosts.clear();
    for (const PluginSlotInstance &instance : instances) {
        // Taking the host out of the map leaves there only those that no instance claims, which
        // are removed at the end.
        PluginSlotHost *host = kept.take(instance.hostKey());
        if (!host)
            host = new PluginSlotHost(m_services, instance, m_params);
        // A gap goes before each host but the first, so three hosts get two gaps.
        if (!m_hosts.isEmpty() && m_gap > 0) {
            auto *gap = new QWidget;
            gap->setObjectName(QStringLiteral("pluginSlotGap"));
            const int px = int(std::round(m_gap));
            if (m_axis == Qt::Horizontal)
                gap->setFixedWidth(px);
            else
                gap->setFixedHeight(px);
            m_rowLayout->addWidget(gap);
        }
        m_rowLayout->addWidget(host);
        m_hosts.append(host);
    }
    // The stretch takes the spare width, so hosts stay packed at the start of the row. The next
    // load removes it with the other items.
    if (m_axis == Qt::Horizontal)
        m_rowLayout->addStretch(1);
    for (PluginSlotHost *gone : std::as_const(kept)) {
        // Deletion waits for the event loop; hiding keeps the dropped host from being seen until
        // then.
        gone->hide();
        gone->deleteLater();
    }
    // Visibility is settled before the signal, so listeners see the final state.
    setVisible(!m_hosts.isEmpty());
    emit reloaded();
}

// Tries a full date and time, then a plain date, then the first four characters. "2021" and
// "1999-00-00" are not valid dates but still give 2021 and 1999; "Spring 2020" leaves "Spri" and
// gives none, as does a text under four characters.
std::optional<int> PluginSlotArea::yearOf(const QString &premiereDate)
{
    const QString text = premiereDate.trimmed();
    if (text.isEmpty())
        return std::nullopt;
    QString yearText;
    QDateTime dt = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!dt.isValid())
        dt = QDateTime::fromString(text, Qt::ISODate);
    const QDate d = dt.isValid() ? dt.date() : QDate::fromString(text, Qt::ISODate);
    if (d.isValid())
        yearText = QString::number(d.year());
    else if (text.size() > 3)
        yearText = text.left(4);
    bool ok = false;
    const int year = yearText.toInt(&ok);
    return ok ? std::optional<int>(year) : std::nullopt;
}

QJsonObject PluginSlotArea::detailParams(const QString &itemId, const QString &name, const QString &type,
                                         const QString &premiereDate, const QString &seriesId,
                                         const QString &seriesName)
{
    const std::optional<int> year = yearOf(premiereDate);
    // The same name is stored as "title" in media and as "name" in item. An unknown year is left
    // out of both maps rather than set to null.
    QJsonObject media{{u"id"_qs, itemId}, {u"type"_qs, type}, {u"title"_qs, name}};
    QJsonObject item{{u"id"_qs, itemId}, {u"name"_qs, name}, {u"type"_qs, type}};
    if (year) {
        media.insert(u"year"_qs, *year);
        item.insert(u"year"_qs, *year);
    }
    QJsonObject params{{u"page"_qs, u"detail"_qs}, {u"itemId"_qs, itemId}, {u"title"_qs, name},
                       {u"media"_qs, media}, {u"item"_qs, item}};
    // A blank series id leaves the whole entry out, even when a series name is given.
    if (!seriesId.trimmed().isEmpty())
        params.insert(u"series"_qs, QJsonObject{{u"id"_qs, seriesId}, {u"name"_qs, seriesName}});
    return params;
}

} // namespace tavimo
