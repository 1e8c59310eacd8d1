#pragma once

#include <QByteArray>

namespace tavimo {

// The remote's built-in add-server page, answered on "/" when no index asset is shipped.
// Server-supplied text goes into the page as text only.
class TvRemoteFormPage
{
public:
    static QByteArray html();
};

} // namespace tavimo
