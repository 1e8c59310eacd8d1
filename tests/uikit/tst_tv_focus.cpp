#include "app/tv/tv_focus_decoration.h"
#include "app/tv/tv_focus_frame.h"
#include "app/tv/tv_focusable.h"
#include "ui/theme_scope.h"
#include "ui/ui_scale_scope.h"

#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

using namespace tavimo;

class TestTvFocus : public QObject
{
    Q_OBJECT
private slots:
    void focusedScale_data()
    {
        QTest::addColumn<double>("scale");
        QTest::addColumn<double>("expected");
        QTest::newRow("1.0") << 1.0 << 1.04;
        QTest::newRow("1.5") << 1.5 << 1.05;
        QTest::newRow("0.5") << 0.5 << 1.03;
    }
    void focusedScale()
    {
        QFETCH(double, scale);
        QFETCH(double, expected);
        QVERIFY(std::abs(TvFocusable::focusedScaleFor(scale) - expected) < 1e-9);
    }

    void focusActivatesGlowsAndGrows()
    {
        QWidget window;
        auto *theme = new ThemeScope(&window, AppTheme::dark(false, std::nullopt, UiTemplate::NeonHud));
        new UiScaleScope(&window, 1.5);
        auto *layout = new QVBoxLayout(&window);
        int presses = 0;
        auto *first = new TvFocusable(new QLabel(u"first"_qs), {.onPressed = [&] { ++presses; }, .autofocus = true});
        auto *disabled = new TvFocusable(new QLabel(u"off"_qs), {.onPressed = [&] { ++presses; }, .enabled = false});
        auto *last = new TvFocusable(new QLabel(u"last"_qs), {.onPressed = [&] { ++presses; }});
        layout->addWidget(first);
        layout->addWidget(disabled);
        layout->addWidget(last);
        window.show();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QTRY_VERIFY(first->hasFocus());
        QVERIFY(first->focused());
        QCOMPARE(first->targetScale(), 1.05);
        QTRY_COMPARE(first->currentScale(), 1.05);
        QCOMPARE(first->currentBackground(), TvFocusDecoration::defaultFocusedBackground(theme->theme()));

        // Without given colours a dark theme uses the container colour at 40 %.
        const QColor unfocused = last->currentBackground();
        QCOMPARE(unfocused.rgb(), theme->theme().scheme.surfaceContainerHigh.rgb());
        QVERIFY(std::abs(unfocused.alphaF() - 0.4) < 1e-3);

        for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space, Qt::Key_Select})
            QTest::keyClick(first, key);
        QTest::keyClick(first, Qt::Key_Return, Qt::ControlModifier); // not without modifiers
        QCOMPARE(presses, 4);

        // Traversal skips the disabled tile, and select on it does nothing.
        QTest::keyClick(&window, Qt::Key_Tab);
        QVERIFY(last->hasFocus());
        QVERIFY(!first->focused());
        QTest::keyClick(disabled, Qt::Key_Return);
        QCOMPARE(presses, 4);
        QCOMPARE(disabled->focusPolicy(), Qt::NoFocus);
    }

    void focusedItemScrollsToTheMiddle()
    {
        QScrollArea area;
        new ThemeScope(&area, AppTheme::light(false, std::nullopt, UiTemplate::CandyGlass));
        auto *content = new QWidget;
        auto *layout = new QVBoxLayout(content);
        QList<TvFocusable *> tiles;
        for (int i = 0; i < 20; ++i) {
            auto *label = new QLabel(QString::number(i));
            label->setFixedHeight(60);
            tiles.append(new TvFocusable(label, {}));
            layout->addWidget(tiles.last());
        }
        area.setWidget(content);
        area.setWidgetResizable(true);
        area.resize(300, 400);
        area.show();
        QVERIFY(QTest::qWaitForWindowActive(&area));
        TvFocusable *target = tiles[12];
        target->setFocus();
        QTRY_VERIFY(area.verticalScrollBar()->value() > 0);
        QTest::qWait(TvFocusDecoration::animationMs + 80);
        const int centre = target->mapTo(area.viewport(), QPoint(0, target->height() / 2)).y();
        QVERIFY2(std::abs(centre - area.viewport()->height() / 2) <= 2, qPrintable(QString::number(centre)));
    }

    void frameFollowsFocusInside()
    {
        QWidget window;
        new ThemeScope(&window, AppTheme::light(false, std::nullopt, UiTemplate::ProTool));
        auto *layout = new QVBoxLayout(&window);
        auto *inner = new QWidget;
        auto *innerLayout = new QVBoxLayout(inner);
        auto *a = new QPushButton(u"a"_qs);
        auto *b = new QPushButton(u"b"_qs);
        innerLayout->addWidget(a);
        innerLayout->addWidget(b);
        auto *frame = new TvFocusFrame(inner, {.focusedBackgroundColor = Qt::blue, .focusedBorderColor = Qt::cyan});
        auto *outside = new QPushButton(u"outside"_qs);
        layout->addWidget(frame);
        layout->addWidget(outside);
        window.show();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QCOMPARE(frame->focusPolicy(), Qt::NoFocus);
        a->setFocus();
        QTRY_VERIFY(frame->focused());
        QCOMPARE(frame->targetScale(), 1.03);
        b->setFocus();
        QVERIFY(frame->focused());
        outside->setFocus();
        QTRY_VERIFY(!frame->focused());
        QCOMPARE(frame->targetScale(), 1.0);
    }
};

QTEST_MAIN(TestTvFocus)
#include "tst_tv_focus.moc"
