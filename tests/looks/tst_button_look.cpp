// Push buttons of pages, sheets and dialogs that do not paint themselves take the kit's look
// through the application style, in every template and both brightnesses.
#include "contrast.h"
#include "every_look.h"
#include "temp_app_dirs.h"

#include "app/pages/server/import_group_card.h"
#include "app/pages/server/server_page_services.h"
#include "app/pages/server/server_text_import_sheet.h"
#include "app/pages/settings/danmaku_settings_page.h"
#include "app/pages/settings/unlimited_cache_confirm_dialog.h"
#include "await.h"
#include "core/secret_store.h"
#include "core/settings_store.h"
#include "state/app_state.h"
#include "ui/app_theme.h"
#include "ui/components/kit_text_area.h"
#include "ui/kit_popup_theme.h"
#include "ui/kit_style.h"
#include "ui/theme_scope.h"

#include <QApplication>
#include <QCursor>
#include <QScreen>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <cmath>

using namespace tavimo;
using namespace tavimo::test;

namespace {

constexpr int buttonHeight = 40;

bool near(QRgb a, QRgb b)
{
    return std::abs(qRed(a) - qRed(b)) <= 6 && std::abs(qGreen(a) - qGreen(b)) <= 6 && std::abs(qBlue(a) - qBlue(b)) <= 6;
}

AppTheme themeOf(UiTemplate look, bool dark)
{
    return dark ? AppTheme::dark(false, std::nullopt, look) : AppTheme::light(false, std::nullopt, look);
}

// A window under a theme, as the root view places it (scope, palette and font).
struct Themed
{
    TempAppDirs dirs;
    SettingsStore store{dirs.root() + u"/settings.json"};
    InMemorySecretStore secrets;
    AppState state{store, secrets};
    QWidget host;
    AppTheme theme;

    explicit Themed(AppTheme t) : theme(std::move(t))
    {
        await(state.loadFromStorage());
        new ThemeScope(&host, theme);
        host.setPalette(theme.palette());
        host.setFont(theme.font(theme.text.bodyMedium));
        host.setGeometry(0, 0, 1000, 720);
    }
    void show(QWidget *w)
    {
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w->window()));
    }
};

enum class Look { Filled, Outlined, Text };

// What the button shows, read from its window's picture: a pill (the corners are what lies
// around it), filled with the theme's primary colour or clear, with or without an outline, and a
// label that reads against the pill.
QString lookFaults(QPushButton *b, Look look, const AppTheme &theme)
{
    const QImage shot = b->window()->grab().toImage();
    const auto at = [&](int x, int y) { return shot.pixel(b->mapTo(b->window(), QPoint(x, y))); };
    const int h = b->height(), w = b->width();
    QStringList faults;
    if (h != buttonHeight)
        faults << u"%1 px high"_qs.arg(h);
    const QRgb inside = at(12, h / 2);
    const QRgb corner = at(1, 1);
    if (look == Look::Filled) {
        if (!near(inside, theme.scheme.primary.rgb()))
            faults << u"fill %1, not the primary %2"_qs.arg(QColor(inside).name(), theme.scheme.primary.name());
        if (near(corner, inside))
            faults << u"square corners"_qs;
    } else if (!near(corner, inside)) {
        faults << u"a fill %1 over %2"_qs.arg(QColor(inside).name(), QColor(corner).name());
    }
    double edge = 1;
    for (int y = 0; y < 4; ++y)
        edge = std::max(edge, contrastRatio(at(w / 2, y), inside));
    if (look == Look::Outlined && edge < 1.5)
        faults << u"no outline"_qs;
    if (look == Look::Text && edge > 1.1)
        faults << u"an outline"_qs;
    double label = 1;
    for (int y = 8; y < h - 8; ++y)
        for (int x = 12; x < w - 12; ++x)
            label = std::max(label, contrastRatio(at(x, y), inside));
    if (label < 4.5)
        faults << u"label %1:1"_qs.arg(label, 0, 'f', 2);
    return faults.join(u", ");
}

