#pragma once

#include "app/desktop_ui/models/desktop_ui_language.h"
#include "app/desktop_ui/pages/detail/detail_section_surface.h"
#include "app/desktop_ui/pages/detail/detail_text_rules.h"

#include <QWidget>

class QLabel;

namespace tavimo {

// The last section of a movie or episode: the chosen file's container, size and date, and four
// cards of technical values. A pure view of its inputs.
class DetailMediaInfoSection : public DetailSectionSurface
{
    Q_OBJECT
public:
    DetailMediaInfoSection(const MediaItem &item, const std::optional<QJsonObject> &source,
                           const std::optional<QJsonObject> &audio, const QList<QJsonObject> &subtitleStreams,
                           DesktopUiLanguage language, QWidget *parent = nullptr);

    QString headerText() const;
    const QList<detail_text::MediaInfoCard> &cards() const { return m_cards; }
    int columnsForWidth(int width) const { return detail_text::mediaInfoColumns(gridWidth(width)); }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override { return {1000, heightForWidth(1000)}; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    static int gridWidth(int width) { return width - 2 * 24; }

    QLabel *m_header;
    QList<detail_text::MediaInfoCard> m_cards;
    QList<QWidget *> m_cardViews;
};

} // namespace tavimo
