#pragma once

#include "ui/components/cover_picture.h"

#include <QAbstractButton>
#include <QColor>
#include <QRectF>
#include <QStringList>

#include <optional>

class QPainter;

namespace tavimo {

// What the episode rows of the desktop panel and the touch picker share: a button that never
// takes the focus, with a thumbnail picture and the playing mark, and the painting of its card,
// thumbnail and wrapped name.
class EpisodeRowButton : public QAbstractButton
{
    Q_OBJECT
public:
    explicit EpisodeRowButton(QWidget *parent = nullptr);

    void setThumbnailUrl(std::optional<QString> url);
    bool playing() const { return m_playing; }

protected:
    // Marks the row as the playing episode or not, names it for assistive tools and repaints.
    void setPlaying(bool playing, const QString &accessibleName);

    // Turns on smooth painting and paints the card inside the row's edge: a wash that is stronger
    // on the playing episode and under the mouse, ringed in `ring` on the playing one. Returns
    // the card's box.
    QRectF paintCard(QPainter &p, bool dark, const QColor &ring, qreal radius);
    // Clips to the thumbnail's rounded box, fills it and draws the picture cropped to fill it;
    // false when there is no picture to draw, for the row's placeholder. The caller saves and
    // restores the painter around it.
    bool paintThumbnail(QPainter &p, const QRectF &thumb, bool dark) const;
    // Up to `maxLines` lines of the text wrapped to the width, the last one cut with an ellipsis.
    static QStringList wrappedLines(const QString &text, const QFont &font, int width, int maxLines);

    CoverPicture m_picture;

private:
    bool m_playing = false;
};

} // namespace tavimo
