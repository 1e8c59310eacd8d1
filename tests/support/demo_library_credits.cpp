/*
 * Appends Movie items to the library, each filed under the movies view and crediting the same
 * person as an actor.
 */
#include "demo_library.h"

namespace tavimo::test {

void DemoLibrary::addCreditedMovies(const QString &personId, int count)
{
    const QDate first(2030, 1, 1); // newer than every seeded title
    for (int i = 0; i < count; ++i) {
        DemoItem movie;
        movie.id = u"credit-%1-%2"_qs.arg(personId).arg(i);
        movie.name = u"Credit %1"_qs.arg(i);
        movie.type = QStringLiteral("Movie");
        movie.libraryId = moviesViewId;
        movie.parentId = moviesViewId;
        // Adding days rolls over months, so i = 31 premieres on 2030-02-01 at midnight UTC.
        movie.premiereDate = QDateTime(first.addDays(i), QTime(0, 0), Qt::UTC).toString(Qt::ISODate);
        movie.people = {{personId, u"Role %1"_qs.arg(i), QStringLiteral("Actor")}};
        movie.colour = QColor(0x5a6d80);
        movie.runTimeTicks = clipSeconds * ticksPerSecond;
        m_items.append(movie);
    }
}

} // namespace tavimo::test
