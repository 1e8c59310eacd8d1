#pragma once

#include <QString>
#include <QStringView>

#include <cstddef>
#include <optional>

namespace tavimo::detail {

// One row of a stored enumeration; tables list the values in declaration order, so a row's
// position is its value's index.
template<typename E>
struct EnumRow
{
    E value;
    QStringView name;
    QStringView id;
    QStringView label;
};

template<typename E, std::size_t N>
const EnumRow<E> &rowOf(const EnumRow<E> (&rows)[N], E value)
{
    const auto index = static_cast<std::size_t>(value);
    return rows[index < N ? index : 0];
}

template<typename E, std::size_t N>
std::optional<E> findById(const EnumRow<E> (&rows)[N], QStringView id)
{
    for (const EnumRow<E> &row : rows) {
        if (row.id == id)
            return row.value;
    }
    return std::nullopt;
}

template<typename E, std::size_t N>
QString textFormOf(QStringView typeName, const EnumRow<E> (&rows)[N], E value)
{
    return typeName.toString() + u'.' + rowOf(rows, value).name.toString();
}

} // namespace tavimo::detail
