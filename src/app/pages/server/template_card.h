#pragma once

class QPainter;
class QRectF;

namespace tavimo {

struct AppTheme;

// The template's card in rect: the theme's card colour (its fill where it has none) in a box
// rounded by the card radius, with the card outline where the template gives one.
void paintTemplateCard(QPainter &painter, const QRectF &rect, const AppTheme &theme);

} // namespace tavimo
