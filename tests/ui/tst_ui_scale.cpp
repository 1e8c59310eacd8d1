/*
 * Follows values that scopes put on a widget tree (UI scale, app configuration, theme) down to the
 * widgets that read them. Each widget test builds a fresh tree, places a scope on the root or the
 * middle widget and reads from the view at the bottom. Such a read also makes the view a
 * dependant, so the rebuild tests read first, then set a new value and compare the view's rebuild
 * count. The scale arithmetic is checked apart from widgets, through data tables.
 */
#include "ui/app_config_scope.h"
#include "ui/theme_scope.h"
#include "ui/ui_scale_scope.h"

#include <QTest>
#include <QWidget>

#include <cmath>
#include <limits>
#include <stdexcept>

using namespace tavimo;

namespace {

// A view that counts how often a scope told it to rebuild.
class DependantView : public QWidget
{
public:
    using QWidget::QWidget;
    int rebuilds = 0;

protected:
    // The tests read the count right after a setter, with no event loop in between, so the event
    // has to be delivered synchronously. Other events go on to QWidget, which still needs them.
    bool event(QEvent *e) override
    {
        if (e->type() == InheritedScope::changeEventType()) {
            ++rebuilds;
            return true;
        }
        return QWidget::event(e);
    }
};

// root (scopes) > middle > view
struct Tree
{
    // Declared first because the initialisers of the two pointers use it. It owns both children
    // through Qt's parent link, so nothing here deletes them.
    QWidget root;
    QWidget *middle = new QWidget(&root);
    DependantView *view = new DependantView(middle);
};

} // namespace

class TestUiScale : public QObject
{
    Q_OBJECT
private slots:
    // Each step includes its lower bound: 419.9 still gives 0.92, 420 gives 0.95. Widths that mean
    // nothing yet, such as zero, negative or NaN, give the neutral 1.0.
    void autoScaleByWidth_data()
    {
        QTest::addColumn<double>("width");
        QTest::addColumn<double>("scale");
        QTest::newRow("not laid out") << 0.0 << 1.0;
        QTest::newRow("negative") << -5.0 << 1.0;
        QTest::newRow("300") << 300.0 << 0.92;
        QTest::newRow("419.9") << 419.9 << 0.92;
        QTest::newRow("420") << 420.0 << 0.95;
        QTest::newRow("519.9") << 519.9 << 0.95;
        QTest::newRow("520") << 520.0 << 0.98;
        QTest::newRow("599.9") << 599.9 << 0.98;
        QTest::newRow("600") << 600.0 << 1.0;
        QTest::newRow("1920") << 1920.0 << 1.0;
        QTest::newRow("not a number") << std::numeric_limits<double>::quiet_NaN() << 1.0;
    }
    void autoScaleByWidth()
    {
        QFETCH(double, width);
        QFETCH(double, scale);
        QCOMPARE(UiScaleScope::autoScaleForWidth(width), scale);
    }

    // The product is held between 0.25 and 2: 0.92 * 0.25 = 0.23 comes out as 0.25, and 1.0 * 2.5
    // as 2.0.
    void rootScale_data()
    {
        QTest::addColumn<double>("autoScale");
        QTest::addColumn<double>("factor");
        QTest::addColumn<double>("scale");
        QTest::newRow("doubled") << 1.0 << 2.0 << 2.0;
        QTest::newRow("clamped up to 0.25") << 0.92 << 0.25 << 0.25;
        QTest::newRow("narrow window") << 0.92 << 1.0 << 0.92;
        QTest::newRow("clamped down to 2") << 1.0 << 2.5 << 2.0;
    }
    void rootScale()
    {
        QFETCH(double, autoScale);
        QFETCH(double, factor);
        QFETCH(double, scale);
        QCOMPARE(UiScaleScope::rootScale(autoScale, factor), scale);
    }

    void uiScaleWithoutScopeFollowsWindowWidth()
    {
        Tree tree;
        tree.root.resize(500, 300);
        QCOMPARE(uiScale(tree.view), 0.95);
        QCOMPARE(UiScaleScope::maybeOf(tree.view), nullptr);
        tree.root.resize(800, 300);
        QCOMPARE(uiScale(tree.view), 1.0);
    }

    void uiScaleReadsNearestScope()
    {
        Tree tree;
        tree.root.resize(500, 300);
        new UiScaleScope(&tree.root, 1.5);
        auto *inner = new UiScaleScope(tree.middle, 0.5);
        QCOMPARE(uiScale(tree.view), 0.5);
        QCOMPARE(uiScale(&tree.root), 1.5);
        // With the inner scope gone the same view must find the root's 1.5 again, so no earlier
        // answer may stick to it.
        delete inner;
        QCOMPARE(uiScale(tree.view), 1.5);
        // A scope of another kind on the way up is passed over.
        new ThemeScope(tree.middle, AppTheme::dark(false, std::nullopt, UiTemplate::NeonHud));
        QCOMPARE(uiScale(tree.view), 1.5);
        // A host that goes takes its scope out of every later lookup, whoever takes its address.
        for (int round = 0; round < 50; ++round) {
            auto *host = new QWidget(&tree.root);
            new UiScaleScope(host, 0.75);
            QCOMPARE(uiScale(new QWidget(host)), 0.75);
            delete host;
            QCOMPARE(uiScale(new QWidget(&tree.root)), 1.5);
        }
    }

