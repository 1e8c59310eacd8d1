#pragma once

#include <QPixmap>
#include <QStringList>

namespace tavimo::tour {

class TourContext;

// Whether the tour measures the contrast of the page the step pictures.
bool contrastChecked(const QString &step);

// The visible labels and buttons whose text (below 4.5:1) or icon (below 3:1) stands too faint
// against what is painted behind it in the picture, one line each; the pairs that the design
// itself fixes are left out.
QStringList contrastFailures(const TourContext &ctx, const QPixmap &picture);

// Whether the tour looks for symbols used as icons on the page the step pictures: the pages
// whose contrast it measures, and the detail and playback pages, whose texts stand over pictures.
bool symbolsChecked(const QString &step);

// The visible texts that still carry a symbol character used as an icon (☰ ⚙ ⟳ ♪ 📂 and the
// like) instead of a glyph of the icon font.
QStringList symbolIconTexts(const TourContext &ctx);

} // namespace tavimo::tour