// The widget drawn on its own over nothing, one image pixel per widget pixel.
QImage drawnAlone(QWidget *w)
{
    QImage image(w->size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    w->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

} // namespace

class TestButtonLook : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        KitStyle::install();
        // The pointer rests outside the windows, so that no button shows its hover shade.
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        QCursor::setPos(screen.bottomRight());
    }

    void pagesSheetsAndDialogs_data() { addEveryLookRows(); }
    void pagesSheetsAndDialogs()
    {
        QFETCH(UiTemplate, look);
        QFETCH(bool, dark);
        Themed t(themeOf(look, dark));

        // A settings page: the button beside the address field.
        auto *page = new DanmakuSettingsPage(t.state, &t.host);
        page->resize(t.host.size());
        t.show(&t.host);
        auto *add = page->findChild<QPushButton *>(u"addApiButton"_qs);
        auto *scroll = page->findChild<QScrollArea *>();
        QVERIFY(add && scroll);
        QTRY_VERIFY(scroll->verticalScrollBar()->maximum() > 0);
        scroll->ensureWidgetVisible(add, 0, 80);
        QTRY_COMPARE(add->visibleRegion().boundingRect(), add->rect());
        QCOMPARE(lookFaults(add, Look::Outlined, t.theme), QString());

        // The server page's import sheet: its parse and import actions filled, the others
        // outlined, the flat one a bare label.
        ServerPageServices services;
        services.appState = &t.state;
        auto *sheet = new ServerTextImportSheet(services, &t.host);
        t.show(sheet);
        const QList<std::tuple<QPushButton *, Look>> sheetButtons{{sheet->parseButton(), Look::Filled},
                                                                  {sheet->appendButton(), Look::Outlined},
                                                                  {sheet->clearButton(), Look::Outlined},
                                                                  {sheet->importButton(), Look::Filled},
                                                                  {sheet->pasteButton(), Look::Text}};
        for (const auto &[button, kind] : sheetButtons)
            QVERIFY2(lookFaults(button, kind, t.theme).isEmpty(),
                     qPrintable(button->text() + u": " + lookFaults(button, kind, t.theme)));
        sheet->reject();

        // A dialog once its countdown has run, themed as the root view themes every dialog.
        UnlimitedCacheConfirmDialog dialog(&t.host);
        applyKitPopupTheme(&dialog, &t.host);
        t.show(&dialog);
        for (int i = 0; i < UnlimitedCacheConfirmDialog::countdownSeconds; ++i)
            dialog.tick();
        QVERIFY(dialog.confirmButton()->isEnabled());
        QCOMPARE(lookFaults(dialog.confirmButton(), Look::Filled, t.theme), QString());
        auto *cancel = dialog.findChild<QPushButton *>();
        for (QPushButton *b : dialog.findChildren<QPushButton *>())
            if (b != dialog.confirmButton())
                cancel = b;
        QCOMPARE(lookFaults(cancel, Look::Outlined, t.theme), QString());
        dialog.reject();
    }

    // The import sheet's multi-line field and its group cards are the kit's rounded boxes: the
    // field outlined (readably where the template gives no field outline of its own), a card
    // rounded by the template's card radius, not square system frames.
    void importSheetFieldAndCards_data() { addEveryLookRows(); }
    void importSheetFieldAndCards()
    {
        QFETCH(UiTemplate, look);
        QFETCH(bool, dark);
        Themed t(themeOf(look, dark));
        ServerPageServices services;
        services.appState = &t.state;
        auto *sheet = new ServerTextImportSheet(services, &t.host);
        sheet->input()->setPlainText(u"用户密码：p1\nhttps://one.example\n\n用户密码：p2\nhttps://two.example"_qs);
        t.show(sheet);
        QTest::mouseClick(sheet->parseButton(), Qt::LeftButton);
        QTRY_COMPARE(sheet->findChildren<ImportGroupCard *>().size(), 2);
        QApplication::processEvents();

        auto *box = qobject_cast<KitTextArea *>(sheet->input()->parentWidget());
        QVERIFY(box);
        const KitFieldLook field = box->look();
        QCOMPARE(field.radius, t.theme.styleOrDefault().cardRadius);
        QVERIFY(field.outline);
        // Drawn alone, the field leaves its rounded corner bare and shows its outline at the edge.
        const QImage shot = drawnAlone(box);
        QVERIFY(qAlpha(shot.pixel(0, 0)) < 128);
        QVERIFY(qAlpha(shot.pixel(box->width() / 2, box->height() / 2)) > 128);
        if (!t.theme.inputEnabledBorder) {
            // The outline the field brings where the template gives none reads on the sheet.
            const qreal dpr = sheet->devicePixelRatioF();
            const QRgb behind = sheet->grab().toImage().pixel((box->mapTo(sheet, QPoint(box->width() / 2, -3)) * dpr));
            QVERIFY2(contrastRatio(field.outline->color.rgb(), behind) >= 3,
                     qPrintable(field.outline->color.name() + u" on "_qs + QColor(behind).name()));
            const QColor edge = shot.pixelColor(box->width() / 2, 0);
            QVERIFY2(std::abs(edge.red() - field.outline->color.red()) < 40
                         && std::abs(edge.green() - field.outline->color.green()) < 40,
                     qPrintable(edge.name() + u" vs "_qs + field.outline->color.name()));
        }

        // Each group card is the template's card, rounded by its card radius: drawn alone, its
        // corner stays bare while the middle of its top edge is the card's.
        QVERIFY(t.theme.cardShape.radius >= 8);
        for (ImportGroupCard *card : sheet->findChildren<ImportGroupCard *>()) {
            QCOMPARE(card->frameShape(), QFrame::NoFrame);
            const QImage c = drawnAlone(card);
            QVERIFY(qAlpha(c.pixel(0, 0)) < 128);
            QVERIFY(qAlpha(c.pixel(card->width() / 2, 3)) > 128);
        }
        sheet->reject();
    }
};

QTEST_MAIN(TestButtonLook)
#include "tst_button_look.moc"
