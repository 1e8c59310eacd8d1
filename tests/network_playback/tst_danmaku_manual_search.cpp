/*
 * Drives the manual danmaku search dialog against a local demo server, from typing and clicking to
 * the candidate it returns. runDialog opens the dialog and runs a test's actions inside it; those
 * actions read the widgets and the controller, then pick a row or reject. Where the number or
 * order of searches matters, CountingSearch replaces the controller's search function and records
 * each call before passing it on to the real search.
 */
#include "app/dialogs/danmaku_manual_search_controller.h"
#include "app/dialogs/danmaku_manual_search_dialog.h"
#include "app/dialogs/list_picker_dialog.h"

#include "await.h"
#include "demo_danmaku_server.h"

#include "player/danmaku/online_danmaku_loader.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <functional>

using namespace tavimo;
using namespace tavimo::test;

using Candidate = std::optional<DandanplaySearchCandidate>;
Q_DECLARE_METATYPE(Candidate)

namespace {

// Opens the dialog over a window and acts on it once it is shown; returns its answer.
Candidate runDialog(QWidget *window, QStringList urls, QString keyword,
                    std::function<void(DanmakuManualSearchDialog *)> act)
{
    // Queued before the dialog exists, because the await below blocks until the dialog has
    // answered; the timer fires in the event loop that runs meanwhile. The action must therefore
    // lead to a closed dialog, by a pick or by reject(). A failed check inside it returns only
    // from the lambda, not from the test.
    QTimer::singleShot(0, window, [window, act] {
        auto *dialog = window->findChild<DanmakuManualSearchDialog *>();
        QVERIFY(dialog);
        act(dialog);
    });
    return await(showDanmakuManualSearchDialog(window, urls, keyword));
}

// Counts the searches that have come back, so a test can wait for a slow one to land.
struct CountingSearch
{
    // Rises only after a search has succeeded, while the two lists grow as it starts. The lists'
    // size thus counts searches begun and this one searches completed; a search that throws is
    // never counted here.
    int finished = 0;
    QList<QStringList> urlsSeen;
    QList<std::optional<qint64>> episodesSeen;

    DanmakuManualSearchController::SearchFunction function()
    {
        // A coroutine lambda reaches its captures through the closure object, so both the function
        // object and this struct must outlive a running search. The arguments are taken by value
        // and so live on in the coroutine itself.
        return [this](QStringList urls, QString keyword,
                      std::optional<qint64> episode) -> QCoro::Task<QList<DandanplaySearchCandidate>> {
            urlsSeen.append(urls);
            episodesSeen.append(episode);
            auto found = co_await searchOnlineDanmakuCandidates(urls, keyword, episode);
            ++finished;
            co_return found;
        };
    }
};

QStringList rowTexts(QListWidget *list)
{
    QStringList out;
    for (int i = 0; i < list->count(); ++i)
        out.append(list->item(i)->text());
    return out;
}

} // namespace

