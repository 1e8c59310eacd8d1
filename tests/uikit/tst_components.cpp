/*
 * Checks the look and behaviour of the styled components under the UI templates. Many tests take a
 * theme from themeOf and compare the values computed from it, such as radii, outlines and
 * opacities, without showing a widget. Others put components into a Scene, whose theme scope
 * supplies the theme, then grab a picture and measure its pixels, or send mouse and key input and
 * watch the callbacks. Expected results per template sit in data tables, so a new template usually
 * means new rows. Cover loading runs against a local fake HTTP server.
 */
#include "ui/app_theme.h"
#include "ui/components/app_bar.h"
#include "ui/components/app_panel.h"
#include "ui/components/app_slider.h"
#include "ui/components/backdrop_blur.h"
#include "ui/components/badge_look.h"
#include "ui/components/box_decoration.h"
#include "ui/components/frosted_card.h"
#include "ui/components/glass_app_bar.h"
#include "ui/components/glass_card.h"
#include "ui/components/hud_frame_painter.h"
#include "ui/components/media_backdrop_tile.h"
#include "ui/components/media_label_badge.h"
#include "ui/components/media_poster_tile.h"
#include "ui/components/pixel_frame_painter.h"
#include "ui/components/rating_badge.h"
#include "ui/components/server_icon_avatar.h"
#include "ui/components/tape_decoration.h"
#include "ui/components/tile_frame.h"
#include "server_api/network/tavimo_http_client_factory.h"
#include "ui/theme_scope.h"
#include "ui/ui_template_theme.h"
#include <QApplication>

#include "contrast.h"
#include "fake_http_server.h"
#include "image_difference.h"
#include "temp_app_dirs.h"

#include <QBuffer>
#include <QDir>
#include <QLabel>
#include <QPainter>
#include <QTest>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

using namespace tavimo;
using tavimo::test::FakeHttpServer;
using tavimo::test::FakeResponse;

// Lets the data tables use the enum as a column type, which addColumn and QFETCH need.
Q_DECLARE_METATYPE(tavimo::UiTemplate)
Q_DECLARE_METATYPE(tavimo::AppPanel::Surface)

namespace {

// Created before anything reads the cover cache, so its files land in a temporary place.
test::TempAppDirs &appDirs()
{
    // Built on the first call and kept until the program ends, so the directories outlast all
    // tests.
    static test::TempAppDirs dirs;
    return dirs;
}

AppTheme themeOf(UiTemplate look, bool dark = false)
{
    return dark ? AppTheme::dark(false, std::nullopt, look) : AppTheme::light(false, std::nullopt, look);
}

// Colour channels are stored in 16 bits.
bool near(double a, double b) { return std::abs(a - b) < 1e-3; }

// A themed root: the scope sits on the root, the component below it.
struct Scene
{
    // Must stay declared before the scope: members are initialised in this order, and the scope is
    // built on the root's address.
    QWidget root;
    ThemeScope *scope;
    explicit Scene(UiTemplate look, bool dark = false, QSize size = {360, 240})
        : scope(new ThemeScope(&root, themeOf(look, dark)))
    {
        root.resize(size);
    }
};

// Vertical black and white stripes, 4 px wide: what a blur must smooth.
class Stripes : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        // Draws a bar 2 px wide every 4 px, white first and then black in turn, so black and white
        // bars both occur within any 8 px of a row.
        for (int x = 0; x < width(); x += 4)
            p.fillRect(x, 0, 2, height(), (x / 4) % 2 ? Qt::black : Qt::white);
    }
};

// Gives the spread between the darkest and the lightest grey in one row, 0 to 255. The outer 20 px
// on each side are left out, so effects at the edges do not count. A picture 40 px wide or less
// has no pixels to look at and gives -255.
double rowContrast(const QImage &img, int y)
{
    int lo = 255, hi = 0;
    for (int x = 20; x < img.width() - 20; ++x) {
        const int g = qGray(img.pixel(x, y));
        lo = std::min(lo, g);
        hi = std::max(hi, g);
    }
    return hi - lo;
}

