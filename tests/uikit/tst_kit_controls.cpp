#include "ui/app_theme.h"
#include "ui/components/material_icons.h"
#include "ui/components/segment_button.h"
#include "ui/components/snack_bar.h"
#include "ui/components/switch.h"
#include "ui/theme_scope.h"

#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <QTextLayout>
#include <QToolButton>
#include <QVBoxLayout>

using namespace tavimo;

namespace {

AppTheme themeOf(bool dark)
{
    return dark ? AppTheme::dark(false, std::nullopt, UiTemplate::CandyGlass)
                : AppTheme::light(false, std::nullopt, UiTemplate::CandyGlass);
}

// A shown window under a theme, as the root view places it: the scope and the palette.
struct Scene
{
    QWidget root;
    ThemeScope *scope;
    explicit Scene(bool dark, QSize size = {480, 320}) : scope(new ThemeScope(&root, themeOf(dark)))
    {
        root.setPalette(themeOf(dark).palette());
        root.resize(size);
    }
    void switchTo(bool dark)
    {
        scope->setTheme(themeOf(dark));
        root.setPalette(themeOf(dark).palette());
    }
};

bool near(const QColor &a, const QColor &b, int tolerance = 6)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

int inkedPixels(const QImage &image)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            n += qAlpha(image.pixel(x, y)) > 128;
    return n;
}

} // namespace

