#include "every_look.h"
#include "ui/app_theme.h"
#include "ui/components/kit_field_look.h"
#include "ui/components/material_icons.h"
#include "ui/components/segment_button.h"
#include "ui/components/snack_bar.h"
#include "ui/components/switch.h"
#include "ui/kit_style.h"
#include "ui/theme_scope.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTimer>
#include <QPushButton>
#include <QRadioButton>
#include <QStyleOptionButton>
#include <QSignalSpy>
#include <QTest>
#include <QTextLayout>
#include <QToolButton>
#include <QVBoxLayout>

using namespace tavimo;


namespace {

AppTheme themeOf(bool dark, UiTemplate look = UiTemplate::CandyGlass)
{
    return dark ? AppTheme::dark(false, std::nullopt, look) : AppTheme::light(false, std::nullopt, look);
}

// A shown window under a theme, as the root view places it: the scope and the palette.
struct Scene
{
    QWidget root;
    ThemeScope *scope;
    explicit Scene(bool dark, QSize size = {480, 320}, UiTemplate look = UiTemplate::CandyGlass)
        : scope(new ThemeScope(&root, themeOf(dark, look)))
    {
        root.setPalette(themeOf(dark, look).palette());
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

// A colour laid over another with its opacity, as the painter blends it.
QColor over(const QColor &under, const QColor &top)
{
    const double a = top.alphaF();
    const auto mix = [a](int u, int t) { return int(std::lround(u + (t - u) * a)); };
    return QColor(mix(under.red(), top.red()), mix(under.green(), top.green()), mix(under.blue(), top.blue()));
}

double luminance(const QColor &c)
{
    const auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

double contrast(const QColor &a, const QColor &b)
{
    const double x = luminance(a), y = luminance(b);
    return (std::max(x, y) + 0.05) / (std::min(x, y) + 0.05);
}

// The strongest contrast against the background within a rectangle of the picture.
double strongestContrast(const QImage &image, const QRect &area, const QColor &background)
{
    double best = 1.0;
    for (int y = std::max(0, area.top()); y <= std::min(image.height() - 1, area.bottom()); ++y)
        for (int x = std::max(0, area.left()); x <= std::min(image.width() - 1, area.right()); ++x)
            best = std::max(best, contrast(image.pixelColor(x, y), background));
    return best;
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
    void initTestCase()
    {
        QVERIFY2(MaterialIcons::load(), "the icon font is not installed (scripts/install-deps)");
        KitStyle::install();
    }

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
              "logout", "music_note", "block", "language", "auto_awesome", "zoom_in", "blur_on", "translate",
              "bug_report", "task_alt", "flash_on", "vpn_lock", "delete_outline", "touch_app", "video_file", "lock",
              "all_inclusive", "update", "arrow_drop_down", "source", "local_fire_department", "history",
              "merge_type", "format_line_spacing", "vertical_align_top", "vertical_align_bottom", "format_size", "rule",
              "mouse", "restart_alt", "timer", "forward"})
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
        layout->setSpacing(0); // the segments of one choice touch, as the pages place them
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
        // The pair is one pill: round at its two ends, square where the segments meet.
        const QImage chosen = darkSegment->grab().toImage();
        const int w = chosen.width(), h = chosen.height();
        QVERIFY(!near(chosen.pixelColor(w - 2, 1), primary, 30));
        QVERIFY(near(chosen.pixelColor(w - 2, h / 2), primary, 30));
        QVERIFY(near(chosen.pixelColor(1, 1), primary, 30));
    }

