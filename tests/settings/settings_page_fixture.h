#pragma once

#include "app/pages/settings/settings_page.h"
#include "app/pages/settings/settings_row.h"
#include "app/pages/settings/settings_scaffold.h"

#include <QScrollArea>
#include "app/services/update/app_update_service.h"
#include "app/services/update/url_launcher.h"
#include "app/update_dialogs/app_update_dialogs.h"
#include "scripted_settings_dialogs.h"
#include "server_api/network/tavimo_http_client_factory.h"
#include "state_fixture.h"
#include "temp_app_dirs.h"
#include "fake_http_server.h"
#include "ui/services/cover_cache_manager.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QTest>

#include <memory>

namespace tavimo::test {

class RecordingBrowser final : public UrlLauncher
{
public:
    QList<QUrl> opened;
    bool opens = true;
    bool openUrl(const QUrl &url) override
    {
        opened.append(url);
        return opens;
    }
};

inline CoverCacheManager::Config coverConfig(const QString &root)
{
    CoverCacheManager::Config c;
    c.indexPath = root + u"/covers/index.json";
    c.storeDirectory = root + u"/covers/files";
    return c;
}

// The settings page over a real application state in a temporary folder, with scripted
// dialogs, a fixed clock, a cover cache of its own and a releases API on loopback.
struct SettingsPageFixture
{
    TempAppDirs dirs;
    StateFixture st;
    ScriptedSettingsDialogs dialogs;
    RecordingBrowser browser;
    ManualClock clock{QDateTime(QDate(2025, 1, 2), QTime(3, 4, 5))};
    CoverCacheManager covers{coverConfig(dirs.root())};
    FakeHttpServer api;
    PackageInfo package{QStringLiteral("1.2.3"), QStringLiteral("45")};
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    SettingsPage *page = nullptr;
    QStringList snacks;
    QList<SettingsSubpage> openedPages;

    SettingsPageFixture() { st.load(); }

    AppState &state() { return *st.state; }

    SettingsPageServices services()
    {
        SettingsPageServices s;
        s.appState = st.state.get();
        s.dialogs = &dialogs;
        s.urlLauncher = &browser;
        s.clock = &clock;
        s.coverCache = &covers;
        s.packageInfo = [p = package]() -> QCoro::Task<PackageInfo> { co_return p; };
        s.updateEnv.makeService = [this] {
            return std::make_unique<AppUpdateService>(TavimoHttpClientFactory::createClient(), "owner", "repo",
                                                      package, api.baseUrl());
        };
        s.updateEnv.urlLauncher = &browser;
        s.updateEnv.clock = &clock;
        s.updateEnv.exitApplication = [] {};
        s.updateEnv.repoUrl = QStringLiteral("https://code.example/owner/repo");
        s.openPage = [this](SettingsSubpage p) { openedPages.append(p); };
        return s;
    }

    SettingsPage *open(int width = 1000)
    {
        page = new SettingsPage(services(), window.get());
        QObject::connect(page->controller(), &SettingsPageController::snackRequested,
                         [this](const QString &t) { snacks.append(t); });
        if (auto *ui = page->findChild<AppUpdateDialogs *>())
            QObject::connect(ui, &AppUpdateDialogs::snackBarShown, [this](const QString &t) { snacks.append(t); });
        window->resize(width, 800);
        page->resize(width, 800);
        window->show();
        QCoreApplication::processEvents();
        return page;
    }

    SettingsPageController &c() { return *page->controller(); }

    SettingsRow *row(const QString &title)
    {
        SettingsRow *r = page->row(title);
        if (!r)
            qWarning() << "no row" << title;
        return r;
    }
    // Clicks the row where the user would: scrolled into view first.
    void tap(const QString &title)
    {
        SettingsRow *r = row(title);
        page->scaffold()->scrollArea()->ensureWidgetVisible(r, 0, 0);
        QCoreApplication::processEvents();
        QTest::mouseClick(r, Qt::LeftButton, {}, QPoint(10, 10));
    }
    QCheckBox *switchOf(const QString &title) { return row(title)->findChild<QCheckBox *>(u"switch"_qs); }
    QComboBox *dropdownOf(const QString &title) { return row(title)->findChild<QComboBox *>(u"dropdown"_qs); }
    void pick(const QString &title, const QVariant &value)
    {
        QComboBox *box = dropdownOf(title);
        const int index = box->findData(value);
        QVERIFY2(index >= 0, qPrintable(value.toString()));
        box->setCurrentIndex(index);
        emit box->activated(index);
    }
    // Lets started setters and flows run to their end.
    void settle(int rounds = 20)
    {
        for (int i = 0; i < rounds; ++i)
            QCoreApplication::processEvents();
    }
};

} // namespace tavimo::test
