#pragma once

#include "server_api/services/media_item.h"

#include <QString>

#include <functional>
#include <optional>

class QScrollArea;
class QWidget;

namespace tavimo::tv_detail_view {
class FocusMemory;
}

namespace tavimo::detail_view {

// Gives a detail page its dark ground and an empty column for its bodies; on TV also the
// directional focus and the memory of the focused control, which it answers (none off TV).
tv_detail_view::FocusMemory *prepareDetailPage(QWidget *page, bool isTv);

// What a rebuild carries from the body it replaces to the next one.
struct BodyCarry
{
    int scrolled = 0;
    QString focusName;
};
// Takes the shown body off its page (it goes once control returns to the event loop) and
// answers its scroll position and focused control; `body` and `scroll` are left empty.
BodyCarry dropBody(QWidget *&body, QScrollArea *&scroll, const tv_detail_view::FocusMemory *focus);
// Puts a new body into its page's column and scrolls it back to where the old one was.
void placeBody(QWidget *page, QWidget *body, QScrollArea *scroll, int scrolled);

// A page's body with one child in its middle.
QWidget *centredBody(QWidget *parent, QWidget *child);
// The page's body while it loads: a spinner in the middle.
QWidget *loadingBody(QWidget *parent);
// A page's body while its load runs or after it failed: the spinner, or the message (named
// "errorText") in the middle; none once loaded. A wrapped message is centred line by line.
QWidget *pendingBody(QWidget *parent, bool loading, const std::optional<QString> &error, bool wrapError);
// The page's body after a failed load: the app bar with the title above the centred message.
QWidget *errorBody(QWidget *parent, const QString &title, const QString &message, bool blur);

// How a cast card looks on each page: the episode page shows the name's initial when there is
// no picture and leaves a gap under the face; the show page always asks for the picture.
enum class CastCardStyle { Show, Episode };
// One member of the cast: face, name and role; a tap calls open.
QWidget *castCard(const MediaPerson &person, const QString &imageUrl, CastCardStyle style, std::function<void()> open);

} // namespace tavimo::detail_view