    // Text fields and drop-downs: the field fill in a box rounded by the template's card radius,
    // the template's outline where it has one and the primary outline while focused, the text
    // set in by the theme's insets (12 x 10 in the compact pro template).
    void fieldsFollowTheTemplate_data()
    {
        QTest::addColumn<UiTemplate>("look");
        QTest::addColumn<bool>("dark");
        QTest::addColumn<int>("insetX");
        QTest::addColumn<int>("insetY");
        QTest::newRow("manga light") << UiTemplate::MangaStoryboard << false << 14 << 12;
        QTest::newRow("pixel dark") << UiTemplate::PixelArcade << true << 14 << 12;
        QTest::newRow("minimal light") << UiTemplate::MinimalCovers << false << 14 << 12;
        QTest::newRow("pro dark") << UiTemplate::ProTool << true << 12 << 10;
    }
    void fieldsFollowTheTemplate()
    {
        QFETCH(UiTemplate, look);
        QFETCH(bool, dark);
        QFETCH(int, insetX);
        QFETCH(int, insetY);
        const AppTheme theme = themeOf(dark, look);
        Scene scene(dark, {480, 320}, look);
        auto *column = new QVBoxLayout(&scene.root);
        auto *field = new QLineEdit(u"I"_qs);
        auto *other = new QLineEdit;
        auto *dropDown = new QComboBox;
        dropDown->addItems({u"中文"_qs, u"English"_qs});
        for (QWidget *w : {static_cast<QWidget *>(field), static_cast<QWidget *>(other), static_cast<QWidget *>(dropDown)})
            column->addWidget(w, 0, Qt::AlignTop);
        column->addStretch(1);
        scene.root.show();
        QVERIFY(QTest::qWaitForWindowExposed(&scene.root));
        other->setFocus();
        QTRY_VERIFY(other->hasFocus());

        QCOMPARE(field->sizeHint().height(), std::max(field->fontMetrics().height(), 14) + 2 * insetY);
        const QColor page = theme.scheme.surface;
        const QColor fill = theme.inputFill;
        const std::optional<BorderSide> outline = theme.inputEnabledBorder ? theme.inputEnabledBorder->side : std::nullopt;
        QImage image = field->grab().toImage();
        const int h = image.height(), w = image.width();
        // Round corners, the fill inside, the edge in the template's outline or the fill.
        QVERIFY(near(image.pixelColor(0, 0), page, 8));
        QVERIFY(near(image.pixelColor(w / 2, h / 2), fill, 8));
        QVERIFY(near(image.pixelColor(0, h / 2), outline ? over(page, outline->color) : fill, 10));
        // The text starts where the inset ends.
        int firstInk = -1;
        for (int x = 0; x < w / 2 && firstInk < 0; ++x)
            for (int y = h / 4; y < 3 * h / 4 && firstInk < 0; ++y)
                if (contrast(image.pixelColor(x, y), fill) > 3.0 && x > 2)
                    firstInk = x;
        QVERIFY2(firstInk >= insetX - 1 && firstInk <= insetX + 4, qPrintable(QString::number(firstInk)));

        field->setFocus();
        QTRY_VERIFY(field->hasFocus());
        image = field->grab().toImage();
        if (theme.inputFocusedBorder)
            QVERIFY(near(image.pixelColor(0, h / 2), over(page, theme.inputFocusedBorder->side->color), 12));
        else
            QVERIFY(near(image.pixelColor(0, h / 2), fill, 10));

        // The drop-down: the same box, no underline, its arrow at the end.
        const QImage box = dropDown->grab().toImage();
        QVERIFY(near(box.pixelColor(0, 0), page, 8));
        QVERIFY(near(box.pixelColor(3, box.height() / 2), fill, 8));
        QVERIFY(near(box.pixelColor(box.width() / 2, box.height() - 1), outline ? over(page, outline->color) : fill, 10));
        QVERIFY(strongestContrast(box, QRect(box.width() - 30, 0, 24, box.height()), fill) > 3.0);
    }

    // Radio and check marks read on a player panel that is dark under the light theme, and the
    // chosen radio's dot is half its ring.
    void marksReadOnADarkPanel()
    {
        Scene scene(false);
        const AppTheme panelTheme = themeOf(true);
        auto *panel = new QWidget(&scene.root);
        panel->setPalette(panelTheme.palette());
        panel->setAutoFillBackground(true);
        panel->resize(300, 160);
        auto *column = new QVBoxLayout(panel);
        auto *off = new QRadioButton(u"关闭"_qs);
        auto *on = new QRadioButton(u"中文"_qs);
        auto *box = new QCheckBox(u"合并"_qs);
        on->setChecked(true);
        for (QWidget *w : {static_cast<QWidget *>(off), static_cast<QWidget *>(on), static_cast<QWidget *>(box)})
            column->addWidget(w);
        scene.root.show();
        QVERIFY(QTest::qWaitForWindowExposed(&scene.root));
        const QColor background = panelTheme.scheme.surface;
        const auto indicatorOf = [](QAbstractButton *button, QStyle::SubElement element) {
            QStyleOptionButton option;
            option.initFrom(button);
            return button->style()->subElementRect(element, &option, button);
        };
        for (QAbstractButton *b : {static_cast<QAbstractButton *>(off), static_cast<QAbstractButton *>(box)}) {
            const QRect mark = indicatorOf(b, b == off ? QStyle::SE_RadioButtonIndicator : QStyle::SE_CheckBoxIndicator);
            const double seen = strongestContrast(b->grab().toImage(), mark, background);
            QVERIFY2(seen >= 3.0, qPrintable(b->text() + u": "_qs + QString::number(seen)));
        }
        const QRect ring = indicatorOf(on, QStyle::SE_RadioButtonIndicator);
        QVERIFY(ring.width() >= 18);
        const QImage chosen = on->grab().toImage();
        const QPoint c = ring.center();
        for (const QPoint d : {QPoint(4, 0), QPoint(-4, 0), QPoint(0, 4), QPoint(0, -4)})
            QVERIFY(near(chosen.pixelColor(c + d), panelTheme.scheme.primary, 24));
    }

