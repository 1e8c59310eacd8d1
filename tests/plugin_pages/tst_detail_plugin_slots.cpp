// A real script plugin in the slots of a demo detail page: what it draws, what its controls do,
// and the slots emptied when it is switched off.
#include "app/pages/detail/show_detail_controller.h"
#include "app/pages/detail/show_detail_page.h"
#include "app/pages/plugins/plugin_handler_session.h"
#include "app/pages/plugins/plugin_slot_area.h"
#include "app/pages/plugins/plugin_slot_host.h"
#include "core/secret_store.h"
#include "contrast.h"
#include "demo_media_server.h"
#include "manual_clock.h"
#include "plugin_page_fixture.h"
#include "state/active_server_info.h"
#include "state/app_state.h"
#include "ui/components/action_chip.h"
#include "ui/theme_scope.h"

#include <QAbstractButton>
#include <QFile>
#include <QJsonArray>
#include <QLabel>
#include <QTest>

using namespace tavimo;
using namespace tavimo::test;

namespace {

QByteArray fixtureScript()
{
    QFile file(QStringLiteral(PLUGIN_PAGE_FIXTURES "/detail_slots.js"));
    if (!file.open(QIODevice::ReadOnly))
        qFatal("fixture detail_slots.js is missing");
    return file.readAll();
}

QJsonObject slot(const QString &id, const QString &slotId, const QString &render, const QString &onEvent)
{
    return {{"id", id}, {"title", id}, {"slotId", slotId}, {"render", render}, {"onEvent", onEvent}};
}

QStringList shownTexts(QWidget *root)
{
    QStringList out;
    for (QWidget *w : root->findChildren<QWidget *>()) {
        if (!w->isVisible())
            continue;
        if (auto *label = qobject_cast<QLabel *>(w))
            out.append(label->text());
        else if (auto *button = qobject_cast<QAbstractButton *>(w))
            out.append(button->text());
    }
    return out;
}

QAbstractButton *shownButton(QWidget *root, const QString &text)
{
    for (QAbstractButton *b : root->findChildren<QAbstractButton *>())
        if (b->isVisible() && b->text() == text)
            return b;
    return nullptr;
}

// Every host of the area is on screen with its latest render (a rebuilt page shows its new body
// a turn of the event loop later).
bool settled(PluginSlotArea *area, int hosts)
{
    if (!area->isVisible())
        return false;
    const QList<PluginSlotHost *> shown = area->hosts();
    if (shown.size() != hosts)
        return false;
    for (PluginSlotHost *host : shown)
        if (host->session()->loading() || host->session()->busy())
            return false;
    return true;
}

} // namespace

class TestDetailPluginSlots : public QObject
{
    Q_OBJECT
private slots:
    void slotsOfAMovieDetailPage();
};

