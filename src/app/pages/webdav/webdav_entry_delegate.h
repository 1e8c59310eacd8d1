#pragma once

#include <QStyledItemDelegate>

namespace tavimo {

// Paints one folder entry as a card (icon, name, subtitle, chevron) straight from the list's
// rows, so a folder of thousands of entries costs only the rows in view.
class WebDavEntryDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    // The row's data beside its name (Qt::DisplayRole); the subtitle is the row's accessible
    // description, so that readers of the screen find it too.
    enum Role { uriRole = Qt::UserRole, isDirRole, subtitleRole = Qt::AccessibleDescriptionRole };
    static constexpr int radius = 12;
    static constexpr int horizontalPadding = 14;
    static constexpr int verticalPadding = 8;
    static constexpr int gap = 12;
    static constexpr int subtitlePixels = 12;
    static constexpr int chevronPixels = 18;

    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

private:
    static QFont nameFont(const QFont &base);
    static QFont pixelFont(const QFont &base, int pixels);
};

} // namespace tavimo
