#pragma once

#include "app/pages/network_playback/episode_row_button.h"

namespace tavimo {

// One episode of the touch layout's episode picker. With titles shown, a row: a 110 × 62
// thumbnail carrying the "E" badge (and a play mark on the playing episode) beside the name on
// up to two lines; without, a grid cell of the "E" mark only. The playing episode is outlined
// in the theme's secondary colour.
class TouchEpisodeRow : public EpisodeRowButton
{
    Q_OBJECT
public:
    static constexpr QSize thumbnailSize{110, 62};

    TouchEpisodeRow(bool withTitle, QWidget *parent = nullptr);

    void setContent(const QString &badge, const QString &name, bool playing);
    const QString &badge() const { return m_badge; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void paintThumbnailWithBadge(QPainter &p, const QRectF &thumb, bool dark);

    bool m_withTitle;
    QString m_badge;
};

} // namespace tavimo
