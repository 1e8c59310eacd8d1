/*
 * Fills a bottom sheet with one row per media source, best ordering left to sortedByQuality(), all
 * within the constructor. A click stores the row's source id in m_answer and then accepts the
 * sheet, so an answer without a value means that no row was clicked.
 */
#include "app/pages/network_playback/version_sheet.h"

#include "app/pages/network_playback/media_versions_controller.h"
#include "app/pages/network_playback/playback_chrome_button.h"
#include "app/pages/network_playback/sheet_parts.h"

#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace tavimo {

VersionSheet::VersionSheet(const QJsonArray &sources, const QString &currentId, QWidget *parent) : BottomSheet(parent)
{
    setObjectName(u"versionSheet"_qs);
    QVBoxLayout *column = body();
    column->addWidget(sheetHeading(u"版本选择"_qs, this));
    const QList<QJsonObject> sorted = MediaVersionsController::sortedByQuality(sources);
    for (const QJsonObject &source : sorted) {
        const QString id = source.value(u"Id").toVariant().toString();
        // With an empty current id no row is marked; without that test a source lacking an id
        // would compare equal to it and look like the current one.
        const bool current = !currentId.trimmed().isEmpty() && id == currentId.trimmed();
        const QString detail = MediaVersionsController::sourceSubtitle(source);
        auto *row = new PlaybackChromeButton(PlaybackChromeButton::Shape::Row, MediaVersionsController::sourceTitle(source),
                                             this);
        row->setDetail(detail);
        row->setActive(current);
        row->setObjectName(u"versionRow_"_qs + id);
        connect(row, &QAbstractButton::clicked, this, [this, id] {
            // Set before accept(), so that code reacting to the acceptance already finds the
            // answer.
            m_answer = id;
            accept();
        });
        m_rows.append(row);
        column->addWidget(row);
    }
}

} // namespace tavimo
