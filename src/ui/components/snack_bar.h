#pragma once

#include <QString>

class QWidget;

namespace tavimo {

// The kit's transient message at the bottom of the context's window for 4 s, wrapped within
// the window and standing above the sheets and dialogs open over it.
class SnackBar
{
public:
    static constexpr int durationMs = 4000;
    static constexpr const char *objectName = "tavimoSnackBar";

    // The message widget, owned by the window; it removes itself after the duration.
    static QWidget *show(QWidget *context, const QString &text);
    // Marks a bar at the bottom of a page (a playback transport bar) that messages stand above
    // while it is shown, so that they never cover its buttons.
    static void keepAbove(QWidget *bar);
};

} // namespace tavimo
