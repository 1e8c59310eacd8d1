/*
 * Draws each character independently from an alphabet of 36; bounded(36) gives 0 to 35, so the
 * index stays in range.
 */
#include "core/random_id.h"

#include <QRandomGenerator>

namespace tavimo {

QString randomId(int length)
{
    static constexpr QStringView alphabet = u"abcdefghijklmnopqrstuvwxyz0123456789";
    QRandomGenerator *random = QRandomGenerator::system();
    QString id;
    id.reserve(length);
    for (int i = 0; i < length; ++i)
        id.append(alphabet[random->bounded(int(alphabet.size()))]);
    return id;
}

} // namespace tavimo
