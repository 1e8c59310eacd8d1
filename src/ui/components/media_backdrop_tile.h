/*
 * Declares a tappable tile that holds its title and its picture by value and gives a height for
 * each width, so that a layout can size it from the width it hands out.
 */
#pragma once

#include "ui/components/cover_picture.h"
#include "ui/components/tappable_tile.h"

namespace tavimo {

// A 16:9 backdrop picture in the frame of the current template with a one-line title.
class MediaBackdropTile : public TappableTile
{
    Q_OBJECT
public:
    static constexpr double titleGap = 6;

    MediaBackdropTile(QString title, QString imageUrl, std::function<void()> onTap,
                      std::function<void()> onLongPress, QWidget *parent = nullptr);

    QString title() const { return m_title; }
    // Refers to the tile's own member, so the reference must not outlive the tile.
    const CoverPicture &picture() const { return m_picture; }
    QRectF pictureRect() const;
    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    double highlightRadius() const override;

private:
    QFont titleFont() const;

    QString m_title;
    CoverPicture m_picture;
};

} // namespace tavimo
