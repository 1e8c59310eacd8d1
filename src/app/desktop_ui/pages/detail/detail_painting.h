#pragma once

class QImage;
class QPainter;
class QRectF;
class QString;

namespace tavimo {

struct EpisodeDetailColors;

// Painting shared by the detail page's rails and the person page's header.
namespace detail_painting {

// The picture scaled to cover the box, centred; the caller clips what spills over.
void drawCoverFilling(QPainter &p, const QImage &image, const QRectF &box);
// A person without a picture: the placeholder gradient with the name's first letter.
void drawAvatarFallback(QPainter &p, const QRectF &box, const QString &name, const EpisodeDetailColors &c);

} // namespace detail_painting

} // namespace tavimo