void TestDetailPluginSlots::slotsOfAMovieDetailPage()
{
    DemoMediaServer demo({.makeClips = false});
    PluginPageFixture plugins;
    PluginManagerV1::setInstance(&plugins.manager);
    const auto unset = qScopeGuard([] { PluginManagerV1::setInstance(nullptr); });
    const QString manifestUrl = plugins.source.publish("com.detail", "1.0.0", {{"main.js", fixtureScript()}},
                                                       [](QJsonObject &m) {
        m["contributions"] = QJsonObject{{"slots", QJsonArray{
            slot("hero", "detail.hero.actions", "renderHero", "onHeroEvent"),
            slot("votes", "detail.sections.bottom", "renderSection", "onSectionEvent")}}};
    });
    await(plugins.manager.installFromManifestUrl(manifestUrl));

    InMemorySecretStore secrets;
    AppState state{plugins.store, secrets};
    await(state.loadFromStorage());
    state.setActiveServerInfo(ActiveServerInfo{demo.serverId(), MediaServerType::Emby, demo.serverName(),
                                               demo.baseUrl().toString(), demo.issueToken(), demo.userId()});
    ManualClock clock;
    DetailPageServices services;
    services.clock = &clock;
    SnackRecorder snacks;
    // Under a template whose chips have a fill, a radius and an outline of their own.
    QWidget window;
    const AppTheme theme = AppTheme::dark(false, std::nullopt, UiTemplate::MangaStoryboard);
    new ThemeScope(&window, theme);
    window.setPalette(theme.palette());
    ShowDetailPage page({u"101"_qs, u"T"_qs, std::nullopt, false}, state, nullptr, services, &window);
    window.resize(1200, 1400);
    page.resize(1200, 1400);
    window.show();
    QTRY_VERIFY_WITH_TIMEOUT(!page.controller().state().loading, 20000);

    const DemoItem *movie = demo.library().item(u"101"_qs);
    QVERIFY(movie);
    const QString subtitle = movie->name + u" · " + movie->premiereDate.left(4);
    // The page's newest body: a rebuilt page drops its old one later.
    const auto area = [&](const QString &slotId) {
        const QList<PluginSlotArea *> all = page.findChildren<PluginSlotArea *>(slotId);
        return all.isEmpty() ? nullptr : all.last();
    };
    QVERIFY(area("detail.hero.actions") && area("detail.sections.bottom"));
    QTRY_VERIFY_WITH_TIMEOUT(settled(area("detail.hero.actions"), 1) && settled(area("detail.sections.bottom"), 1),
                             20000);
    QCOMPARE(area("detail.hero.actions")->hosts().first()->objectName(),
             QString("pluginSlotHost:com.detail@1.0.0@hero"));

    // What the script drew, with the page's item in it; the hero's chip drawn as an action chip:
    // the chip fill inside its outline, the label in the chip's label colour.
    auto *chip = qobject_cast<ActionChip *>(shownButton(area("detail.hero.actions"), "想看"));
    QVERIFY(chip);
    const AppTheme &shown = ThemeScope::of(chip);
    const ActionChip::Look look = chip->look();
    QCOMPARE(look.fill, shown.chipBackground);
    QCOMPARE(look.radius, shown.chipShape.radius);
    QCOMPARE(look.outline, shown.chipShape.side.value_or(BorderSide{shown.scheme.outlineVariant, 1.0}));
    QCOMPARE(look.font.weight(), QFont::DemiBold);
    const QImage drawn = chip->grab().toImage();
    const int middle = drawn.height() / 2;
    const QColor inside = drawn.pixelColor(int(look.outline.width + look.padding.left() / 2), middle);
    const QColor edge = drawn.pixelColor(0, middle);
    QVERIFY2(inside.alpha() > 0 && edge != inside, qPrintable(edge.name(QColor::HexArgb) + u" / " + inside.name(QColor::HexArgb)));
    QVERIFY(inkContrast(drawn, drawn.rect().adjusted(8, 4, -8, -4)) >= 4.5);
    // On the hero's line of actions, centred on it like the page's own buttons beside it.
    QAbstractButton *more = shownButton(&page, "更多");
    QVERIFY(more);
    const int chipMiddle = chip->mapTo(&page, QPointF(chip->rect().center()).toPoint()).y();
    const int moreMiddle = more->mapTo(&page, QPointF(more->rect().center()).toPoint()).y();
    QVERIFY2(std::abs(chipMiddle - moreMiddle) <= 1,
             qPrintable(QString::number(chipMiddle) + u" / " + QString::number(moreMiddle)));
    const QStringList bottom = shownTexts(area("detail.sections.bottom"));
    for (const QString &text : {u"观众评分"_qs, subtitle, u"0 票"_qs, u"投一票"_qs})
        QVERIFY2(bottom.contains(text), qPrintable(text + u" is not in " + bottom.join(u", ")));

    // Its controls reach the script: an action it returns runs, a new state is drawn.
    shownButton(area("detail.hero.actions"), "想看")->click();
    QTRY_COMPARE_WITH_TIMEOUT(snacks.texts, QStringList{u"已加入想看：" + movie->name}, 20000);
    shownButton(area("detail.sections.bottom"), "投一票")->click();
    QTRY_VERIFY_WITH_TIMEOUT(shownTexts(area("detail.sections.bottom")).contains("1 票"), 20000);

    // A rebuilt page carries its slots over: the same hosts render again with their state kept.
    PluginSlotHost *votes = area("detail.sections.bottom")->hosts().first();
    emit page.controller().changed();
    QTRY_VERIFY_WITH_TIMEOUT(settled(area("detail.sections.bottom"), 1), 20000);
    QCOMPARE(area("detail.sections.bottom")->hosts().first(), votes);
    QVERIFY(area("detail.sections.bottom")->isVisible());
    QVERIFY(shownTexts(area("detail.sections.bottom")).contains("1 票"));
    QVERIFY(shownButton(area("detail.hero.actions"), "想看"));

    // Switched off, both slots are emptied and take no space; switched on, they fill again.
    plugins.manager.setEnabled("com.detail", false);
    for (const QString &slotId : {u"detail.hero.actions"_qs, u"detail.sections.bottom"_qs}) {
        QTRY_VERIFY_WITH_TIMEOUT(area(slotId)->hosts().isEmpty(), 20000);
        QVERIFY(shownTexts(area(slotId)).isEmpty());
        QVERIFY(!area(slotId)->isVisible());
    }
    plugins.manager.setEnabled("com.detail", true);
    QTRY_VERIFY_WITH_TIMEOUT(settled(area("detail.sections.bottom"), 1), 20000);
    QVERIFY(shownTexts(area("detail.sections.bottom")).contains("0 票"));
}

QTEST_MAIN(TestDetailPluginSlots)
#include "tst_detail_plugin_slots.moc"