class TestDanmakuManualSearch : public QObject
{
    Q_OBJECT

private slots:
    void formatApiUrl_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("label");
        QTest::newRow("host and port, root path") << " https://api.example.org:8443/ " << "api.example.org";
        // The port goes as well as the scheme and query, so two servers on one host differ only by
        // path.
        QTest::newRow("path kept, query dropped") << "http://10.0.0.2:9000/token/api?x=1" << "10.0.0.2/token/api";
        QTest::newRow("no host") << " not a url " << "not a url";
    }
    void formatApiUrl()
    {
        QFETCH(QString, url);
        QFETCH(QString, label);
        QCOMPARE(formatDanmakuApiUrl(url), label);
    }

    void rowTextsAndEpisodeParsing()
    {
        // The empty anime title turns into "Unknown", and the trailing space of the episode title
        // is trimmed.
        DandanplaySearchCandidate c{u"http://h/"_qs, u"h"_qs, 42, QString(), u"第2话 Fog "_qs, 2};
        QCOMPARE(DanmakuManualSearchController::resultTitle(c), u"Unknown 第2话 Fog"_qs);
        QCOMPARE(DanmakuManualSearchController::resultDetail(c), u"h · 第2集 · episodeId=42"_qs);
        // Without a number the whole "第2集" part goes together with its separator, leaving no gap.
        c.episodeNumber.reset();
        QCOMPARE(DanmakuManualSearchController::resultDetail(c), u"h · episodeId=42"_qs);
        // Only positive numbers are episodes; zero, negatives, words and blanks all come back as
        // no episode.
        for (const char *text : {"0", "-3", "abc", "", " "})
            QCOMPARE(DanmakuManualSearchController::parseEpisode(QString::fromLatin1(text)), std::nullopt);
        QCOMPARE(DanmakuManualSearchController::parseEpisode(u" 12 "_qs), std::optional<qint64>(12));
    }

    void blankKeywordWaitsAndEmptyNameIsRefused()
    {
        DemoDanmakuServer server;
        QWidget window;
        window.show();
        const Candidate chosen = runDialog(&window, {server.baseUrl().toString()}, u"   "_qs, [&](auto *d) {
            // Gives a wrongly queued search the chance to start before the checks look for it.
            QCoreApplication::processEvents();
            QVERIFY(!d->controller()->autoSearchScheduled());
            QCOMPARE(d->statusLabel()->text(), u"请输入名称后搜索"_qs);
            // With one address there is nothing to choose between, so the source row stays hidden.
            QVERIFY(d->sourceRow()->isHidden());
            QVERIFY(d->errorLabel()->isHidden());
            QCOMPARE(d->emptyText()->text(), u"无可选条目"_qs);
            QTest::mouseClick(d->searchButton(), Qt::LeftButton);
            QCOMPARE(d->errorLabel()->text(), u"请输入番剧名称"_qs);
            QCOMPARE(d->statusLabel()->text(), u"结果：0 项"_qs);
            d->reject();
        });
        QCOMPARE(chosen, std::nullopt);
        // Neither opening with a blank keyword nor pressing the button with one may reach the
        // server.
        QVERIFY(server.requests().isEmpty());
    }

    void automaticSearchListsResultsAndARowIsPicked()
    {
        DemoDanmakuServer server;
        QWidget window;
        window.show();
        DandanplaySearchCandidate second;
        const Candidate chosen = runDialog(&window, {server.baseUrl().toString()}, u" Harbor Detectives "_qs,
                                           [&](DanmakuManualSearchDialog *d) {
            QCOMPARE(d->nameField()->text(), u"Harbor Detectives"_qs);
            // Both conditions are needed: before the automatic search begins, searching() is false
            // too, so that alone could pass too early.
            QTRY_VERIFY(d->controller()->searched() && !d->controller()->searching());
            QVERIFY(d->progress()->isHidden());
            // A lone result would close the dialog by itself, so a row can only be picked here
            // because there are several.
            QVERIFY(d->controller()->results().size() > 1);
            QCOMPARE(d->statusLabel()->text(), u"结果：%1 项"_qs.arg(d->controller()->results().size()));
            QVERIFY(rowTexts(d->resultList()).first().startsWith(u"Harbor Detectives Season 1 第1话"_qs));
            second = d->controller()->results()[1];
            // Item rectangles are in viewport coordinates, and the viewport is the widget that
            // receives clicks on rows.
            QTest::mouseClick(d->resultList()->viewport(), Qt::LeftButton, {},
                              d->resultList()->visualItemRect(d->resultList()->item(1)).center());
        });
        QCOMPARE(chosen, Candidate(second));
        QCOMPARE(chosen->sourceLabel, u"127.0.0.1"_qs);
    }

    void singleResultClosesAtOnce()
    {
        DemoDanmakuServer server;
        QWidget window;
        window.show();
        // The action neither picks nor rejects, so an answer can only come from the dialog closing
        // itself on the single match. Return in the episode field has to start the search just as
        // it does in the name field.
        const Candidate chosen = runDialog(&window, {server.baseUrl().toString()}, u"Harbor"_qs, [](auto *d) {
            d->nameField()->setText(u"Paper Dragons"_qs);
            QTest::keyClick(d->episodeField(), Qt::Key_Return);
        });
        QVERIFY(chosen);
        QCOMPARE(chosen->animeTitle, u"Paper Dragons"_qs);
    }

    void nothingFoundAndFailureStayOpen_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("error");
        // A status of 0 sets no fault, so the server answers normally and simply has no match. The
        // error texts are compared as beginnings, which leaves room for the failure's details
        // after the colon.
        QTest::newRow("no results") << 0 << "未找到结果，可修改名称后重试";
        QTest::newRow("server error") << 500 << "搜索失败：";
    }
    void nothingFoundAndFailureStayOpen()
    {
        QFETCH(int, status);
        QFETCH(QString, error);
        DemoDanmakuServer server;
        if (status)
            server.setFault(u"/api/v2/search/*"_qs, {.status = status});
        QWidget window;
        window.show();
        const Candidate chosen = runDialog(&window, {server.baseUrl().toString()}, u"Nothing Like This"_qs, [&](auto *d) {
            QTRY_VERIFY(d->controller()->searched() && !d->controller()->searching());
            QVERIFY(d->isVisible());
            QVERIFY(d->errorLabel()->isVisibleTo(d));
            QVERIFY(d->errorLabel()->text().startsWith(error));
            QCOMPARE(d->controller()->results().size(), 0);
            d->reject();
        });
        QCOMPARE(chosen, std::nullopt);
    }

    // Of overlapping searches only the newest applies: a slow single-result search that lands
    // after a newer one neither closes the dialog with its candidate nor replaces the list.
    void olderSearchLandingLateIsDropped()
    {
        DemoDanmakuServer server;
        // The delay is spent on the first matching request, so the first search takes at least 600
        // ms and the second is answered without it.
        server.setFault(u"/api/v2/search/*"_qs, {.delayMs = 600, .times = 1});
        CountingSearch counting;
        QWidget window;
        window.show();
        // The empty keyword keeps the automatic search from running, which would otherwise use up
        // the one delayed answer and bypass the counting function.
        const Candidate chosen = runDialog(&window, {server.baseUrl().toString()}, QString(), [&](auto *d) {
            d->controller()->setSearchFunction(counting.function());
            d->nameField()->setText(u"Paper Dragons"_qs);
            QTest::keyClick(d->nameField(), Qt::Key_Return); // slow, exactly one candidate
            d->nameField()->setText(u"Harbor Detectives"_qs);
            QTest::keyClick(d->nameField(), Qt::Key_Return); // fast, several
            // The outdated search still runs to its end, so both are counted. The count rises just
            // before a search hands over its result, hence the extra round of events before the
            // checks.
            QTRY_COMPARE(counting.finished, 2);
            QCoreApplication::processEvents();
            QVERIFY(d->isVisible());
            QVERIFY(!d->controller()->searching());
            QVERIFY(d->controller()->results().size() > 1);
            d->reject();
        });
        QCOMPARE(chosen, std::nullopt);
    }

    void sourceChoiceNarrowsAndResearchesOnlyAfterASearch()
    {
        DemoDanmakuServer first;
        DemoDanmakuServer second;
        const QStringList urls{first.baseUrl().toString(), second.baseUrl().toString() + u"/40917236"_qs};
        CountingSearch counting;
        QWidget window;
        window.show();
        const Candidate chosen = runDialog(&window, urls, QString(), [&](auto *d) {
            d->controller()->setSearchFunction(counting.function());
            QVERIFY(d->sourceRow()->isVisibleTo(d));
            QCOMPARE(d->sourceLabel()->text(), u"弹幕源：全部"_qs);
            QCOMPARE(d->controller()->sourceEntries(),
                     (QStringList{u"全部在线源"_qs, u"127.0.0.1"_qs, u"127.0.0.1/40917236"_qs}));

            // Before any search the choice only changes the label.
            d->controller()->chooseSourceEntry(2);
            QCOMPARE(d->sourceLabel()->text(), u"弹幕源：127.0.0.1/40917236"_qs);
            QCOMPARE(counting.urlsSeen.size(), 0);

            d->nameField()->setText(u"Starlight Kitchen"_qs);
            QTest::mouseClick(d->searchButton(), Qt::LeftButton);
            QTRY_COMPARE(counting.finished, 1);
            // Entry 0 means all sources, so entry n narrows the search to urls[n - 1]: entry 2
            // gives urls[1], and row 1 picked further down gives urls[0].
            QCOMPARE(counting.urlsSeen.last(), QStringList{urls[1]});

            // After a search, a different source searches again at once; the same one does not.
            d->controller()->chooseSourceEntry(0);
            QTRY_COMPARE(counting.finished, 2);
            QCOMPARE(counting.urlsSeen.last(), urls);
            d->controller()->chooseSourceEntry(0);
            // Looks at searches begun rather than finished, so a needless one would show at once
            // without waiting for its answer.
            QCOMPARE(counting.urlsSeen.size(), 2);

            // The chooser itself offers the entries with the current one marked.
            QTimer::singleShot(0, d, [d] {
                // The dialog's type is deduced in this generic lambda, so the template keyword is
                // needed for findChild<...> to parse.
                auto *picker = d->template findChild<ListPickerDialog *>();
                QVERIFY(picker);
                QCOMPARE(picker->windowTitle(), u"选择在线弹幕源"_qs);
                // Entry 0 was the last one chosen, so its row carries the mark.
                QCOMPARE(picker->list()->item(0)->checkState(), Qt::Checked);
                picker->chooseRow(1);
            });
            QTest::mouseClick(d->sourceButton(), Qt::LeftButton);
            QTRY_COMPARE(counting.finished, 3);
            QCOMPARE(counting.urlsSeen.last(), QStringList{urls[0]});
            // The episode field was never filled in, so the search must receive no episode rather
            // than 0.
            QCOMPARE(counting.episodesSeen.last(), std::nullopt);
            d->reject();
        });
        QCOMPARE(chosen, std::nullopt);
    }
};

// The dialog needs a full QApplication for its widgets, so the guiless main would not do here.
QTEST_MAIN(TestDanmakuManualSearch)
#include "tst_danmaku_manual_search.moc"