class TestKitControls : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { QVERIFY2(MaterialIcons::load(), "the icon font is not installed (scripts/install-deps)"); }

    // Every name the program asks for is one glyph of the icon font (its ligature), and it draws.
    void iconNamesDrawOneGlyph_data()
    {
        QTest::addColumn<QString>("name");
        for (const char *name :
             {"arrow_back", "menu", "search", "video_library", "fork_right", "settings", "refresh", "more_horiz", "image",
              "edit_note", "lock_reset", "delete", "sports_esports", "hd", "play_circle", "folder_shared", "storage",
              "folder_open", "dns", "cloud", "grid_view", "view_list", "palette", "add", "visibility", "visibility_off",
              "public", "photo_library", "clear", "login", "content_paste", "auto_fix_high", "playlist_add", "restore",
              "calendar_today", "schedule", "videocam", "audiotrack", "subtitles", "subtitles_off", "play_arrow",
              "check", "favorite", "favorite_border", "expand_more", "error_outline", "play_circle_filled",
              "pause_circle_filled", "replay", "replay_10", "forward_10", "rotate_right", "format_list_numbered",
              "speed", "more_vert", "tune", "download", "downloading", "battery_full", "dashboard", "layers",
              "folder", "close", "drag_handle", "open_in_new", "extension", "volume_up", "volume_off", "pause",
              "fast_rewind", "fast_forward", "brightness_6", "fullscreen", "fullscreen_exit", "swap_horiz",
              "info_outline", "comment", "upload_file", "movie", "radio_button_checked", "radio_button_unchecked",
              "list", "home", "cast", "star", "star_border", "person", "hourglass_empty", "bookmark", "edit",
              "remove", "storefront", "screen_rotation", "memory", "arrow_drop_down", "sort", "filter_list",
              "logout", "music_note", "block", "language", "auto_awesome"})
            QTest::newRow(name) << QString::fromLatin1(name);
    }
    void iconNamesDrawOneGlyph()
    {
        QFETCH(QString, name);
        QTextLayout layout(name, MaterialIcons::font(24));
        layout.beginLayout();
        layout.createLine();
        layout.endLayout();
        const QList<QGlyphRun> runs = layout.glyphRuns();
        QCOMPARE(runs.size(), 1);
        QCOMPARE(runs.first().rawFont().familyName(), QString(MaterialIcons::family));
        QCOMPARE(runs.first().glyphIndexes().size(), 1);
        QVERIFY(inkedPixels(MaterialIcons::pixmap(name, Qt::black, 24).toImage()) > 12);
    }

    // A glyph on a button or a label follows the palette it stands in: a theme change repaints it
    // at once in the new colour.
    void iconsFollowTheTheme()
    {
        Scene scene(false);
        auto *button = new QToolButton(&scene.root);
        MaterialIcons::set(button, u"refresh", MaterialIcons::large);
        auto *label = new QLabel(&scene.root);
        label->move(0, 60);
        MaterialIcons::set(label, u"folder", MaterialIcons::large);
        scene.root.show();
        QVERIFY(QTest::qWaitForWindowExposed(&scene.root));
        const auto inkOf = [](const QIcon &icon) {
            const QImage image = icon.pixmap(QSize(24, 24)).toImage();
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x)
                    if (qAlpha(image.pixel(x, y)) == 255)
                        return image.pixelColor(x, y);
            return QColor();
        };
        QVERIFY(near(inkOf(button->icon()), themeOf(false).palette().color(QPalette::ButtonText)));
        scene.switchTo(true);
        QVERIFY(near(inkOf(button->icon()), themeOf(true).palette().color(QPalette::ButtonText)));
        QVERIFY(near(inkOf(QIcon(label->pixmap())), themeOf(true).palette().color(QPalette::WindowText)));
        QCOMPARE(MaterialIcons::nameOf(button), u"refresh"_qs);
        // An empty name takes the icon away.
        MaterialIcons::set(button, {});
        QVERIFY(button->icon().isNull());
    }

    // The switch is a check box (its signals and state), drawn as a track and thumb in the
    // theme's colours, off and on, in both brightnesses, and repainted when the theme changes.
    void switchPaintsTrackAndThumbFromTheTheme_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void switchPaintsTrackAndThumbFromTheTheme()
    {
        QFETCH(bool, dark);
        Scene scene(!dark);
        auto *toggle = new Switch(u"动态取色（Material You）"_qs, &scene.root);
        toggle->resize(toggle->sizeHint());
        QSignalSpy toggled(toggle, &QCheckBox::toggled);
        scene.root.show();
        QVERIFY(QTest::qWaitForWindowExposed(&scene.root));
        scene.switchTo(dark); // painted in the theme in force now, not the one it was made under
        const ColorScheme &c = themeOf(dark).scheme;
        const auto sample = [&](QPoint at) { return toggle->grab().toImage().pixelColor(at); };
        const QRect track(2, (toggle->height() - Switch::trackHeight) / 2, Switch::trackWidth, Switch::trackHeight);
        // Off: the track's outline at its left end's middle, the thumb in the outline colour.
        QVERIFY(near(sample(QPoint(track.left() + track.height() / 2, track.center().y())), c.outline, 10));
        QVERIFY(near(sample(QPoint(track.right() - 6, track.center().y())), c.surfaceContainerHighest, 10));
        QTest::mouseClick(toggle, Qt::LeftButton, {}, QPoint(toggle->width() - 4, toggle->height() / 2));
        QVERIFY(toggle->isChecked());
        QCOMPARE(toggled.size(), 1);
        QVERIFY(near(sample(QPoint(track.left() + 6, track.center().y())), c.primary, 10));
        QVERIFY(near(sample(QPoint(track.right() - track.height() / 2, track.center().y())), c.onPrimary, 10));
    }

    // The chosen segment is filled with the primary colour in both brightnesses, the other not.
    void segmentsShowTheChosenOne()
    {
        Scene scene(true);
        auto *layout = new QHBoxLayout(&scene.root);
        auto *light = new SegmentButton(u"浅色"_qs);
        auto *darkSegment = new SegmentButton(u"深色"_qs);
        layout->addWidget(light);
        layout->addWidget(darkSegment);
        darkSegment->setChecked(true);
        scene.root.show();
        QVERIFY(QTest::qWaitForWindowExposed(&scene.root));
        const QColor primary = themeOf(true).scheme.primary;
        QVERIFY(near(darkSegment->grab().toImage().pixelColor(4, 4), primary));
        QVERIFY(!near(light->grab().toImage().pixelColor(4, 4), primary, 30));
    }

    // A message stands above a marked bar at the window's bottom (a transport bar), and at the
    // bottom again once the bar is hidden.
    void snackBarStandsAboveMarkedBars()
    {
        Scene scene(false, {640, 400});
        auto *bar = new QWidget(&scene.root);
        bar->setGeometry(0, 300, 640, 100);
        SnackBar::keepAbove(bar);
        scene.root.show();
        QVERIFY(QTest::qWaitForWindowExposed(&scene.root));
        QWidget *message = SnackBar::show(&scene.root, u"已复制"_qs);
        const QRect shown(scene.root.mapFromGlobal(message->pos()), message->size());
        QVERIFY2(shown.bottom() < 300, qPrintable(u"the message ends at %1"_qs.arg(shown.bottom())));
        bar->hide();
        message = SnackBar::show(&scene.root, u"已复制"_qs);
        QVERIFY(scene.root.mapFromGlobal(message->pos()).y() + message->height() > 350);
    }
};

QTEST_MAIN(TestKitControls)
#include "tst_kit_controls.moc"
