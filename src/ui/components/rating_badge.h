#pragma once

#include "ui/components/themed_widget.h"

namespace tavimo {

// A star and a rating with one decimal, over a poster.
class RatingBadge : public ThemedWidget
{
    Q_OBJECT
public:
    static constexpr double starSize = 14;
    static constexpr double gap = 3;

    explicit RatingBadge(double rating, QWidget *parent = nullptr);

    double rating() const { return m_rating; }
    void setRating(double rating);
    // Exactly one decimal, rounded to the nearest tenth: 9 -> "9.0", 6.66 -> "6.7".
    static QString ratingText(double rating);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    double m_rating;
};

} // namespace tavimo
