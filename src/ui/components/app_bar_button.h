#pragma once

#include <QString>
#include <QStringView>

class QToolButton;
class QWidget;

namespace tavimo {

// An app bar's icon button: the large icon, raised under the pointer, with its tooltip and name.
QToolButton *appBarButton(QStringView icon, const QString &tooltip, const QString &name);
// An app bar's back arrow: a click pops the navigator nearest above `page`, if there is one.
QToolButton *appBarBackButton(QWidget *page, const QString &tooltip, const QString &name);

} // namespace tavimo
