/*
 * Checks the horizontal rails of the detail page from the inside out. The pure rules come first,
 * such as how far a wheel step or button press moves and which text, badge or picture a card gets.
 * Then a small host window drives a real rail, where buttons and wheel events start an offset
 * animation that the tests jump to its end. The last tests build whole pages over a loaded model
 * from the demo server and check the sections, their clicks, and that a rebuild keeps a rail's
 * place.
 */
#include "detail_fixture.h"

#include "app/desktop_ui/pages/detail/desktop_detail_page.h"
#include "app/desktop_ui/pages/detail/detail_external_link.h"
#include "app/desktop_ui/pages/detail/detail_hero_panel.h"
#include "app/desktop_ui/pages/detail/detail_external_links_section.h"
#include "app/desktop_ui/pages/detail/detail_rail.h"
#include "app/desktop_ui/pages/detail/detail_rail_cards.h"
#include "app/desktop_ui/pages/detail/detail_rail_sections.h"
#include "app/desktop_ui/pages/detail/detail_section_rules.h"
#include "app/desktop_ui/pages/person/desktop_person_page.h"
#include "app/desktop_ui/view_models/desktop_person_view_model.h"
#include "server_adapters/server_adapter.h"
#include "state/app_state.h"
#include "ui/navigator.h"
#include "ui/theme_scope.h"

#include <QAbstractButton>
#include <QCursor>
#include <QImage>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>
#include <QVariantAnimation>
#include <QWheelEvent>

using namespace tavimo;
using namespace tavimo::test;
using namespace tavimo::detail_sections;

namespace {

// Slide buttons (36) and their gaps (8) on both sides of the list.
constexpr int buttonsWidth = 2 * (36 + 8);

// A rail of `count` episode-sized cards whose list viewport is `viewport` wide.
struct RailHost
{
    QWidget window;
    DetailRail *rail;

    // The default minimum step of 432 is two episode pitches of 216, a 200 px card and its 16 px
    // gap each.
    RailHost(int count, int viewport, int minimumStep = 432)
    {
        rail = new DetailRail({rail_motion::episodeCardGap, 140, minimumStep}, DesktopUiLanguage::enUs, &window);
        // The rail gets a count, a fixed card width and a builder instead of finished cards. It
        // calls the builder for the cards it wants, and each card has to be made as a child of the
        // strip it is handed.
        rail->setCards(count, rail_motion::episodeCardWidth, [](int, QWidget *strip) {
            auto *card = new QWidget(strip);
            card->setFixedSize(rail_motion::episodeCardWidth, 140);
            return card;
        });
        // The rail's width includes both buttons: a viewport of 400 needs 400 + 88 = 488.
        rail->setFixedWidth(viewport + buttonsWidth);
        window.resize(viewport + buttonsWidth, 200);
        window.show();
        // Offsets, steps and extents in the tests are worked out from this exact viewport width,
        // so nothing may run before the layout has reached it.
        QTRY_COMPARE(rail->list()->viewport()->width(), viewport);
    }

    // Lets the running offset animation reach its end.
    void settle()
    {
        // The rail hands out its animation as const. The cast lets a test skip to the last frame,
        // which sets the final offset, instead of waiting in real time.
        auto *animation = const_cast<QVariantAnimation *>(rail->animation());
        if (animation->state() == QAbstractAnimation::Running)
            animation->setCurrentTime(animation->duration());
    }
    // Goes straight to the scroll bar, so the list jumps without any animation.
    void setOffset(int offset) { rail->list()->horizontalScrollBar()->setValue(offset); }
    int offset() const { return rail->list()->horizontalScrollBar()->value(); }
    int maximum() const { return rail->list()->horizontalScrollBar()->maximum(); }
};

// Fields left out stay unset, which matters below: several rules treat a missing number
// differently from a given one.
MediaItem item(const QString &id, const QString &type, std::optional<qint64> index = {},
               std::optional<qint64> parentIndex = {}, const QString &name = {})
{
    MediaItem i;
    i.id = id;
    i.type = type;
    i.indexNumber = index;
    i.parentIndexNumber = parentIndex;
    i.name = name;
    return i;
}

} // namespace

