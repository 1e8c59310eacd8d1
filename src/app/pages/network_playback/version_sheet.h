#pragma once

#include "ui/components/bottom_sheet.h"

#include <QJsonArray>

#include <optional>

class QAbstractButton;

namespace tavimo {

// "版本选择": the versions in quality order, the current one marked with a filled check circle and
// the others with an empty one, each with its detail line; a row closes the sheet with its source id
// ("" for a source without one).
class VersionSheet : public BottomSheet
{
    Q_OBJECT
public:
    VersionSheet(const QJsonArray &sources, const QString &currentId, QWidget *parent);

    QList<QAbstractButton *> rows() const { return m_rows; }
    const std::optional<QString> &answer() const { return m_answer; }

private:
    QList<QAbstractButton *> m_rows;
    std::optional<QString> m_answer;
};

} // namespace tavimo
