#pragma once

#include "server_api/services/media_item.h"

#include <QString>

#include <functional>

class QWidget;

namespace tavimo::detail_view {

// The page's body while it loads: a spinner in the middle.
QWidget *loadingBody(QWidget *parent);
// The page's body after a failed load: the app bar with the title above the centred message.
QWidget *errorBody(QWidget *parent, const QString &title, const QString &message, bool blur);

// How a cast card looks on each page: the episode page shows the name's initial when there is
// no picture and leaves a gap under the face; the show page always asks for the picture.
enum class CastCardStyle { Show, Episode };
// One member of the cast: face, name and role; a tap calls open.
QWidget *castCard(const MediaPerson &person, const QString &imageUrl, CastCardStyle style, std::function<void()> open);

} // namespace tavimo::detail_view
