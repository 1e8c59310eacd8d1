#pragma once

#include <QPixmap>
#include <QStringList>

namespace tavimo::tour {

class TourContext;

// Whether the tour measures the contrast of the page the step pictures: every page.
bool contrastChecked(const QString &step);

// The visible labels, buttons and poster lines whose text (below 4.5:1) or icon (below 3:1)
// stands too faint against what is painted behind it in the picture, the check marks (below
// 3:1), and a seek bar whose unplayed track is below 3:1 against its bar; one line each. The
// pairs that the design itself fixes are left out.
QStringList contrastFailures(const TourContext &ctx, const QPixmap &picture);

// Whether the tour looks for symbols used as icons on the page the step pictures: every page.
bool symbolsChecked(const QString &step);

// The visible texts that still carry a symbol character used as an icon (☰ ⚙ ⟳ ♪ 📂 and the
// like) instead of a glyph of the icon font.
QStringList symbolIconTexts(const TourContext &ctx);

} // namespace tavimo::tour
