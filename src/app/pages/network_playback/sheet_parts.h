#pragma once

class QLabel;
class QString;
class QWidget;

namespace tavimo {

// The pieces the playback page's bottom sheets share: a bold heading and a thin divider.
QLabel *sheetHeading(const QString &text, QWidget *parent, int pixelSize = 20);
QWidget *sheetDivider(QWidget *parent);

} // namespace tavimo