// The detail rails: wheel and slide motion, the button rules, episode centring, the texts of
// the season, episode, cast and similar cards, the external links, and how the detail page
// shows them against the demo server.
class TestDetailRails : public QObject
{
    Q_OBJECT
private slots:
    // The axis with the larger delta moves the list, and the target is held within the extent. The
    // duration is the distance really travelled at 1.5 px per ms, between 1 and 220 ms: 100 px
    // take 67 ms, 600 px would take 400 and are cut to 220.
    void wheelMotion_data()
    {
        QTest::addColumn<double>("offset");
        QTest::addColumn<double>("maximum");
        QTest::addColumn<QPointF>("delta");
        QTest::addColumn<double>("target"); // -1: no move
        QTest::addColumn<int>("duration");
        QTest::newRow("step of 100") << 0.0 << 100.0 << QPointF(0, 100) << 100.0 << 67;
        QTest::newRow("long step capped") << 0.0 << 5000.0 << QPointF(0, 600) << 600.0 << 220;
        // Only 50 of the 300 px are left, and the time follows those 50: 50 / 1.5 = 33 ms.
        QTest::newRow("stops at the end") << 950.0 << 1000.0 << QPointF(0, 300) << 1000.0 << 33;
        QTest::newRow("at the end") << 1000.0 << 1000.0 << QPointF(0, 100) << -1.0 << 0;
        // This row and the next enclose the half pixel that counts as being at the end. With 0.6
        // px left there is still a move, with 0.4 px there is none.
        QTest::newRow("0.6 to go") << 999.4 << 1000.0 << QPointF(0, 100) << 1000.0 << 1;
        QTest::newRow("0.4 to go") << 999.6 << 1000.0 << QPointF(0, 100) << -1.0 << 0;
        QTest::newRow("trackpad back") << 500.0 << 1000.0 << QPointF(-40, 10) << 460.0 << 27;
        // On a tie the horizontal delta is taken, so -30 leads from 500 to 470 and not to 530.
        QTest::newRow("equal takes horizontal") << 500.0 << 1000.0 << QPointF(-30, 30) << 470.0 << 20;
        QTest::newRow("vertical wins") << 500.0 << 1000.0 << QPointF(10, -90) << 410.0 << 60;
        QTest::newRow("no delta") << 500.0 << 1000.0 << QPointF(0, 0) << -1.0 << 0;
        QTest::newRow("back past the start") << 20.0 << 1000.0 << QPointF(0, -100) << 0.0 << 13;
    }
    void wheelMotion()
    {
        QFETCH(double, offset);
        QFETCH(double, maximum);
        QFETCH(QPointF, delta);
        QFETCH(double, target);
        QFETCH(int, duration);
        const auto move = rail_motion::wheelMove({offset, 0, maximum, 800}, delta);
        // A negative target in the table stands for an empty result, which tells the caller to
        // leave the event to others.
        QCOMPARE(move.has_value(), target >= 0);
        if (move) {
            QCOMPARE(move->target, target);
            QCOMPARE(move->durationMs, duration);
        }
    }

    // A step is 85 % of the viewport but never less than the rail's minimum. 1000 gives 850; 400
    // gives 340, which is below 432 for episodes but above 312 for similar items.
    void slideStep_data()
    {
        QTest::addColumn<double>("viewport");
        QTest::addColumn<double>("minimum");
        QTest::addColumn<double>("step");
        QTest::newRow("episodes narrow") << 400.0 << 432.0 << 432.0;
        QTest::newRow("episodes wide") << 1000.0 << 432.0 << 850.0;
        QTest::newRow("cast narrow") << 300.0 << 280.0 << 280.0;
        QTest::newRow("similar narrow") << 300.0 << 312.0 << 312.0;
        QTest::newRow("similar wide") << 400.0 << 312.0 << 340.0;
    }
    void slideStep()
    {
        QFETCH(double, viewport);
        QFETCH(double, minimum);
        QFETCH(double, step);
        QCOMPARE(rail_motion::slideStep(viewport, minimum), step);
    }

    // Presses both buttons from the start, the middle and the end of the list. Each press is
    // checked first by the animation's goal and then, once settled, by the offset.
    void slideButtonsOnARail()
    {
        RailHost h(20, 400); // 20 x 216 - 16 = 4304 wide
        // The buttons' state depends on the scroll range, which is known only after the layout.
        QTRY_VERIFY(h.rail->canScrollForward());
        QToolButton *left = h.rail->leftButton(), *right = h.rail->rightButton();
        QCOMPARE(left->toolTip(), u"Slide left"_qs);
        QCOMPARE(right->toolTip(), u"Slide right"_qs);
        // At the start the left-pointing button is the live one: it moves the list forward.
        QVERIFY(left->isEnabled());
        QVERIFY(!right->isEnabled());
        left->click();
        // 85 % of 400 is 340, so the minimum step of 432 applies.
        QCOMPARE(h.rail->animation()->endValue().toDouble(), 432.0);
        QCOMPARE(h.rail->animation()->duration(), rail_motion::slideDurationMs);
        h.settle();
        QCOMPARE(h.offset(), 432);
        QVERIFY(left->isEnabled() && right->isEnabled());
        right->click();
        h.settle();
        QCOMPARE(h.offset(), 0);

        // Near the end a press stops exactly there; within 0.5 of an end counts as the end.
        h.setOffset(h.maximum() - 100);
        // The list can move by 4304 - 400 = 3904. From 3804 a full step would lead to 4236, so it
        // is cut to 3904.
        left->click();
        h.settle();
        QCOMPARE(h.offset(), h.maximum());
        QVERIFY(!left->isEnabled());
        QVERIFY(right->isEnabled());
    }

    // With 1000 px the share of 850 exceeds the minimum step, so this rail moves further per press
    // than the narrow one above.
    void wideViewportSlidesByItsShare()
    {
        RailHost h(20, 1000);
        QTRY_VERIFY(h.rail->leftButton()->isEnabled());
        h.rail->leftButton()->click();
        QCOMPARE(h.rail->animation()->endValue().toDouble(), 850.0);
    }

    void railThatFitsHasBothButtonsOff()
    {
        // Two cards take 2 x 216 - 16 = 416 px and leave nothing to scroll in 800.
        RailHost h(2, 800);
        QTest::qWait(20);
        QVERIFY(!h.rail->leftButton()->isEnabled());
        QVERIFY(!h.rail->rightButton()->isEnabled());
    }

    void seasonsRailHasNoButtons()
    {
        // A minimum step of 0 is what turns the buttons off. Both pointers are then null, so code
        // that works on any rail has to test them.
        DetailRail rail({14, 212, 0}, DesktopUiLanguage::enUs);
        QVERIFY(!rail.leftButton());
        QVERIFY(!rail.rightButton());
    }

