#pragma once

#include "image_services/server_icon_entry.h"

#include <QHash>
#include <QScrollArea>

#include <functional>
#include <optional>

class QVBoxLayout;

namespace tavimo {

// The picker's list of icons: filtered by name as the user types, the icon in use checked,
// each row an avatar, the name and, with several libraries, the library it came from.
class IconList : public QScrollArea
{
    Q_OBJECT
public:
    using Labels = std::optional<QHash<QString, QString>>;

    explicit IconList(std::function<void(QString)> onPick, QWidget *parent = nullptr);

    void setContent(QList<ServerIconEntry> icons, QString query, QString currentIconUrl, Labels labels);
    // The icons whose name contains the trimmed, lower-cased query (all for an empty query).
    static QList<ServerIconEntry> filter(const QList<ServerIconEntry> &icons, const QString &query);
    const QList<ServerIconEntry> &shown() const { return m_shown; }
    // The row widgets in order, for keyboard and tests.
    QList<QWidget *> rows() const;

private:
    std::function<void(QString)> m_onPick;
    QVBoxLayout *m_layout;
    QList<ServerIconEntry> m_shown;
};

} // namespace tavimo
