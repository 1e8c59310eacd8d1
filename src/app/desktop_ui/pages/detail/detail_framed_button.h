#pragma once

#include <QToolButton>

namespace tavimo {

struct EpisodeDetailColors;

// A small square button of the detail palette: a rounded surface with a hairline border, and the
// subclass's glyph drawn over it.
class DetailFramedButton : public QToolButton
{
public:
    using QToolButton::QToolButton;

protected:
    void paintEvent(QPaintEvent *event) final;
    // Draws the glyph; the painter is antialiased.
    virtual void paintGlyph(QPainter &p, const EpisodeDetailColors &c) = 0;
};

} // namespace tavimo