    void wheelOverTheRailScrollsSideways()
    {
        RailHost h(20, 400);
        QWidget *viewport = h.rail->list()->viewport();
        // Builds a wheel event from a pixel delta, as a trackpad gives it, and an angle delta in
        // eighths of a degree, as a mouse wheel gives it. sendEvent returns after the event is
        // handled, so the animation can be read on the next line.
        auto send = [&](QPoint pixel, QPoint angle) {
            QWheelEvent e(QPointF(10, 10), viewport->mapToGlobal(QPointF(10, 10)), pixel, angle, Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(viewport, &e);
        };
        // One notch down of a mouse wheel moves the list 100 forward, linearly, in 67 ms.
        send(QPoint(), QPoint(0, -120));
        QCOMPARE(h.rail->animation()->endValue().toDouble(), 100.0);
        QCOMPARE(h.rail->animation()->duration(), 67);
        // The wheel moves at constant speed, so that steps following each other do not slow down
        // in between.
        QCOMPARE(h.rail->animation()->easingCurve().type(), QEasingCurve::Linear);
        // A second step starts from the offset reached, replacing the running animation.
        h.settle();
        send(QPoint(40, 0), QPoint(40, 0)); // trackpad to the left: back by 40
        QCOMPARE(h.rail->animation()->endValue().toDouble(), 60.0);
        h.settle();
        QCOMPARE(h.offset(), 60);
    }

    // A single card of 200 px in a 600 px rail leaves nothing to scroll. The rail then has to
    // ignore the event, or the page would stand still whenever the pointer is over such a rail.
    void wheelOverARailThatCannotMoveScrollsThePage()
    {
        QScrollArea page;
        auto *content = new QWidget;
        // Far taller than the 400 px the page shows, so the page itself has room to scroll.
        content->setFixedSize(600, 3000);
        auto *rail = new DetailRail({16, 140, 432}, DesktopUiLanguage::enUs, content);
        rail->setCards(1, 200, [](int, QWidget *strip) {
            auto *card = new QWidget(strip);
            card->setFixedSize(200, 140);
            return card;
        });
        rail->setGeometry(0, 0, 600, 140);
        // The scroll area takes ownership of the content here, and the rail goes with it as its
        // child.
        page.setWidget(content);
        page.resize(600, 400);
        page.show();
        QWidget *viewport = rail->list()->viewport();
        QTRY_VERIFY(viewport->isVisible());
        QWheelEvent e(QPointF(10, 10), viewport->mapToGlobal(QPointF(10, 10)), QPoint(), QPoint(0, -120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        // Qt offers an ignored wheel event to the parent widgets in turn, which is how it gets
        // from the rail's viewport to the page.
        QApplication::sendEvent(viewport, &e);
        QVERIFY(page.verticalScrollBar()->value() > 0);
    }

    // The offset puts the card's middle on the viewport's middle: 10 x 216 + 100 - 400 = 1860. The
    // first card would need -300 and is held at 0. The last would need 3804, but the extent ends
    // at 4304 - 800 = 3504.
    void centringTheCurrentEpisode_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("viewport");
        QTest::addColumn<int>("expected"); // -1: the maximum extent
        QTest::newRow("episode 10 in 800") << 10 << 800 << 1860;
        QTest::newRow("first episode") << 0 << 800 << 0;
        QTest::newRow("last is clamped") << 19 << 800 << -1;
    }
    void centringTheCurrentEpisode()
    {
        QFETCH(int, index);
        QFETCH(int, viewport);
        QFETCH(int, expected);
        RailHost h(20, viewport);
        QList<MediaItem> episodes;
        // The ids count from 0 and the episode numbers from 1, so "e10" is the card at position 10
        // but episode 11. Position decides the offset.
        for (int i = 0; i < 20; ++i)
            episodes << item(u"e%1"_qs.arg(i), u"Episode"_qs, i + 1);
        // The offset is read right after the call, so with these arguments the list has to be
        // moved at once and not by an animation.
        detail_rail_sections::centreEpisode(h.rail, episodes, u"e%1"_qs.arg(index), -1, false);
        QCOMPARE(h.offset(), expected < 0 ? h.maximum() : expected);
        // An id that is not listed leaves the rail where it is.
        detail_rail_sections::centreEpisode(h.rail, episodes, u"missing"_qs, -1, false);
        QCOMPARE(h.offset(), expected < 0 ? h.maximum() : expected);
    }

    // Covers where each text takes its number from and what replaces a missing number or name, in
    // English and Chinese.
    void seasonAndEpisodeTexts()
    {
        const auto en = DesktopUiLanguage::enUs, zh = DesktopUiLanguage::zhCn;
        // A series names season 1 whatever its own numbers say. An episode uses its parent's
        // number and a season its own; the type is compared without regard to case or outer
        // spaces.
        QCOMPARE(seasonSectionTitle(item(u"s"_qs, u"Series"_qs, 4, 3), en), u"More from: Season 1"_qs);
        QCOMPARE(seasonSectionTitle(item(u"e"_qs, u" episode "_qs, 5, 2), en), u"More from: Season 2"_qs);
        QCOMPARE(seasonSectionTitle(item(u"s"_qs, u"Season"_qs, 4), en), u"More from: Season 4"_qs);
        QCOMPARE(seasonSectionTitle(item(u"s"_qs, u"Season"_qs, 4), zh), u"更多来自：第 4 季"_qs);
        // The name is trimmed, and without one the label repeats the episode number. A missing
        // number is written as 0.
        QCOMPARE(episodeListLabel(item(u"e"_qs, u"Episode"_qs, 5, {}, u"  Pilot  "_qs), en), u"5. Pilot"_qs);
        QCOMPARE(episodeListLabel(item(u"e"_qs, u"Episode"_qs), en), u"0. Episode 0"_qs);
        QCOMPARE(episodeListLabel(item(u"e"_qs, u"Episode"_qs, 7), zh), u"7. 第7集"_qs);
        QCOMPARE(seasonLabel(item(u"s"_qs, u"Season"_qs, 3), 0, en), u"Season 3"_qs);
        // Without any number the position in the list is used, counted from 0, so position 2
        // becomes season 3.
        QCOMPARE(seasonLabel(item(u"s"_qs, u"Season"_qs), 2, en), u"Season 3"_qs);
        // The parent number goes before the item's own: 2 is shown and not 1.
        QCOMPARE(seasonLabel(item(u"s"_qs, u"Season"_qs, 1, 2), 0, zh), u"第2季"_qs);
        // Ids have to match exactly, with no trimming. A blank or missing selection selects
        // nothing, not even a season whose id is empty.
        QVERIFY(seasonSelected(item(u"s1"_qs, u"Season"_qs), u"s1"_qs));
        QVERIFY(!seasonSelected(item(u"s1"_qs, u"Season"_qs), u" s1"_qs));
        QVERIFY(!seasonSelected(item(u""_qs, u"Season"_qs), u"  "_qs));
        QVERIFY(!seasonSelected(item(u"s1"_qs, u"Season"_qs), std::nullopt));
    }

    // The candidates are tried in list order, so the order is part of the result: the season's own
    // pictures first, then those of the series.
    void pictureCandidates()
    {
        DetailFixture d;
        const std::optional<ServerAccess> access = resolveServerAccess(d.f.state);
        QVERIFY(access);
        MediaItem season = item(u"s1"_qs, u"Season"_qs, 1);
        // Parent and series carry the same id on purpose, to show that its pictures are not tried
        // twice.
        season.parentId = u"201"_qs;
        season.seriesId = u"201"_qs;
        const QStringList urls = seasonImageCandidates(access, season);
        // The expected addresses come from the adapter itself, so the test fixes ids, widths,
        // picture types and order, not the form of an address.
        auto url = [&](const QString &id, int width, const QString &type) {
            return access->adapter->imageUrl(access->session, id, width, type);
        };
        // The parent is the series: its picture is listed once.
        QCOMPARE(urls, (QStringList{url(u"s1"_qs, 720, u"Primary"_qs), url(u"s1"_qs, 720, u"Thumb"_qs),
                                    url(u"s1"_qs, 1280, u"Backdrop"_qs), url(u"201"_qs, 720, u"Primary"_qs),
                                    url(u"201"_qs, 1280, u"Backdrop"_qs)}));
        MediaItem episode = item(u" e1 "_qs, u"Episode"_qs, 1);
        // The id is given with spaces around it and has to be trimmed before it goes into the
        // address.
        QCOMPARE(episodeImageCandidates(access, episode).first(), url(u"e1"_qs, 920, u"Primary"_qs));
        // Without access to a server no address can be formed, and the list is empty instead of
        // holding broken ones.
        QVERIFY(seasonImageCandidates(std::nullopt, season).isEmpty());
    }

    void candidateChainEndsOnThePlaceholder()
    {
        // Nothing answers on this port: every candidate fails, one after the other.
        QWidget host;
        // Of the three candidates the blank one is dropped, so two are really tried and the last
        // index is 1.
        DetailSeasonCard card(item(u"s1"_qs, u"Season"_qs, 1), u"Season 1"_qs,
                              {u"http://127.0.0.1:9/a.jpg"_qs, u"  "_qs, u"http://127.0.0.1:9/b.jpg"_qs}, false, {},
                              &host);
        host.show();
        // Each candidate has to fail over the network before the next is tried, hence the longer
        // limit.
        QTRY_VERIFY_WITH_TIMEOUT(card.picture().exhausted(), 10000);
        QCOMPARE(card.picture().candidateIndex(), 1);
        // Painting asks the picture again. Once the chain is exhausted, that may neither start it
        // anew nor move the index on.
        card.repaint();
        QTest::qWait(20);
        QCOMPARE(card.picture().candidateIndex(), 1);
    }

    // The voice marker is found in any case and with spaces inside the brackets, and is cut from
    // the role. The "As:" prefix is only for actors, whose type is trimmed first; if no role is
    // left, the line stays empty and not "As:" alone.
    void castTexts_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("role");
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("voice");
        QTest::newRow("voice actor") << u"Actor"_qs << u"Hero (voice)"_qs << u"As: Hero"_qs << true;
        QTest::newRow("marker in capitals") << u"Actor"_qs << u"Hero ( VOICE )"_qs << u"As: Hero"_qs << true;
        QTest::newRow("only the marker") << u"Actor"_qs << u"(voice)"_qs << QString() << true;
        QTest::newRow("director") << u"Director"_qs << u"Director"_qs << u"Director"_qs << false;
        QTest::newRow("actor with spaces") << u"  Actor "_qs << u"Vale"_qs << u"As: Vale"_qs << false;
        QTest::newRow("no role") << u"Actor"_qs << u"  "_qs << QString() << false;
    }
    void castTexts()
    {
        QFETCH(QString, type);
        QFETCH(QString, role);
        QFETCH(QString, line);
        QFETCH(bool, voice);
        // The fields are filled in order: name, role, type and id.
        MediaPerson person{u"Ada"_qs, role, type, u"904"_qs, {}};
        QWidget host;
        DetailPersonCard card(person, QString(), DesktopUiLanguage::enUs, {}, &host);
        QCOMPARE(card.roleLine(), line);
        QCOMPARE(card.isVoice(), voice);
    }

    // The avatar letter is the first one of the trimmed name, in upper case. Blank names get a
    // question mark there and two dashes as the name.
    void personPlaceholderAndChineseRole()
    {
        QCOMPARE(avatarLetter(u"  "_qs), u"?"_qs);
        QCOMPARE(avatarLetter(u" ada"_qs), u"A"_qs);
        QCOMPARE(nameOrDash(u" "_qs), u"--"_qs);
        MediaPerson actor{u"Ada"_qs, u"Vale"_qs, u"Actor"_qs, u"904"_qs, {}};
        QCOMPARE(roleLine(actor, u"Vale"_qs, DesktopUiLanguage::zhCn), u"饰演: Vale"_qs);
        // Without server access the address is an empty string.
        QCOMPARE(personPictureUrl(std::nullopt, actor), QString());
    }

    // A positive, finite rating is rounded to one decimal and loses a trailing zero: 7.46 becomes
    // 7.5 and 8.0 becomes 8. Otherwise an episode shows its own number and a season its parent
    // number, here 3 and not 1. A number of 0 gives no badge, and a movie has nothing to fall back
    // on.
    void similarBadge_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<double>("rating"); // NaN: absent
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("parentIndex");
        QTest::addColumn<QString>("badge");
        const double none = std::numeric_limits<double>::quiet_NaN();
        QTest::newRow("8.0") << u"Movie"_qs << 8.0 << 0 << 0 << u"8"_qs;
        QTest::newRow("7.46") << u"Movie"_qs << 7.46 << 0 << 0 << u"7.5"_qs;
        QTest::newRow("7.5") << u"Movie"_qs << 7.5 << 0 << 0 << u"7.5"_qs;
        QTest::newRow("zero falls to episode") << u"Episode"_qs << 0.0 << 4 << 1 << u"4"_qs;
        QTest::newRow("absent falls to season") << u"Season"_qs << none << 1 << 3 << u"3"_qs;
        QTest::newRow("episode 0") << u"Episode"_qs << none << 0 << 1 << QString();
        QTest::newRow("infinite") << u"Movie"_qs << std::numeric_limits<double>::infinity() << 0 << 0 << QString();
    }
    void similarBadge()
    {
        QFETCH(QString, type);
        QFETCH(double, rating);
        QFETCH(int, index);
        QFETCH(int, parentIndex);
        QFETCH(QString, badge);
        MediaItem i = item(u"x"_qs, type, index, parentIndex);
        // NaN marks an absent rating in the table. The field then stays unset, which is a
        // different input from a rating of 0.
        if (!std::isnan(rating))
            i.communityRating = rating;
        QCOMPARE(badgeText(i), badge);
    }

