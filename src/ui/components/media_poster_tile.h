#pragma once

#include "ui/components/cover_picture.h"
#include "ui/components/tappable_tile.h"

#include <QPixmap>

#include <optional>

namespace tavimo {

class MediaLabelBadge;
class RatingBadge;

// A portrait poster in the frame of the current template, with title, optional subtitle and
// rating and label badges over the picture.
class MediaPosterTile : public TappableTile
{
    Q_OBJECT
public:
    struct Data
    {
        QString title;
        std::optional<QString> imageUrl;
        std::optional<QString> subtitle;
        std::optional<double> rating;
        std::optional<QString> badgeText;
        int titleMaxLines = 2;

        bool operator==(const Data &) const = default;
    };
    static constexpr double badgeInset = 6;
    static constexpr double badgeGap = 6;
    static constexpr double titleGap = 6;
    static constexpr double subtitleGap = 2;

    MediaPosterTile(Data data, std::function<void()> onTap, QWidget *trailing = nullptr, QWidget *parent = nullptr);

    const Data &data() const { return m_data; }
    // Shows another item in this tile (a grid hands its tiles on as it scrolls): the previous
    // picture goes at once rather than standing in while the new one loads. The same data again
    // (a page arriving binds the tiles in view anew) changes nothing, unless its picture failed.
    void setData(Data data);
    void setImageUrl(std::optional<QString> url);
    const CoverPicture &picture() const { return m_picture; }
    RatingBadge *ratingBadge() const { return m_ratingBadge; }
    MediaLabelBadge *labelBadge() const { return m_labelBadge; }
    // The framed picture's box: all height left over by the texts.
    QRectF pictureRect() const;
    QStringList titleLines() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void themeChanged() override;
    double highlightRadius() const override;

private:
    QFont titleFont() const;
    QFont subtitleFont() const;
    QString trimmedSubtitle() const;
    double textHeight() const;
    void placeOverlays();
    void applyBadges();
    // Lines and picture size follow the width, the title and the theme.
    void relayout();
    // The tile without its highlight, painted once per change of what it shows.
    void paintAtRest();

    Data m_data;
    CoverPicture m_picture;
    QStringList m_titleLines;
    QPixmap m_atRest;
    // What m_atRest was painted from; a picture that arrived or changed paints it anew.
    qint64 m_atRestImage = 0;
    CoverPicture::State m_atRestState = CoverPicture::State::NoUrl;
    RatingBadge *m_ratingBadge = nullptr;
    MediaLabelBadge *m_labelBadge = nullptr;
    QWidget *m_trailing = nullptr;
};

} // namespace tavimo
