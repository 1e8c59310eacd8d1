#include "app/pages/network_playback/anime4k_sheet.h"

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
        auto *row = new QPushButton((preset == current ? u"●  "_qs : u"○  "_qs) + label(preset) + u"\n     "_qs
                                        + TouchPlaybackController::anime4kDescription(preset),
                                    this);
        row->setObjectName(u"anime4kRow_"_qs + toId(preset));
        row->setFlat(true);
        row->setStyleSheet(u"text-align: left; padding: 6px;"_qs);
        connect(row, &QPushButton::clicked, this, [this, preset] {
            m_answer = preset;
            accept();
        });
        m_rows.append(row);
        column->addWidget(row);
    }
}

} // namespace tavimo