    // An address needs three things: a picture on the item, access to a server and an id that is
    // not blank. Each check takes away one of them.
    void similarPosterNeedsAPictureAndAccess()
    {
        DetailFixture d;
        const std::optional<ServerAccess> access = resolveServerAccess(d.f.state);
        MediaItem i = item(u"101"_qs, u"Movie"_qs);
        QVERIFY(!similarPosterUrl(access, i)); // no picture tag
        i.hasImage = true;
        QCOMPARE(similarPosterUrl(access, i), access->adapter->imageUrl(access->session, u"101"_qs, 520, u"Primary"_qs));
        QVERIFY(!similarPosterUrl(std::nullopt, i));
        i.id = u" "_qs;
        QVERIFY(!similarPosterUrl(access, i));
    }

    // Card 0 in view has to ask for its picture, while cards further along must not until the rail
    // moves to them.
    void cardsOutOfViewRequestNoPicture()
    {
        DetailFixture d;
        const std::optional<ServerAccess> access = resolveServerAccess(d.f.state);
        QList<MediaItem> items;
        for (int i = 0; i < 30; ++i) {
            // Every card gets its own id, so the recorded request paths tell which cards have
            // asked.
            MediaItem m = item(u"lazy-%1"_qs.arg(i), u"Movie"_qs);
            m.hasImage = true;
            items << m;
        }
        QWidget window;
        DetailRail *rail = detail_rail_sections::similarRail(items, access, DesktopUiLanguage::enUs, {}, &window);
        rail->setFixedWidth(400 + buttonsWidth);
        window.resize(400 + buttonsWidth, 300);
        window.show();
        // This request proves that loading works at all; without it the two empty lists below
        // would prove nothing.
        QTRY_VERIFY(!d.server.requestsTo(u"/Items/lazy-0/Images/Primary"_qs).isEmpty());
        QTest::qWait(50);
        QVERIFY(d.server.requestsTo(u"/Items/lazy-10/Images/Primary"_qs).isEmpty());
        QVERIFY(d.server.requestsTo(u"/Items/lazy-29/Images/Primary"_qs).isEmpty());
        // Sliding brings later cards into view, and they load then.
        rail->jumpTo(rail->extent().maximum);
        QTRY_VERIFY(!d.server.requestsTo(u"/Items/lazy-29/Images/Primary"_qs).isEmpty());
    }

