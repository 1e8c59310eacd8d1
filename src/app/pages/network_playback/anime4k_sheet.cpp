/*
 * Fills a bottom sheet with one row per preset and marks the row equal to the current preset. The
 * caller reads the choice from answer(), which stays empty when the sheet closes without a click
 * on a row.
 */
#include "app/pages/network_playback/anime4k_sheet.h"

#include "app/pages/network_playback/playback_chrome_button.h"
#include "app/pages/network_playback/sheet_parts.h"
#include "app/pages/network_playback/touch_playback_controller.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace tavimo {

Anime4kSheet::Anime4kSheet(Anime4kPreset current, QWidget *parent) : BottomSheet(parent)
{
    setObjectName(u"anime4kSheet"_qs);
    QVBoxLayout *column = body();
    column->addWidget(sheetHeading(u"Anime4K（M）"_qs, this));
    for (Anime4kPreset preset : presets) {
        auto *row = new PlaybackChromeButton(PlaybackChromeButton::Shape::Row, label(preset), this);
        row->setDetail(TouchPlaybackController::anime4kDescription(preset));
        row->setActive(preset == current);
        row->setObjectName(u"anime4kRow_"_qs + toId(preset));
        connect(row, &QAbstractButton::clicked, this, [this, preset] {
            // Store the answer before accept(), so that code run by the acceptance already finds
            // it.
            m_answer = preset;
            accept();
        });
        m_rows.append(row);
        column->addWidget(row);
    }
}

} // namespace tavimo