    // A list row made of a flat button sets its icon and label at its start, in the theme's ink.
    void rowButtonsSetTheirLabelAtTheStart()
    {
        Scene scene(true);
        auto *row = new QPushButton(u"字幕 auto"_qs, &scene.root);
        row->setFlat(true);
        row->setProperty(KitStyle::labelAtStartProperty, true);
        MaterialIcons::set(row, u"radio_button_unchecked", MaterialIcons::medium);
        row->setGeometry(0, 0, 400, 48);
        scene.root.show();
        QVERIFY(QTest::qWaitForWindowExposed(&scene.root));
        const QImage image = row->grab().toImage();
        const QColor page = themeOf(true).scheme.surface;
        QVERIFY(strongestContrast(image, QRect(0, 0, 40, 48), page) > 3.0);
        QVERIFY(strongestContrast(image, QRect(40, 0, 90, 48), page) > 4.5);
        // The rest of the row is bare (its focus ring aside, at the edge).
        QVERIFY(strongestContrast(image, QRect(200, 8, 150, 32), page) < 1.2);
    }

    // Menu rows are 48 px high with an 18 px icon 12 px in; a separator is a 16 px band.
    void menuRowsStandFortyEightHigh()
    {
        Scene scene(false);
        scene.root.show();
        QVERIFY(QTest::qWaitForWindowExposed(&scene.root));
        QMenu menu(&scene.root);
        QAction *icon = menu.addAction(MaterialIcons::icon(u"image", Qt::black), u"修改图标"_qs);
        QAction *separator = menu.addSeparator();
        QAction *plain = menu.addAction(u"删除服务器"_qs);
        menu.popup(scene.root.mapToGlobal(QPoint(10, 10)));
        QVERIFY(QTest::qWaitForWindowExposed(&menu));
        QCOMPARE(menu.actionGeometry(icon).height(), 48);
        QCOMPARE(menu.actionGeometry(plain).height(), 48);
        QCOMPARE(menu.actionGeometry(separator).height(), 16);
        const QImage image = menu.grab().toImage();
        const QRect row = menu.actionGeometry(icon);
        const QColor page = image.pixelColor(row.right() - 2, row.center().y());
        const QRect glyph(row.left() + 12, row.center().y() - 9, 18, 18);
        QVERIFY(strongestContrast(image, glyph, page) > 3.0);
        // Between the icon and the label lies the 10 px gap.
        QVERIFY(strongestContrast(image, QRect(glyph.right() + 2, glyph.top(), 7, glyph.height()), page) < 1.5);
        menu.close();
    }

    // A menu is a rounded panel of the theme's raised surface with a shadow under it, in every
    // template and brightness: no square box in a grey frame.
    void menusAreRaisedRoundedPanels_data() { test::addEveryLookRows(); }
    void menusAreRaisedRoundedPanels()
    {
        QFETCH(UiTemplate, look);
        QFETCH(bool, dark);
        Scene scene(dark, {480, 320}, look);
        auto *button = new QPushButton(u"更多"_qs, &scene.root);
        button->setGeometry(40, 40, 120, 40);
        scene.root.show();
        QVERIFY(QTest::qWaitForWindowExposed(&scene.root));
        QMenu menu(button);
        menu.addAction(u"调用外部 MPV"_qs);
        menu.addAction(u"添加到列表"_qs);
        button->setMenu(&menu);
        QImage image;
        QRect panel;
        QTimer::singleShot(0, &menu, [&] {
            (void)QTest::qWaitFor([&] { return menu.isVisible(); });
            image = menu.grab().toImage();
            // The rows' band: the panel reaches from their left to their right edge.
            const QRect first = menu.actionGeometry(menu.actions().first());
            const QRect last = menu.actionGeometry(menu.actions().last());
            panel = QRect(first.left(), first.top() - 6, first.width(), last.bottom() - first.top() + 13);
            menu.close();
        });
        QTest::mouseClick(button, Qt::LeftButton);
        QVERIFY(!image.isNull());
        const qreal dpr = image.devicePixelRatio();
        const AppTheme theme = themeOf(dark, look);
        const auto at = [&](QPoint p) { return image.pixelColor(p * dpr); };
        // The raised surface inside, where no row is hovered.
        QVERIFY2(near(at(QPoint(panel.center().x(), panel.top() + 2)), theme.scheme.surfaceContainer, 8),
                 qPrintable(at(QPoint(panel.center().x(), panel.top() + 2)).name()));
        // Its corner is cut round: the very corner pixel is not the surface.
        if (theme.cardShape.radius >= 4)
            QVERIFY(!near(at(panel.topLeft()), theme.scheme.surfaceContainer, 8));
        // Under the panel lies its shadow, darker than the window beside the menu.
        const QColor window = scene.root.grab().toImage().pixelColor(QPoint(300, 300) * dpr);
        const QColor shadow = at(QPoint(panel.center().x(), panel.bottom() + 3));
        QVERIFY2(shadow.lightnessF() < window.lightnessF() - 0.01 || !near(shadow, window, 2),
                 qPrintable(shadow.name() + u" on "_qs + window.name()));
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
