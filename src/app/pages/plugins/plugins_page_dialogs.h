#pragma once

#include <QCoroTask>
#include <QObject>
#include <QStringList>

#include <optional>

namespace tavimo {

// A row of the market sheet.
struct PluginMarketRow
{
    QString title;
    QString description; // trimmed, may be empty
    QString status;
};

// Every question the plugins page asks. The controller holds the rules; the page answers through
// the kit's dialogs. None means cancelled.
class PluginsPageDialogs : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    // A URL dialog: title, text above the field, the field's hint and the confirm button's label.
    virtual QCoro::Task<std::optional<QString>> askUrl(QString title, QString text, QString hint, QString okText) = 0;
    virtual QCoro::Task<bool> confirm(QString title, QString text, QString cancelText, QString okText) = 0;
    // The market sheet; the chosen row's index.
    virtual QCoro::Task<std::optional<int>> chooseMarketEntry(QList<PluginMarketRow> rows) = 0;
    // "选择页面"; the chosen title's index.
    virtual QCoro::Task<std::optional<int>> choosePage(QStringList titles) = 0;
    // The dialog that cannot be dismissed while an action runs.
    virtual void openBlocking(QString title) = 0;
    virtual void closeBlocking() = 0;
    virtual void snack(QString text) = 0;
};

} // namespace tavimo