    void scaleChangeRebuildsDependants()
    {
        Tree tree;
        auto *scope = new UiScaleScope(&tree.root, 1.0);
        QCOMPARE(uiScale(tree.view), 1.0);
        uiScale(tree.view); // reading twice registers once

        scope->setScale(1.0);
        QCOMPARE(tree.view->rebuilds, 0);
        scope->setScale(1.25);
        QCOMPARE(tree.view->rebuilds, 1);
        // NaN differs even from itself, so setting it a second time counts as a change again and
        // the total goes from 2 to 3.
        scope->setScale(std::numeric_limits<double>::quiet_NaN());
        QCOMPARE(tree.view->rebuilds, 2);
        scope->setScale(std::numeric_limits<double>::quiet_NaN());
        QCOMPARE(tree.view->rebuilds, 3);

        // A dependant that is gone is simply skipped.
        delete tree.view;
        // There is no count left to compare; the step passes if the setter does not touch the
        // deleted view.
        scope->setScale(0.5);
    }

    // Views come and go by the thousand (a grid hands its tiles on as it scrolls): each live
    // view is told once per change however often it read the scope, and a gone one never is,
    // even when a new view takes its address.
    void dependantsComeAndGo()
    {
        Tree tree;
        auto *scope = new UiScaleScope(&tree.root, 1.0);
        QList<DependantView *> live;
        for (int round = 0; round < 4; ++round) {
            for (int i = 0; i < 1000; ++i) {
                auto *v = new DependantView(tree.middle);
                uiScale(v);
                uiScale(v);
                live.append(v);
            }
            // Every other one goes; the freed addresses are likely to be taken by the next round.
            for (int i = int(live.size()) - 1; i >= 0; i -= 2)
                delete live.takeAt(i);
        }
        // Removal runs over the whole list, so views from earlier rounds go too. The list shrinks
        // from 1000 to 500, 1500 to 750, 1750 to 875 and 1875 to 937.
        scope->setScale(2.0);
        for (DependantView *v : std::as_const(live))
            QCOMPARE(v->rebuilds, 1);
        QCOMPARE(tree.view->rebuilds, 0); // never read the scope
    }

    void configScopeRebuildsOnlyOnInequality()
    {
        Tree tree;
        const AppConfig base = AppConfig::fromValues(u"tavimo", u"", u"");
        auto *scope = new AppConfigScope(&tree.root, base);
        // This read also registers the view; without it the counts below would stay at 0.
        QCOMPARE(AppConfigScope::of(tree.view).product(), AppProduct::Tavimo);

        scope->setConfig(AppConfig::fromValues(u"tavimo", u"", u""));
        QCOMPARE(tree.view->rebuilds, 0);
        scope->setConfig(AppConfig::fromValues(u"brolt", u"", u""));
        QCOMPARE(tree.view->rebuilds, 1);
        QCOMPARE(AppConfigScope::of(tree.view).product(), AppProduct::Brolt);

        // Only the feature flags differ here, and below only the repository name, so equality has
        // to cover both.
        AppFeatureFlags fewer = AppFeatureFlags::all();
        fewer.enabledServerTypes.remove(MediaServerType::Plex);
        scope->setConfig(AppConfig(AppProduct::Brolt, scope->config().repoOwner(), scope->config().repoName(), fewer));
        QCOMPARE(tree.view->rebuilds, 2);
        scope->setConfig(AppConfig(AppProduct::Brolt, scope->config().repoOwner(), u"Other"_qs, fewer));
        QCOMPARE(tree.view->rebuilds, 3);
    }

    // Unlike the scale and the theme, which have a fallback, a missing configuration is an error.
    void configScopeIsRequired()
    {
        Tree tree;
        QVERIFY_THROWS_EXCEPTION(std::logic_error, AppConfigScope::of(tree.view));
    }

    void themeScope()
    {
        Tree tree;
        const AppTheme plain = ThemeScope::of(tree.view);
        QVERIFY(!plain.style.has_value());

        auto *scope = new ThemeScope(&tree.root, AppTheme::light(false, std::nullopt, UiTemplate::NeonHud));
        QCOMPARE(ThemeScope::of(tree.view).style->templ, UiTemplate::NeonHud);
        scope->setTheme(AppTheme::light(false, std::nullopt, UiTemplate::NeonHud));
        QCOMPARE(tree.view->rebuilds, 0);
        scope->setTheme(AppTheme::dark(false, std::nullopt, UiTemplate::NeonHud));
        QCOMPARE(tree.view->rebuilds, 1);
    }
};

// The Q_OBJECT class lives in a source file, so its moc output must be included after it.
QTEST_MAIN(TestUiScale)
#include "tst_ui_scale.moc"