    // A card built where the pointer rests (the page rebuilt, the rail scrolled) starts hovered.
    void cardBuiltUnderTheRestingPointerStartsHovered()
    {
        QWidget window;
        window.resize(400, 400);
        auto *first = new DetailSimilarCard(item(u"a"_qs, u"Movie"_qs), std::nullopt, {}, &window);
        first->move(50, 50);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // The pointer is put inside the first card, at (120, 150) in the window. The rebuilt card
        // takes the same place and so lies under it; the third starts at x = 250, to its right.
        QCursor::setPos(first->mapToGlobal(QPoint(70, 100)));
        QTRY_VERIFY(first->hovered());
        // The old card has to be gone first, or two cards would share the place under the pointer.
        delete first;
        auto *rebuilt = new DetailSimilarCard(item(u"a"_qs, u"Movie"_qs), std::nullopt, {}, &window);
        rebuilt->move(50, 50);
        rebuilt->show();
        QTRY_VERIFY(rebuilt->hovered());
        auto *away = new DetailSimilarCard(item(u"b"_qs, u"Movie"_qs), std::nullopt, {}, &window);
        away->move(250, 50);
        away->show();
        QTest::qWait(20);
        QVERIFY(!away->hovered());
    }

    // A season of hundreds of episodes builds only the cards in and near the viewport; the extent
    // still spans every card, from the fixed pitch.
    void longRailBuildsOnlyTheCardsNearTheViewport()
    {
        RailHost h(500, 400);
        // The extent comes from count and pitch alone: 500 x 216 - 16 - 400 = 107584, with four
        // cards built.
        QCOMPARE(h.maximum(), 500 * rail_motion::episodePitch - rail_motion::episodeCardGap - 400);
        // Cards 0 and 1 reach into the first 400 px, as card 1 starts at 216. The next two are
        // built ahead.
        QCOMPARE(h.rail->builtIndexes(), (QList<int>{0, 1, 2, 3}));
        // At the end cards 498 and 499 are in view and the two before them are kept ready.
        h.setOffset(h.maximum());
        QCOMPARE(h.rail->builtIndexes(), (QList<int>{496, 497, 498, 499}));
        // Cards left behind are dropped, so a pointer to a built card holds only until the next
        // scroll and a lookup can give null.
        QVERIFY(!h.rail->builtCard(0));
        // The place follows from the index, 499 x 216 = 107784, although almost none of the cards
        // before it exist.
        QCOMPARE(h.rail->builtCard(499)->x(), 499 * rail_motion::episodePitch);
        // A wider viewport builds the cards it uncovers.
        h.rail->setFixedWidth(1000 + buttonsWidth);
        h.window.resize(1000 + buttonsWidth, 200);
        QTRY_COMPARE(h.rail->list()->viewport()->width(), 1000);
        // 1000 px hold at least part of five cards, and at least one more is built beyond them.
        QVERIFY(h.rail->builtIndexes().size() >= 6);
    }

