// Item and person pictures, drawn with their titles and cached per size.
#include "demo_media_server_call.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QLinearGradient>
#include <QPainter>

#include <algorithm>

namespace tavimo::test {

using namespace demo_server;

// Answers GET requests for item and person pictures with PNG files drawn on demand. The call
// method checks the route and the id, settles on a width and looks in the server's image cache. On
// a miss it has drawImage paint the picture at a size fixed by its kind, shrinks the result if
// asked and stores the encoded bytes. An empty optional means that the request is not for a
// picture, while a picture route with an unknown id or type ends in a 404.
std::optional<FakeResponse> DemoMediaServer::Call::imageAnswer()
{
    // Images are public on both servers: cover caches fetch them with plain GETs.
    if (segments.size() < 4 || at(0) != u"items" || at(2) != u"images" || method != "GET")
        return std::nullopt;
    const QString type = original[3];
    const QString id = original[1];
    const bool known = server.m_library.item(id) || server.m_library.person(id);
    // Items answer to all three types, persons to primary alone, so a backdrop of a person is a
    // 404.
    static const QStringList drawn = {u"primary"_qs, u"backdrop"_qs, u"thumb"_qs};
    if (!known || !drawn.contains(type.toLower()) || (server.m_library.person(id) && type.toLower() != u"primary"))
        return errorAnswer(404, u"Image not found"_qs);
    // The smallest positive width wins, and 0 stands for no limit: maxWidth=400 with fillWidth=300
    // gives 300.
    int width = 0;
    for (const char *name : {"maxWidth", "fillWidth", "width"})
        if (const int w = query.intValue(name, 0); w > 0 && (width == 0 || w < width))
            width = w;
    // The key holds the width as requested, so a request wider than the drawing gets its own entry
    // with unscaled pixels.
    const QString key = id + u'|' + type.toLower() + u'|' + QString::number(width);
    QByteArray bytes = server.m_imageCache.value(key);
    if (bytes.isEmpty()) {
        QImage image = server.drawImage(id, type);
        // Pictures are only ever shrunk, with the height following: a 600x900 poster at width 300
        // becomes 300x450.
        if (width > 0 && width < image.width())
            image = image.scaledToWidth(width, Qt::SmoothTransformation);
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        server.m_imageCache.insert(key, bytes);
    }
    FakeResponse r;
    r.body = bytes;
    r.headers = {{"Content-Type", "image/png"},
                 {"Cache-Control", "public, max-age=31536000"},
                 {"ETag", '"' + tagFor(id, type.toLower()).toLatin1() + '"'}};
    return r;
}

QImage DemoMediaServer::drawImage(const QString &itemId, const QString &imageType) const
{
    QString title;
    QString subtitle;
    QString label;
    QColor colour(80, 80, 80);
    bool poster = false;
    const QString type = imageType.toLower();
    if (const DemoItem *item = m_library.item(itemId)) {
        title = item->type == u"Season" ? item->seriesName + u" · " + item->name : item->name;
        subtitle = item->type == u"Episode"
            ? QStringLiteral("S%1E%2 · %3").arg(item->parentIndexNumber).arg(item->indexNumber).arg(item->seriesName)
            : item->originalTitle;
        label = item->type;
        colour = item->colour;
        // Episodes and collection folders keep a landscape primary picture; the other item types
        // get an upright one.
        poster = type == u"primary" && item->type != u"Episode" && item->type != u"CollectionFolder";
    } else if (const DemoPerson *person = m_library.person(itemId)) {
        title = person->name;
        label = QStringLiteral("Person");
        colour = person->colour;
        poster = true;
    }
    const QSize size = poster ? QSize(600, 900) : type == u"backdrop" ? QSize(1280, 720) : QSize(640, 360);
    // A new QImage holds undefined pixels, so the gradient has to cover the whole rectangle before
    // anything else is drawn.
    QImage image(size, QImage::Format_RGB32);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient gradient(0, 0, size.width(), size.height());
    gradient.setColorAt(0, colour.lighter(125));
    gradient.setColorAt(1, colour.darker(170));
    painter.fillRect(image.rect(), gradient);
    // Diagonal bands tell the image kinds apart at a glance: none on posters, few on thumbs.
    const int bands = type == u"backdrop" ? 6 : type == u"thumb" ? 3 : 0;
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(255, 255, 255, 22));
    for (int i = 0; i < bands; ++i) {
        // Each band leans right by half the height. On a 1280x720 backdrop, band 1 runs from x 213
        // to 319 at the bottom and from 573 to 786 at the top.
        const int x = i * size.width() / bands;
        painter.drawPolygon(QPolygon({QPoint(x, size.height()), QPoint(x + size.width() / (2 * bands), size.height()),
                                      QPoint(x + size.width() / bands + size.height() / 2, 0),
                                      QPoint(x + size.height() / 2, 0)}));
    }
    // Text needs a font database, which only a GUI application has.
    if (qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        // Text scales with the shorter side: a backdrop has unit 720, which gives an 80 pixel
        // title, a 45 pixel subtitle and a 32 pixel label.
        const int unit = std::min(size.width(), size.height());
        QFont font = painter.font();
        font.setBold(true);
        font.setPixelSize(std::max(12, unit / 9));
        painter.setFont(font);
        // The title box ends a third above the bottom edge, where the subtitle box begins, so the
        // two boxes do not overlap.
        const QRect titleBox = image.rect().adjusted(unit / 12, size.height() / 4, -unit / 12, -size.height() / 3);
        // The dark copy goes first, two pixels off, to keep white text readable on light colours.
        painter.setPen(QColor(0, 0, 0, 120));
        painter.drawText(titleBox.translated(2, 2), Qt::AlignCenter | Qt::TextWordWrap, title);
        painter.setPen(Qt::white);
        painter.drawText(titleBox, Qt::AlignCenter | Qt::TextWordWrap, title);
        font.setBold(false);
        font.setPixelSize(std::max(10, unit / 16));
        painter.setFont(font);
        painter.setPen(QColor(255, 255, 255, 220));
        painter.drawText(image.rect().adjusted(unit / 12, size.height() * 2 / 3, -unit / 12, -unit / 12),
                         Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, subtitle);
        font.setPixelSize(std::max(9, unit / 22));
        painter.setFont(font);
        painter.setPen(QColor(255, 255, 255, 170));
        painter.drawText(image.rect().adjusted(unit / 24, 0, -unit / 24, -unit / 30), Qt::AlignLeft | Qt::AlignBottom,
                         label + u" · " + imageType);
    }
    painter.end();
    return image;
}

} // namespace tavimo::test
