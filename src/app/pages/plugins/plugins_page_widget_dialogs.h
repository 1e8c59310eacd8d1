#pragma once

#include "app/pages/plugins/plugins_page_dialogs.h"

#include <QPointer>

class QDialog;
class QWidget;

namespace tavimo {

// The plugins page's questions as the kit's dialogs, bottom sheet and snack bar over the page.
class PluginsPageWidgetDialogs : public PluginsPageDialogs
{
    Q_OBJECT
public:
    explicit PluginsPageWidgetDialogs(QWidget *page);

    QCoro::Task<std::optional<QString>> askUrl(QString title, QString text, QString hint, QString okText) override;
    QCoro::Task<bool> confirm(QString title, QString text, QString cancelText, QString okText) override;
    QCoro::Task<std::optional<int>> chooseMarketEntry(QList<PluginMarketRow> rows) override;
    QCoro::Task<std::optional<int>> choosePage(QStringList titles) override;
    void openBlocking(QString title) override;
    void closeBlocking() override;
    void snack(QString text) override;

private:
    QPointer<QWidget> m_page;
    QPointer<QDialog> m_blocking;
};

} // namespace tavimo