    // Provider names match in any case. The Trakt link prefers a Trakt id, then a search by IMDb
    // id, then one by TMDB id. A link whose ids are missing keeps its place with an empty address.
    void externalLinks_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("seriesId");
        QTest::addColumn<QStringList>("providers"); // key, value, key, value...
        QTest::addColumn<QStringList>("urls");      // IMDb, Trakt, TMDB
        QTest::newRow("none") << u"Movie"_qs << QString() << QStringList{} << QStringList{{}, {}, {}};
        QTest::newRow("movie with imdb")
            << u"Movie"_qs << QString() << QStringList{u"Imdb"_qs, u"tt1234567"_qs}
            << QStringList{u"https://www.imdb.com/title/tt1234567"_qs, u"https://trakt.tv/search/imdb/tt1234567"_qs, {}};
        QTest::newRow("series with tmdb")
            << u"Series"_qs << QString() << QStringList{u"TMDB"_qs, u"1399"_qs}
            << QStringList{{}, u"https://trakt.tv/search/tmdb/1399"_qs, u"https://www.themoviedb.org/tv/1399"_qs};
        QTest::newRow("trakt wins")
            << u"Series"_qs << QString()
            << QStringList{u"Imdb"_qs, u"tt1"_qs, u"Tmdb"_qs, u"2"_qs, u"Trakt"_qs, u"game-of-x"_qs}
            << QStringList{u"https://www.imdb.com/title/tt1"_qs, u"https://trakt.tv/shows/game-of-x"_qs,
                           u"https://www.themoviedb.org/tv/2"_qs};
        QTest::newRow("episode tmdb") << u"Episode"_qs << QString() << QStringList{u"Tmdb"_qs, u"63056"_qs}
                                      << QStringList{{}, u"https://trakt.tv/search/tmdb/63056"_qs,
                                                     u"https://www.themoviedb.org/tv/63056"_qs};
        // A series id makes the item count as part of a show even when its type says movie, so the
        // links lead to the show paths.
        QTest::newRow("movie with series id")
            << u"Movie"_qs << u"201"_qs << QStringList{u"Trakt"_qs, u"7"_qs, u"tmdb"_qs, u"8"_qs}
            << QStringList{{}, u"https://trakt.tv/shows/7"_qs, u"https://www.themoviedb.org/tv/8"_qs};
        // A blank value under one spelling of the key must not hide a good value under another.
        QTest::newRow("blank value passed over")
            << u"Movie"_qs << QString() << QStringList{u"IMDB"_qs, u"  "_qs, u"imdb"_qs, u"tt9"_qs}
            << QStringList{u"https://www.imdb.com/title/tt9"_qs, u"https://trakt.tv/search/imdb/tt9"_qs, {}};
        // An id is a single path segment: it can neither climb the path nor add a query.
        QTest::newRow("hostile id") << u"Movie"_qs << QString() << QStringList{u"Imdb"_qs, u"../../evil?x=1#y"_qs}
                                    << QStringList{u"https://www.imdb.com/title/..%2F..%2Fevil%3Fx%3D1%23y"_qs,
                                                   u"https://trakt.tv/search/imdb/..%2F..%2Fevil%3Fx%3D1%23y"_qs,
                                                   {}};
    }
    void externalLinks()
    {
        QFETCH(QString, type);
        QFETCH(QString, seriesId);
        QFETCH(QStringList, providers);
        QFETCH(QStringList, urls);
        MediaItem i = item(u"x"_qs, type);
        if (!seriesId.isEmpty())
            i.seriesId = seriesId;
        // Takes the flat list in pairs; the bound k + 1 leaves out a key without a value.
        for (int k = 0; k + 1 < providers.size(); k += 2)
            i.providerIds.insert(providers[k], providers[k + 1]);
        const QList<DetailExternalLink> links = DetailExternalLink::build(i);
        // Three links come back for every row, in a fixed order, so callers may address them by
        // index.
        QCOMPARE(links.size(), 3);
        QCOMPARE(links[0].label, u"IMDb"_qs);
        QCOMPARE(links[1].label, u"Trakt"_qs);
        QCOMPARE(links[2].label, u"TMDB"_qs);
        QCOMPARE(links[2].iconAsset, u"assets/images/TMDB.png"_qs);
        // The icons ship with the program, so the buttons never fall back to their letters.
        for (const DetailExternalLink &link : links)
            QVERIFY2(!QImage(u":/"_qs + link.iconAsset).isNull(), qPrintable(link.iconAsset));
        QCOMPARE((QStringList{links[0].url, links[1].url, links[2].url}), urls);
    }

    // Clicks go to the function handed in, which here only records the address, so no browser is
    // opened.
    void linkButtonsOpenThroughTheLauncher()
    {
        QStringList opened;
        MediaItem movie = item(u"x"_qs, u"Movie"_qs);
        movie.providerIds.insert(u"Imdb"_qs, u"tt1234567"_qs);
        QWidget host;
        auto *section = new DetailExternalLinksSection(DetailExternalLink::build(movie), DesktopUiLanguage::enUs,
                                                       [&](const QString &url) { opened << url; }, &host);
        host.show();
        const QList<QAbstractButton *> buttons = section->buttons();
        QCOMPARE(buttons.size(), 3);
        QVERIFY(buttons[0]->isEnabled() && buttons[1]->isEnabled());
        // The movie has no TMDB id, so that link is empty and its button disabled, yet still shown
        // in its place.
        QVERIFY(!buttons[2]->isEnabled());
        QTest::mouseClick(buttons[2], Qt::LeftButton); // disabled: nothing
        QTest::mouseClick(buttons[1], Qt::LeftButton);
        // The list holds exactly one address, which also proves that the click on the disabled
        // button did nothing.
        QCOMPARE(opened, QStringList{u"https://trakt.tv/search/imdb/tt1234567"_qs});
    }

    // The series page against the demo server: seasons, episodes with the current one, cast,
    // similar items and links; a person opens the person page on the navigator.
    void detailPageShowsItsRails()
    {
        DetailFixture d;
        QWidget window;
        new ThemeScope(&window, AppTheme::dark(false, std::nullopt, UiTemplate::MinimalCovers));
        auto vm = d.model(u"201-2-2"_qs, u"Episode"_qs);
        await(vm->load(true));
        // The episodes may arrive later than the awaited load, so they are waited for before the
        // page is built.
        QTRY_VERIFY(!vm->episodes().isEmpty());
        QList<std::pair<MediaItem, std::optional<ServerProfile>>> openedItems;
        // The page sits inside the navigator's home widget, so that the person page can be opened
        // on the navigator around it.
        auto *home = new QWidget;
        auto *navigator = new Navigator(home, &window);
        auto *page = new DesktopDetailPage(
            vm, DesktopUiLanguage::enUs,
            [&](const MediaItem &i, const std::optional<ServerProfile> &s) { openedItems.append({i, s}); }, {}, home);
        QStringList launched;
        // Returning false tells the controller that the address could not be opened, and no real
        // browser is started.
        page->controller().setUrlLauncher([&](const QUrl &url) {
            launched << url.toString();
            return false;
        });
        window.resize(1280, 900);
        navigator->resize(window.size());
        page->resize(window.size());
        window.show();

        QTRY_VERIFY(page->findChild<QWidget *>(u"episodesSection"_qs));
        QWidget *seasons = page->findChild<QWidget *>(u"seasonsSection"_qs);
        QVERIFY(seasons);
        const QList<DetailSeasonCard *> seasonCards = seasons->findChildren<DetailSeasonCard *>();
        QCOMPARE(seasonCards.size(), 2);
        QCOMPARE(seasonCards[0]->label(), u"Season 1"_qs);
        // The item is an episode of season 2, so only the second card may be selected.
        QVERIFY(!seasonCards[0]->selected());
        QVERIFY(seasonCards[1]->selected());
        auto *episodes = page->findChild<QWidget *>(u"episodesSection"_qs);
        QCOMPARE(episodes->findChild<QLabel *>(u"sectionTitle"_qs)->accessibleName(), u"More from: Season 2"_qs);
        // The current card is found by its own flag and not by its position, since the rail builds
        // only some of its cards.
        DetailEpisodeCard *current = nullptr;
        for (DetailEpisodeCard *card : episodes->findChildren<DetailEpisodeCard *>())
            if (card->isCurrent())
                current = card;
        QVERIFY(current);
        QCOMPARE(current->badge(), u"Now"_qs);
        QCOMPARE(current->label(), u"2. Salt and Silver"_qs);
        QVERIFY(page->findChild<QWidget *>(u"jumpFields"_qs));

        auto *people = page->findChild<QWidget *>(u"peopleSection"_qs);
        QVERIFY(people);
        const QList<DetailPersonCard *> cast = people->findChildren<DetailPersonCard *>();
        QVERIFY(!cast.isEmpty());
        QCOMPARE(cast[0]->roleLine(), u"As: Detective Vale"_qs);

        seasonCards[0]->click();
        QCOMPARE(openedItems.size(), 1);
        // The object name carries the id after its first colon. section takes everything from
        // there on, so the click is compared with the very card that was pressed.
        QCOMPARE(openedItems[0].first.id, seasonCards[0]->objectName().section(u':', 1));
        // The server is passed on with the item, so that the opened page asks the same one.
        QCOMPARE(openedItems[0].second, vm->server());

        // An episode without ids of the link providers leaves IMDb disabled; Enter on a live
        // one that the launcher refuses shows the message.
        auto *links = page->findChild<DetailExternalLinksSection *>();
        QVERIFY(links);
        QVERIFY(!links->buttons()[0]->isEnabled());
        page->controller().openExternalLink(u"https://example.invalid/x"_qs);
        QCOMPARE(launched, QStringList{u"https://example.invalid/x"_qs});

        // The cast card opens the person page over the workspace.
        cast[0]->click();
        QTRY_VERIFY(navigator->findChild<DesktopPersonPage *>());
        DesktopPersonPage *person = navigator->findChild<DesktopPersonPage *>();
        // The id is that of the first cast member, whose card was clicked.
        QCOMPARE(person->viewModel()->personId(), u"904"_qs);
        // The person page loads by itself once open; its works are checked only after that has
        // ended.
        QTRY_VERIFY(!person->viewModel()->loading());
        QVERIFY(!person->viewModel()->works().isEmpty());
    }

    // The page builds its rails anew on every change: they go on from where they were instead
    // of sliding back to the start or centring the current episode again.
    void railsKeepTheirPlaceAcrossRebuilds()
    {
        DetailFixture d;
        QWidget window;
        new ThemeScope(&window, AppTheme::dark(false, std::nullopt, UiTemplate::MinimalCovers));
        auto vm = d.model(u"201-2-2"_qs, u"Episode"_qs);
        await(vm->load(true));
        QTRY_VERIFY(!vm->episodes().isEmpty());
        auto *page = new DesktopDetailPage(vm, DesktopUiLanguage::enUs, {}, {}, &window);
        // The narrow window makes the episodes wider than their rail. Otherwise there would be no
        // offset to keep.
        window.resize(420, 900);
        page->resize(window.size());
        window.show();
        // The rebuild may delete this rail. The guarded pointer then turns null, and the
        // comparison with the new rail still holds.
        QPointer<DetailRail> rail;
        QTRY_VERIFY((rail = page->findChild<DetailRail *>(u"episodesRail"_qs)) && rail->extent().maximum > 2);
        // Neither the start, where a new rail stands, nor where centring would put it.
        const int place = 1;
        rail->jumpTo(place);
        DetailHeroPanel *before = page->hero();
        // Marking as favourite does not touch the episodes, but it makes the page build all its
        // parts anew.
        vm->toggleFavorite();
        QTRY_VERIFY(page->hero() != before);
        DetailRail *rebuilt = page->findChild<DetailRail *>(u"episodesRail"_qs);
        QVERIFY(rebuilt && rebuilt != rail);
        // The place may be restored a little after the rail is built, once its extent is known, so
        // it is waited for.
        QTRY_COMPARE(rebuilt->offset(), place);
        // Leaves time for a late centring of the current episode, which would move the rail away
        // again.
        QTest::qWait(50);
        QCOMPARE(rebuilt->offset(), place);
    }

    void movieHasNoSeasonRails()
    {
        DetailFixture d;
        QWidget window;
        new ThemeScope(&window, AppTheme::light(false, std::nullopt, UiTemplate::MinimalCovers));
        auto vm = d.model(u"101"_qs, u"Movie"_qs);
        await(vm->load(true));
        auto *page = new DesktopDetailPage(vm, DesktopUiLanguage::enUs, {}, {}, &window);
        window.resize(1280, 900);
        page->resize(window.size());
        window.show();
        // The links section shows that the page is built. Only then does the absence of the two
        // season sections mean something.
        QTRY_VERIFY(page->findChild<DetailExternalLinksSection *>());
        QVERIFY(!page->findChild<QWidget *>(u"seasonsSection"_qs));
        QVERIFY(!page->findChild<QWidget *>(u"episodesSection"_qs));
        // The demo movie carries IMDb and TMDB ids: every button is live.
        auto *links = page->findChild<DetailExternalLinksSection *>();
        for (QAbstractButton *button : links->buttons())
            QVERIFY(button->isEnabled());
    }
};

// Makes the QApplication that the widgets and the sent wheel events need, then runs the slots
// together with their data tables.
QTEST_MAIN(TestDetailRails)
#include "tst_detail_rails.moc"