// Encodes a single-colour picture in memory, for the fake server to send as a cover. The buffer
// writes straight into the returned array, and it has to be open for writing before the save.
QByteArray pngBytes(QColor color)
{
    QImage image(16, 24, QImage::Format_ARGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

} // namespace

class TestComponents : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test runs this slot before all the other tests, so the directories are in place before a
    // tile can reach the cover cache.
    void initTestCase() { appDirs(); }

    void blurOnlyUnderGlassTemplates_data()
    {
        QTest::addColumn<UiTemplate>("look");
        QTest::addColumn<bool>("glass");
        QTest::newRow("candyGlass") << UiTemplate::CandyGlass << true;
        QTest::newRow("stickerJournal") << UiTemplate::StickerJournal << true;
        QTest::newRow("neonHud") << UiTemplate::NeonHud << true;
        QTest::newRow("minimalCovers") << UiTemplate::MinimalCovers << false;
        QTest::newRow("washiWatercolor") << UiTemplate::WashiWatercolor << true;
        QTest::newRow("pixelArcade") << UiTemplate::PixelArcade << false;
        QTest::newRow("mangaStoryboard") << UiTemplate::MangaStoryboard << false;
        QTest::newRow("proTool") << UiTemplate::ProTool << false;
    }
    // Both components ask for blur, so a false result in the plain rows shows that the template
    // overrules the request. Turning the request off then shows that the template alone is not
    // enough either: blur needs both.
    void blurOnlyUnderGlassTemplates()
    {
        QFETCH(UiTemplate, look);
        QFETCH(bool, glass);
        Scene scene(look);
        auto *bar = new GlassAppBar(new AppBar(u"Title"_qs), true, 18, &scene.root);
        auto *card = new GlassCard(new QLabel(u"x"_qs), {.enableBlur = true}, &scene.root);
        QCOMPARE(bar->blurActive(), glass);
        QCOMPARE(card->blurActive(), glass);
        bar->setEnableBlur(false);
        QVERIFY(!bar->blurActive());
        // Layouts reserve the plain app bar's height: the theme's toolbar height.
        QCOMPARE(bar->sizeHint(), bar->appBar()->sizeHint());
        // The theme's height is a fraction-capable number while a size hint is whole, so it is
        // rounded up rather than cutting the bar short.
        QCOMPARE(bar->sizeHint().height(), int(std::ceil(scene.scope->theme().appBarToolbarHeight)));
    }

    // The blur layer really smooths what lies behind: stripes under a glass app bar lose
    // their contrast, under a plain template they keep it.
    void appBarTitleAlignment_data()
    {
        QTest::addColumn<bool>("centred");
        QTest::newRow("at the start") << false;
        QTest::newRow("centred") << true;
    }

    // A centred title stands in the middle of the bar, whatever leads it.
    void appBarTitleAlignment()
    {
        QFETCH(bool, centred);
        Scene scene(UiTemplate::MinimalCovers, false, {600, 56});
        auto *bar = new AppBar(u"设置"_qs, &scene.root);
        bar->setCenterTitle(centred);
        auto *leading = new QWidget;
        leading->setFixedSize(40, 40);
        bar->setLeading(leading);
        bar->resize(600, 56);
        scene.root.show();
        QVERIFY(QTest::qWaitForWindowExposed(&scene.root));
        const QImage image = bar->grab().toImage();
        // The bar's own colour, taken 2 px below its top edge, above the title's letters. Ink is
        // then whatever is darker than this by more than 80 grey levels.
        const QRgb fill = image.pixel(300, 2);
        // Starts with the bounds crossed, so a bar without any title ink leaves right below left
        // and fails the check after the loop. The scan begins at x = 60 to keep clear of the 40 px
        // leading widget.
        int left = image.width(), right = -1;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 60; x < image.width(); ++x)
                if (qGray(image.pixel(x, y)) < qGray(fill) - 80)
                    left = std::min(left, x), right = std::max(right, x);
        QVERIFY(right > left);
        // The bar is 600 px wide, so its middle is 300. A title centred only in the space right of
        // the 40 px leading widget would stand near 320 and miss the 4 px tolerance.
        const double middle = (left + right) / 2.0;
        if (centred)
            QVERIFY2(std::abs(middle - 300) < 4, qPrintable(QString::number(middle)));
        else
            QVERIFY2(left < 100, qPrintable(QString::number(left)));
    }

    void backdropBlurSmoothsWhatLiesBehind()
    {
        for (UiTemplate look : {UiTemplate::CandyGlass, UiTemplate::ProTool}) {
            Scene scene(look, false, {240, 120});
            auto *stripes = new Stripes(&scene.root);
            stripes->setGeometry(scene.root.rect());
            // Created after the stripes and therefore stacked above them, which makes the stripes
            // its backdrop. It covers the upper 60 of 120 px, and its content is an empty widget
            // that adds no ink of its own.
            auto *blurred = new GlassAppBar(new QWidget, true, 18, &scene.root);
            blurred->setGeometry(0, 0, 240, 60);
            const QImage shot = scene.root.grab().toImage();
            // Row 30 lies under the bar, row 90 below it. The lower row is the control: its full
            // 255 proves that the stripes were drawn, so a low value above can only come from the
            // bar.
            const double contrast = rowContrast(shot, 30), below = rowContrast(shot, 90);
            QCOMPARE(below, 255.0);
            if (look == UiTemplate::CandyGlass)
                QVERIFY2(contrast < 40, qPrintable(QString::number(contrast)));
            else
                QCOMPARE(contrast, 255.0);
        }
        // The capturing state is global, so it has to be cleared again once the grabs are done.
        QVERIFY(!BackdropBlur::capturing());
    }

    void glassCardShape()
    {
        const GlassCard::Options options;
        QCOMPARE(GlassCard::borderRadiusOf(options.shape), (GlassCard::Radii{16, 0, 0, 16}));
        // With radius 16 the corner's centre is (16, 16). The point (1, 1) is about 21 away from
        // it and so outside the path, while the point half a pixel from the top-right corner is
        // inside, as that radius is 0.
        const QPainterPath path = GlassCard::pathOf(QRectF(0, 0, 100, 60), options.shape.radii);
        QVERIFY(!path.contains(QPointF(1, 1)));     // rounded top-left
        QVERIFY(path.contains(QPointF(99.5, 0.5))); // square top-right
    }

    void frostedCard()
    {
        // Without a style: radius 18 and outline 1.0.
        const AppTheme &plain = ThemeScope::plainTheme();
        BoxDecoration d = FrostedCard::decorationFor(plain, std::nullopt, true);
        QCOMPARE(d.radius, 18.0);
        QCOMPARE(d.outline->width, 1.0);
        QCOMPARE(d.shadows.size(), 1);
        QCOMPARE(d.shadows.first().offset, QPointF(0, 10));

        // With a style the fill is a gradient, from fill to fillTo, and both ends carry their own
        // opacity.
        const AppTheme light = themeOf(UiTemplate::NeonHud);
        d = FrostedCard::decorationFor(light, std::nullopt, false);
        QVERIFY(d.shadows.isEmpty());
        QVERIFY(near(d.fill.alphaF(), 1.0));
        QVERIFY(near(d.fillTo->alphaF(), 0.96));
        QCOMPARE(d.radius, 14.0); // the style's panel radius
        QVERIFY(near(d.outline->width, 1.2));
        // A radius passed in wins over the style's: 30 instead of 14.
        QCOMPARE(FrostedCard::decorationFor(light, 30.0, true).radius, 30.0);
        d = FrostedCard::decorationFor(themeOf(UiTemplate::NeonHud, true), std::nullopt, true);
        QVERIFY(near(d.fill.alphaF(), 0.62));
        QVERIFY(near(d.fillTo->alphaF(), 0.48));
        QVERIFY(near(d.outline->color.alphaF(), 0.42));
    }

    void panelSurfaces_data()
    {
        QTest::addColumn<UiTemplate>("look");
        QTest::addColumn<AppPanel::Surface>("surface");
        QTest::newRow("candyGlass") << UiTemplate::CandyGlass << AppPanel::Surface::Frosted;
        QTest::newRow("washiWatercolor") << UiTemplate::WashiWatercolor << AppPanel::Surface::Frosted;
        QTest::newRow("minimalCovers") << UiTemplate::MinimalCovers << AppPanel::Surface::Card;
        QTest::newRow("proTool") << UiTemplate::ProTool << AppPanel::Surface::Card;
        QTest::newRow("stickerJournal") << UiTemplate::StickerJournal << AppPanel::Surface::Box;
        QTest::newRow("neonHud") << UiTemplate::NeonHud << AppPanel::Surface::Box;
        QTest::newRow("pixelArcade") << UiTemplate::PixelArcade << AppPanel::Surface::Box;
        QTest::newRow("mangaStoryboard") << UiTemplate::MangaStoryboard << AppPanel::Surface::Box;
    }
    // The radius comes from the template's style for all surfaces. Only the Card surface must also
    // match the theme's card, in fill and outline, so that it looks like any other card of that
    // theme.
    void panelSurfaces()
    {
        QFETCH(UiTemplate, look);
        QFETCH(AppPanel::Surface, surface);
        QCOMPARE(AppPanel::surfaceFor(look), surface);
        const AppTheme theme = themeOf(look);
        const BoxDecoration d = AppPanel::decorationFor(theme, false);
        QCOMPARE(d.radius, theme.style->panelRadius);
        if (surface == AppPanel::Surface::Card) {
            QCOMPARE(d.fill, theme.cardColor);
            QCOMPARE(d.outline, theme.cardShape.side);
        }
    }

    void panelShadowsAndOutlines()
    {
        const BoxDecoration sticker = AppPanel::decorationFor(themeOf(UiTemplate::StickerJournal, true), true);
        QCOMPARE(sticker.shadows.first().offset, QPointF(0, 10)); // a drop shadow downwards
        QVERIFY(near(sticker.shadows.first().color.alphaF(), 0.28));
        const BoxDecoration neon = AppPanel::decorationFor(themeOf(UiTemplate::NeonHud), true);
        QCOMPARE(neon.shadows.first().offset, QPointF(0, 0)); // an even glow
        QCOMPARE(neon.shadows.first().spreadRadius, 1.0);
        QCOMPARE(neon.shadows.first().blurRadius, 24.0);
        QVERIFY(near(neon.outline->width, 1.6));
        QVERIFY(near(AppPanel::decorationFor(themeOf(UiTemplate::PixelArcade), true).outline->width, 2.2));
        QVERIFY(near(AppPanel::decorationFor(themeOf(UiTemplate::MangaStoryboard), true).outline->width, 2.0));
        // The same flag gives NeonHud a glow above, but PixelArcade casts nothing even when asked:
        // the template has the last word.
        QVERIFY(AppPanel::decorationFor(themeOf(UiTemplate::PixelArcade), true).shadows.isEmpty());
    }

    // A template change reaches an open panel: it repaints with the new template's box, whose
    // frame stands on the panel's edge around the rows, with the same padding in every template.
    void templateChangeRestylesOpenComponents()
    {
        // The scope's theme is switched while the panel stays open, so the panel has to follow
        // through the change event instead of being built anew.
        Scene scene(UiTemplate::MinimalCovers, true);
        auto *panel = new AppPanel(new QLabel(u"section"_qs), AppPanel::sectionPadding, true, &scene.root);
        panel->setGeometry(0, 0, 300, 120);
        scene.root.show();
        QCOMPARE(panel->surface(), AppPanel::Surface::Card);
        QCOMPARE(panel->layout()->contentsMargins(), QMargins(14, 12, 14, 6));
        // Paints the panel once under the old template, so a picture or state kept from that time
        // would show in the second grab.
        panel->grab();
        scene.scope->setTheme(themeOf(UiTemplate::NeonHud, true));
        QCOMPARE(panel->surface(), AppPanel::Surface::Box);
        QCOMPARE(panel->layout()->contentsMargins(), QMargins(14, 12, 14, 6));
        const BoxDecoration d = panel->decoration();
        QCOMPARE(d, AppPanel::decorationFor(scene.scope->theme(), true));
        // The outline's ink reaches the top and the left edge: within 2 px of them the picture
        // turns to the frame's colour, not to what lies around the panel.
        const QImage shot = panel->grab().toImage();
        // The grabbed picture is in device pixels, so positions are multiplied by this: at ratio 2
        // the point (150, 1) is read at (300, 2).
        const qreal dpr = shot.devicePixelRatio();
        const QColor outline = d.outline->color;
        // Compares hue rather than the exact colour, since antialiasing and opacity blend the ink
        // with what lies under it. The tolerance of 0.08 is about 29 degrees of the colour circle.
        // The saturation test shuts out greys, which have no usable hue.
        const auto framed = [&](QPoint at) {
            const QColor c = shot.pixelColor(at * dpr);
            return c.alpha() > 0 && std::abs(c.hueF() - outline.hueF()) < 0.08 && c.saturationF() > 0.2;
        };
        // Either of the two outermost pixels will do, as the line may be spread across both.
        QVERIFY(framed({150, 0}) || framed({150, 1}));
        QVERIFY(framed({0, 60}) || framed({1, 60}));
    }

    // A box with a glow or shadow casts it around the panel's edge, in the panel's parent: just
    // outside the frame the parent's picture takes the glow's tint, while farther away, past its
    // reach, it stays as it was. Templates whose panels cast nothing leave the edge bare.
    void panelGlowAroundItsEdge_data()
    {
        QTest::addColumn<UiTemplate>("look");
        QTest::addColumn<bool>("dark");
        QTest::addColumn<bool>("glows");
        QTest::newRow("hud dark") << UiTemplate::NeonHud << true << true;
        QTest::newRow("hud light") << UiTemplate::NeonHud << false << true;
        QTest::newRow("pro") << UiTemplate::ProTool << true << false;
    }

    void panelGlowAroundItsEdge()
    {
        QFETCH(UiTemplate, look);
        QFETCH(bool, dark);
        QFETCH(bool, glows);
        Scene scene(look, dark, {360, 300});
        scene.root.setAutoFillBackground(true);
        // As a page builds its sections: in a body of its own, which joins the scope later.
        auto *body = new QWidget;
        auto *column = new QVBoxLayout(body);
        // Wide margins leave room around the panel for the glow and, farther up, for a bare spot
        // to compare with.
        column->setContentsMargins(40, 70, 40, 70);
        // Built without a parent, so no scope is in reach yet; the theme can only arrive once the
        // body is added to the root's layout below.
        auto *panel = new AppPanel(new QLabel(u"section"_qs), AppPanel::sectionPadding, true);
        column->addWidget(panel);
        (new QVBoxLayout(&scene.root))->setContentsMargins(0, 0, 0, 0);
        scene.root.layout()->addWidget(body);
        scene.root.show();
        QVERIFY(QTest::qWaitForWindowExposed(&scene.root));
        const QImage shot = scene.root.grab().toImage();
        const qreal dpr = shot.devicePixelRatio();
        const auto at = [&](int x, int y) { return QColor(shot.pixel(QPoint(x, y) * dpr)); };
        // This geometry is relative to the body. It also holds in the root's picture, because the
        // root's layout has no margins and the body starts at its top-left corner.
        const int mid = panel->geometry().center().x();
        const int top = panel->geometry().top();
        // The panel starts at least 70 px down, so the far sample, 60 px above it, still lies
        // inside the picture at y = 10 or lower. Within this test the local near hides the helper
        // function near().
        const QColor near = at(mid, top - 6), far = at(mid, top - 60);
        // Adds up the differences of the three channels, so a faint tint counts even when it is
        // spread: 2 in each channel makes 6 and passes as a glow. The comparison with glows works
        // both ways, so a tint where none belongs fails too.
        const int shift = std::abs(near.red() - far.red()) + std::abs(near.green() - far.green())
            + std::abs(near.blue() - far.blue());
        QVERIFY2((shift >= 6) == glows, qPrintable(near.name() + u" by the edge, "_qs + far.name() + u" away"_qs));
    }

    void tileFrames_data()
    {
        QTest::addColumn<UiTemplate>("look");
        QTest::addColumn<double>("posterRadius");
        QTest::addColumn<double>("backdropRadius");
        QTest::addColumn<double>("outlineWidth");
        QTest::addColumn<bool>("shadow");
        // Held as int, with casts on both sides, so this enum needs no metatype declaration; a
        // mismatch is then reported as a number.
        QTest::addColumn<int>("overlay");
        QTest::newRow("candyGlass") << UiTemplate::CandyGlass << 12.0 << 14.0 << 1.0 << true << int(TileFrame::Overlay::None);
        QTest::newRow("stickerJournal") << UiTemplate::StickerJournal << 12.0 << 14.0 << 1.0 << true << int(TileFrame::Overlay::Tape);
        QTest::newRow("neonHud") << UiTemplate::NeonHud << 10.0 << 12.0 << 1.6 << true << int(TileFrame::Overlay::Hud);
        QTest::newRow("minimalCovers") << UiTemplate::MinimalCovers << 12.0 << 14.0 << 1.0 << false << int(TileFrame::Overlay::None);
        QTest::newRow("pixelArcade") << UiTemplate::PixelArcade << 8.0 << 10.0 << 2.2 << false << int(TileFrame::Overlay::Pixel);
        QTest::newRow("mangaStoryboard") << UiTemplate::MangaStoryboard << 6.0 << 10.0 << 2.0 << false << int(TileFrame::Overlay::None);
        QTest::newRow("proTool") << UiTemplate::ProTool << 10.0 << 14.0 << 1.0 << false << int(TileFrame::Overlay::None);
    }
    void tileFrames()
    {
        QFETCH(UiTemplate, look);
        QFETCH(double, posterRadius);
        QFETCH(double, backdropRadius);
        QFETCH(double, outlineWidth);
        QFETCH(bool, shadow);
        QFETCH(int, overlay);
        // One frame carries the values for both tile kinds, so posters and backdrops of a template
        // share outline and overlay and differ here only in radius.
        const TileFrame f = TileFrame::of(themeOf(look));
        QCOMPARE(f.posterRadius, posterRadius);
        QCOMPARE(f.backdropRadius, backdropRadius);
        QVERIFY(near(f.outlineWidth, outlineWidth));
        QCOMPARE(f.posterShadow.has_value(), shadow);
        QCOMPARE(int(f.overlay), overlay);
    }

    // A cover laid with its corners cut beforehand, and a tall placeholder filled from a layer,
    // look as the picture and the fill cut by the rounded clip path do, within rounding.
    void cutCornersMatchTheClipPath_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<qreal>("ratio");
        QTest::addColumn<double>("radius");
        QTest::addColumn<int>("alpha");
        QTest::newRow("opaque, 1x") << QSize(140, 210) << qreal(1) << 12.0 << 255;
        QTest::newRow("opaque, 2x") << QSize(140, 210) << qreal(2) << 12.0 << 255;
        QTest::newRow("opaque, 1.5x, small corners") << QSize(140, 210) << qreal(1.5) << 6.0 << 255;
        QTest::newRow("translucent, 1x") << QSize(140, 210) << qreal(1) << 10.0 << 128;
        // The corners meet: every pixel is cut once.
        QTest::newRow("round, 1x") << QSize(20, 24) << qreal(1) << 12.0 << 255;
    }
    void cutCornersMatchTheClipPath()
    {
        QFETCH(QSize, size);
        QFETCH(qreal, ratio);
        QFETCH(double, radius);
        QFETCH(int, alpha);
        // Size in device pixels: 140 x 210 at ratio 1.5 becomes 210 x 315.
        const QSize device = (QSizeF(size) * ratio).toSize();
        // The opaque rows use a format without alpha, so the cut has to move to one that has it,
        // or the corners could not become transparent.
        QImage picture(device, alpha == 255 ? QImage::Format_RGB32 : QImage::Format_ARGB32);
        // Neighbouring pixels differ clearly, by 7 in red along a row and by 5 in green down a
        // column, so a cut picture shifted by a single pixel would exceed the tolerance of 2.
        for (int y = 0; y < device.height(); ++y)
            for (int x = 0; x < device.width(); ++x)
                picture.setPixel(x, y, qRgba(x * 7 % 256, y * 5 % 256, (x + y) % 256, alpha));
        // Set after the pixels are written, since setPixel counts in device pixels. From here on
        // the painter draws the picture at its logical size.
        picture.setDevicePixelRatio(ratio);
        // Gives each way of drawing its own transparent canvas of the same size and ratio. The
        // fill is needed because a new QImage holds undefined pixels.
        const auto blank = [&] {
            QImage image(device, QImage::Format_ARGB32_Premultiplied);
            image.setDevicePixelRatio(ratio);
            image.fill(Qt::transparent);
            return image;
        };
        // Worked back from the rounded device size, so the box ends exactly on the picture's edge
        // even when the ratio does not divide evenly.
        const QRectF box(QPointF(), QSizeF(device) / ratio);

        QImage clipped = blank();
        {
            // The inner block ends the painter before the image is read; the same goes for the two
            // blocks further down.
            QPainter p(&clipped);
            p.setRenderHint(QPainter::Antialiasing);
            p.setClipPath(BoxDecoration::roundedPath(box, radius));
            p.drawImage(QPointF(), picture);
        }
        const QImage cut = TileFrame::withRoundedCorners(picture, radius);
        QCOMPARE(cut.size(), device);
        QCOMPARE(qAlpha(cut.pixel(0, 0)), 0);
        // The two ways antialias the corners separately, so a difference of up to 2 of 255 per
        // channel counts as rounding.
        const int cutOff = test::maxChannelDifference(cut, clipped);
        QVERIFY2(cutOff <= 2, qPrintable(QString::number(cutOff)));

        QImage path = blank(), layered = blank();
        // Translucent on purpose of the check: where parts of a layered fill overlapped, the shade
        // would be laid on twice, and alpha 66 would grow to about 115, far beyond the tolerance.
        const QColor shade(0, 0, 0, 66);
        {
            QPainter p(&path);
            p.setRenderHint(QPainter::Antialiasing);
            p.fillPath(BoxDecoration::roundedPath(box, radius), shade);
        }
        {
            QPainter p(&layered);
            p.setRenderHint(QPainter::Antialiasing);
            BoxDecoration fill;
            fill.radius = radius;
            fill.fill = shade;
            fill.paintFill(p, box);
        }
        const int fillOff = test::maxChannelDifference(layered, path);
        QVERIFY2(fillOff <= 2, qPrintable(QString::number(fillOff)));
    }

    void hudFrameColourIsFullInLightTheme()
    {
        const AppTheme light = themeOf(UiTemplate::NeonHud);
        const TileFrame f = TileFrame::of(light);
        QVERIFY(near(f.outline.alphaF(), 0.80));
        QVERIFY(near(f.hudColor.alphaF(), 1.0));
        // rgb() leaves the alpha out, so this compares the colour alone; the opacity has its own
        // check.
        QCOMPARE(f.hudColor.rgb(), light.scheme.primary.rgb());
        QVERIFY(near(TileFrame::of(themeOf(UiTemplate::NeonHud, true)).hudColor.alphaF(), 0.9));
    }

    void hudFrameGeometry()
    {
        const HudFramePainter hud{Qt::red, 1.6};
        const QSizeF poster(140, 210);
        // The rectangle is inset by half the stroke, 1.6 / 2 = 0.8, so the whole line stays inside
        // the poster. On the far side that gives 140 - 0.8 = 139.2 and 210 - 0.8 = 209.2.
        QCOMPARE(hud.frameRect(poster).topLeft(), QPointF(0.8, 0.8));
        QCOMPARE(hud.frameRect(poster).bottomRight(), QPointF(139.2, 209.2));
        const QRectF inner = hud.innerOutlineRect(poster);
        // The inner outline lies 14 px further in: 0.8 + 14 = 14.8, and 140 - 14.8 = 125.2 on the
        // right.
        QVERIFY(near(inner.left(), 14.8) && near(inner.top(), 14.8));
        QVERIFY(near(inner.right(), 125.2) && near(inner.bottom(), 195.2));
        QVERIFY(near(hud.innerOutlineWidth(), 1.2));
        QCOMPARE((HudFramePainter{Qt::red, 1.0}.innerOutlineWidth()), 1.0);
        QVERIFY(hud.shouldRepaint(HudFramePainter{Qt::red, 1.4}));
        QVERIFY(!hud.shouldRepaint(HudFramePainter{Qt::red, 1.6}));

        QImage img(140, 210, QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::transparent);
        QPainter p(&img);
        hud.paint(p, poster);
        p.end();
        // The samples follow from the geometry above. The frame line runs along the top rows, but
        // at x = 70, half the width, no bracket reaches. The inner outline is 1.2 wide around
        // 14.8, so it spans 14.2 to 15.4 and partly covers pixel row 15.
        QVERIFY(qAlpha(img.pixel(10, 1)) > 0);   // top-left bracket
        QVERIFY(qAlpha(img.pixel(70, 1)) == 0);  // no line between brackets
        QVERIFY(qAlpha(img.pixel(70, 15)) > 0);  // the faint inner outline
    }

    void pixelFrameSquares()
    {
        // Four squares are always there; the number of extra ones depends on the size. At a height
        // of 90, a width of 60 adds two and a width of 42 none.
        QCOMPARE((PixelFramePainter{Qt::red, 2.2}.squares({60, 90}).size()), 4 + 2);
        QCOMPARE((PixelFramePainter{Qt::red, 2.2}.squares({42, 90}).size()), 4);
        // Order matters for the indexes below: the four fixed squares come first, then the extras
        // in pairs, each followed by its mirror image. The one starting 18 from the left and 8
        // from the top is matched by one ending 18 from the right and 8 from the bottom.
        const QList<QRectF> squares = PixelFramePainter{Qt::red, 6}.squares({140, 210});
        QCOMPARE(squares.size(), 4 + 6);
        QCOMPARE(squares[4], QRectF(QPointF(18, 8), QPointF(24, 14))); // moved by 4, not 6
        QCOMPARE(squares[5], QRectF(QPointF(140 - 24, 210 - 14), QPointF(140 - 18, 210 - 8)));
        QCOMPARE(squares[0], QRectF(QPointF(4, 4), QPointF(10, 10)));
    }

    void tapeStrips()
    {
        // The first strip sits at the top left, the second at the bottom right. The second ends 10
        // px from both edges: 90 + 40 = 130 of 140, and 190 + 10 = 200 of 210.
        const auto strips = TapeDecoration{Qt::yellow}.strips({140, 210});
        QCOMPARE(strips[0].rect, QRectF(8, 6, 34, 10));
        QCOMPARE(strips[1].rect, QRectF(90, 190, 40, 10));
        QCOMPARE(strips[0].radians, -0.18);
        QCOMPARE(strips[1].opacity, 0.45);
    }

    // One decimal is always shown, so whole ratings keep their ".0". Qt Test stores the plain
    // literals as QString, which is why the column has that type.
    void ratingText_data()
    {
        QTest::addColumn<double>("rating");
        QTest::addColumn<QString>("text");
        QTest::newRow("whole") << 9.0 << "9.0";
        QTest::newRow("rounded up") << 6.66 << "6.7";
        QTest::newRow("half") << 7.5 << "7.5";
        QTest::newRow("eight") << 8.0 << "8.0";
    }
    void ratingText()
    {
        QFETCH(double, rating);
        QFETCH(QString, text);
        QCOMPARE(RatingBadge::ratingText(rating), text);
    }

    void badgeLooks()
    {
        const BadgeLook other = BadgeLook::of(themeOf(UiTemplate::CandyGlass), BadgeLook::Kind::Rating);
        QVERIFY(near(other.background.alphaF(), 0.55));
        QCOMPARE(other.text, QColor(Qt::white));
        QVERIFY(!other.outline);
        QCOMPARE(other.star, QColor::fromRgba(BadgeLook::amber));
        const AppTheme pixel = themeOf(UiTemplate::PixelArcade, true);
        const BadgeLook label = BadgeLook::of(pixel, BadgeLook::Kind::Label);
        QVERIFY(near(label.outline->width, 1.8));
        QVERIFY(near(label.background.alphaF(), 0.55));
        // Under PixelArcade the star takes the theme's secondary colour, where CandyGlass uses the
        // fixed amber.
        QCOMPARE(BadgeLook::of(pixel, BadgeLook::Kind::Rating).star, pixel.scheme.secondary);
    }

    // Badges keep their picture between repaints: a changed rating, text or theme draws them
    // afresh, the same as a badge made new in that state. Their size is held fixed, so a stale
    // picture would not be dropped for its size.
    void keptBadgesRedrawWhatChanged_data()
    {
        QTest::addColumn<bool>("rating");
        QTest::addColumn<bool>("themeChange");
        QTest::newRow("rating changed") << true << false;
        QTest::newRow("label text changed") << false << false;
        QTest::newRow("rating under a new theme") << true << true;
        QTest::newRow("label under a new theme") << false << true;
    }

    void keptBadgesRedrawWhatChanged()
    {
        QFETCH(bool, rating);
        QFETCH(bool, themeChange);
        Scene scene(UiTemplate::MinimalCovers, true);
        // Builds a badge of the row's kind in the first or the changed state. It serves both for
        // the badge under test and for the reference at the end, so the two can differ only in
        // their history.
        const auto make = [&](bool changed) -> QWidget * {
            QWidget *badge = rating ? static_cast<QWidget *>(new RatingBadge(changed ? 9.1 : 7.5, &scene.root))
                                    : new MediaLabelBadge(changed ? u"Series"_qs : u"Movie"_qs, &scene.root);
            badge->setGeometry(0, 0, 80, 24);
            return badge;
        };
        QWidget *badge = make(false);
        scene.root.show();
        const QImage before = badge->grab().toImage();
        // Under a theme change the text stays as it was, so the reference badge must be made with
        // the old content; otherwise with the new.
        const bool contentChanges = !themeChange;
        if (themeChange)
            scene.scope->setTheme(themeOf(UiTemplate::NeonHud));
        else if (auto *r = qobject_cast<RatingBadge *>(badge))
            r->setRating(9.1);
        else
            static_cast<MediaLabelBadge *>(badge)->setText(u"Series"_qs);
        const QImage after = badge->grab().toImage();
        // Makes sure the change is visible at all. If it were not, a stale picture would match the
        // reference too and prove nothing.
        QVERIFY(after != before);
        // The reference is made only now, under the scope's current theme, so it has no earlier
        // picture to fall back on.
        QCOMPARE(after, make(contentChanges)->grab().toImage());
    }

    void posterBadgesAndTitle()
    {
        Scene scene(UiTemplate::NeonHud);
        auto *trailing = new QLabel(u"♥"_qs);
        auto *poster = new MediaPosterTile({.title = u"A rather long title for a small poster tile"_qs,
                                            .imageUrl = std::nullopt,
                                            .subtitle = u"  2024 "_qs,
                                            .rating = 8,
                                            .badgeText = u"  "_qs,
                                            .titleMaxLines = 0},
                                           {}, trailing, &scene.root);
        poster->setGeometry(0, 0, 140, 260);
        scene.root.show();
        QVERIFY(poster->ratingBadge());
        QVERIFY(!poster->labelBadge()); // a blank badge text shows no badge and no gap
        QCOMPARE(poster->ratingBadge()->pos(), QPoint(6, 6));
        QCOMPARE(poster->titleLines().size(), 1); // titleMaxLines 0 still allows one line
        QVERIFY(poster->titleLines().first().endsWith(u"…"_qs));
        // QRect::right() is the last pixel inside, one less than left plus width, hence the + 1.
        // The heart ends 6 px from the right edge, at 134.
        QCOMPARE(trailing->geometry().right() + 1, 140 - 6);
        QCOMPARE(poster->picture().state(), CoverPicture::State::NoUrl);

        auto *both = new MediaPosterTile({.title = u"T"_qs, .rating = 7.5, .badgeText = u" Movie "_qs}, {}, nullptr,
                                         &scene.root);
        both->resize(140, 260);
        QCOMPARE(both->labelBadge()->text(), u"Movie"_qs);
        // The label stands to the right of the rating: 6 px margin, the rating's width, then a 6
        // px gap. Its text has lost the blanks around it.
        QCOMPARE(both->labelBadge()->x(), 6 + both->ratingBadge()->width() + 6);
    }

    void tilesLoadThroughTheCoverCache()
    {
        // Declared before the scene, so it is destroyed after the tiles that load from it.
        FakeHttpServer server;
        server.on("GET", "/poster.png", FakeResponse{200, {}, {{"Content-Type", "image/png"}}, pngBytes(Qt::red)});
        server.on("GET", "/broken.png", FakeResponse::text(500, "no"));
        Scene scene(UiTemplate::CandyGlass);
        int taps = 0, longPresses = 0;
        auto *poster = new MediaPosterTile({.title = u"P"_qs, .imageUrl = server.url("/poster.png").toString()},
                                           [&] { ++taps; }, nullptr, &scene.root);
        poster->setGeometry(0, 0, 140, 250);
        // Loading is asynchronous; QTRY_COMPARE keeps the event loop running until the state is
        // reached or the time is up.
        QTRY_COMPARE(poster->picture().state(), CoverPicture::State::Loaded);
        QCOMPARE(server.requests().first().header("User-Agent"), TavimoHttpClientFactory::userAgent().toUtf8());
        const QImage shot = poster->grab().toImage();
        QCOMPARE(shot.pixelColor(70, 100), QColor(Qt::red));

        auto *failed = new MediaBackdropTile(u"B"_qs, server.url("/broken.png").toString(), {}, {}, &scene.root);
        QTRY_COMPARE(failed->picture().state(), CoverPicture::State::Failed);
        auto *blank = new MediaBackdropTile(u"B"_qs, u"   "_qs, [&] { ++taps; }, [&] { ++longPresses; }, &scene.root);
        QCOMPARE(blank->picture().state(), CoverPicture::State::NoUrl);
        // One request for the poster and one for the broken picture: the blank address sent
        // nothing, and up to here the failure was not tried again.
        QCOMPARE(server.requests().size(), 2);
        // A 16:9 picture 320 px wide is 180 px high, so anything above that is room for the title.
        QCOMPARE(blank->heightForWidth(320) > 180, true);

        scene.root.show();
        blank->setGeometry(0, 0, 320, blank->heightForWidth(320));
        QTest::mouseClick(poster, Qt::LeftButton);
        QTest::mouseClick(blank, Qt::LeftButton);
        QCOMPARE(taps, 2);
        QTest::mousePress(blank, Qt::LeftButton);
        // Waits 100 ms past the threshold with the event loop running, so the long press fires
        // while the button is still down. The release that follows must then not add a tap.
        QTest::qWait(TappableTile::longPressMs + 100);
        QTest::mouseRelease(blank, Qt::LeftButton);
        QCOMPARE(longPresses, 1);
        QCOMPARE(taps, 2); // a long press is no tap
    }

    void avatarLetters()
    {
        // Blanks at the start are dropped and the first letter is put in upper case; a name with
        // nothing but blanks gives a question mark.
        QCOMPARE(ServerIconAvatar::letterFor(u"  emby home"_qs), u"E"_qs);
        QCOMPARE(ServerIconAvatar::letterFor(u"   "_qs), u"?"_qs);
        QCOMPARE(ServerIconAvatar::letterFor(u"影视"_qs), u"影"_qs);
        ServerIconAvatar avatar(u"  "_qs, u""_qs, 18);
        QVERIFY(avatar.showsLetter());
        QCOMPARE(avatar.letter(), u"?"_qs);
        QCOMPARE(avatar.picture().state(), CoverPicture::State::NoUrl);
        // The 18 passed in is a radius, so the avatar is twice that on each side.
        QCOMPARE(avatar.size(), QSize(36, 36));
    }

    void sliderSnapsAndReports()
    {
        Scene scene(UiTemplate::ProTool);
        QList<double> changes, ends;
        auto *slider = new AppSlider(0.5, 0, 1, [&](double v) { changes.append(v); }, &scene.root);
        slider->setDivisions(4);
        slider->setLabel(u"50%"_qs);
        slider->setOnChangeEnd([&](double v) { ends.append(v); });
        slider->setGeometry(0, 0, 228, 48); // track from 14 to 214
        scene.root.show();
        // Four divisions make steps of 0.25. The point lies 60 px into the 200 px track, which is
        // 0.3, and the nearest step is 0.25. Positions left of the track are held at the minimum.
        QCOMPARE(slider->valueAt(14 + 200 * 0.3), 0.25);
        QCOMPARE(slider->valueAt(-50), 0.0);
        // 190 of 200 is 0.95, which snaps to 1.0. The release comes at the same spot, so the value
        // is reported once as a change and once as the end.
        QTest::mousePress(slider, Qt::LeftButton, {}, QPoint(14 + 190, 24));
        QVERIFY(slider->dragging());
        QTest::mouseRelease(slider, Qt::LeftButton, {}, QPoint(14 + 190, 24));
        QCOMPARE(changes, QList<double>{1.0});
        QCOMPARE(ends, QList<double>{1.0});
        // The arrow key moves by one division, from 1.0 to 0.75.
        QTest::keyClick(slider, Qt::Key_Left);
        QCOMPARE(slider->value(), 0.75);
    }

    // The unfilled track of a settings slider, as drawn on its section panel, reads against the
    // panel in every template and brightness: a slider without divisions shows its whole length.
    void sliderTrackReadsOnItsPanel_data()
    {
        // Rows are made from the full template list, so a template added there is covered here
        // without an edit, unlike in the tables written by hand.
        QTest::addColumn<UiTemplate>("look");
        QTest::addColumn<bool>("dark");
        for (const UiTemplateTheme &t : UiTemplateTheme::all())
            for (bool dark : {false, true})
                QTest::newRow(qPrintable(t.id + (dark ? u" dark"_qs : u" light"_qs))) << t.look << dark;
    }
    void sliderTrackReadsOnItsPanel()
    {
        QFETCH(UiTemplate, look);
        QFETCH(bool, dark);
        Scene scene(look, dark, {420, 160});
        // On the page's own surface, as the settings pages stand.
        scene.root.setPalette(scene.scope->theme().palette());
        scene.root.setAutoFillBackground(true);
        // At the minimum the thumb stands at the left end, so the rest of the track is unfilled
        // and can be sampled two thirds of the way along.
        auto *slider = new AppSlider(0, 0, 1, {});
        auto *panel = new AppPanel(slider, AppPanel::sectionPadding, false, &scene.root);
        panel->setGeometry(20, 20, 380, 100);
        scene.root.show();
        QVERIFY(QTest::qWaitForWindowExposed(&scene.root));
        const QImage shot = scene.root.grab().toImage().convertToFormat(QImage::Format_RGB32);
        const qreal dpr = shot.devicePixelRatio();
        const QPoint mid = slider->mapTo(&scene.root, QPoint(slider->width() * 2 / 3, slider->height() / 2));
        const QRgb track = shot.pixel(mid * dpr);
        // Taken 12 px above the middle of the track, where the panel's own surface shows.
        const QRgb behind = shot.pixel((mid - QPoint(0, 12)) * dpr);
        // The ratio has to be at least 3 to 1. Both colours are read from the finished picture, so
        // translucent layers count as they appear on screen.
        const double found = test::contrastRatio(track, behind);
        QVERIFY2(found >= 3, qPrintable(u"%1 on %2 at %3:1"_qs.arg(QColor(track).name(), QColor(behind).name())
                                            .arg(found, 0, 'f', 2)));
    }

    // Renders the components in two templates, light and dark, into TAVIMO_SCREENSHOT_DIR
    // for a look by eye; does nothing without it.
    void screenshots()
    {
        const QString dir = qEnvironmentVariable("TAVIMO_SCREENSHOT_DIR");
        if (dir.isEmpty())
            return;
        QDir().mkpath(dir);
        for (UiTemplate look : {UiTemplate::CandyGlass, UiTemplate::NeonHud, UiTemplate::PixelArcade,
                                    UiTemplate::StickerJournal}) {
            for (bool dark : {false, true}) {
                Scene scene(look, dark, {720, 520});
                // Placed by hand outside the layout and created first, so it lies behind the app
                // bar and gives its blur something to work on.
                auto *stripes = new Stripes(&scene.root);
                stripes->setGeometry(0, 0, 720, 60);
                auto *layout = new QVBoxLayout(&scene.root);
                layout->addWidget(new GlassAppBar(new AppBar(u"媒体库 Library"_qs), true));
                auto *row = new QHBoxLayout;
                row->addWidget(new MediaPosterTile({.title = u"一部很长很长的电影标题 Title"_qs, .subtitle = u"2024"_qs,
                                                    .rating = 8.66, .badgeText = u"Movie"_qs},
                                                   {}));
                row->addWidget(new MediaBackdropTile(u"Backdrop title"_qs, QString(), {}, {}));
                auto *panel = new AppPanel(new AppSlider(0.4, 0, 1, {}), AppPanel::sectionPadding, true);
                row->addWidget(panel);
                layout->addLayout(row, 1);
                layout->addWidget(new FrostedCard(new QLabel(u"Frosted card"_qs), QMarginsF(14, 12, 14, 12), {}, true));
                scene.root.show();
                // Lets pending layout and paint events run before the picture is taken.
                QApplication::processEvents();
                const QString name = UiTemplateTheme::of(look).id + (dark ? u"_dark.png"_qs : u"_light.png"_qs);
                // Four templates in light and dark give eight files, named by template id and
                // brightness. A picture that cannot be saved fails the test and ends it there.
                QVERIFY(scene.root.grab().save(dir + u'/' + name));
            }
        }
    }
};

// Creates the QApplication that widgets need, then runs the private slots in the order they are
// declared.
QTEST_MAIN(TestComponents)
#include "tst_components.moc"
