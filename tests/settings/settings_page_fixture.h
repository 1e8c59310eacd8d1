#pragma once

#include "app/pages/settings/settings_page.h"
#include "app/pages/settings/settings_row.h"
#include "app/pages/settings/settings_scaffold.h"

#include <QScrollArea>
#include "app/services/update/app_update_service.h"
#include "server_api/services/url_launcher.h"
#include "app/update_dialogs/app_update_dialogs.h"
#include "shown_dialogs.h"
#include "server_api/network/tavimo_http_client_factory.h"
#include "state_fixture.h"
#include "temp_app_dirs.h"
#include "fake_http_server.h"
#include "image_services/cover_cache_manager.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QLineEdit>
#include <QClipboard>
#include <QGuiApplication>
#include <QPlainTextEdit>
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

// The settings page over a real application state in a temporary folder, with a fixed clock, a
// cover cache of its own and a releases API on loopback. Its real dialogs are answered by clicks;
// what they asked and showed is kept.
struct SettingsPageFixture
{
    TempAppDirs dirs;
    StateFixture st;
    DialogRecorder recorder;
    QStringList asked;        // titles of the questions, in order
    QStringList blocking;     // "open:<title>|<message>" and "close"
    QStringList dialogErrors; // errors a press left shown in its dialog
    QStringList suggestedNames;
    QString replaceQuestion;  // what the save dialog last asked before replacing a file
    RecordingBrowser browser;
    ManualClock clock{QDateTime(QDate(2025, 1, 2), QTime(3, 4, 5))};
    CoverCacheManager covers{coverConfig(dirs.root())};
    FakeHttpServer api;
    PackageInfo package{QStringLiteral("1.2.3"), QStringLiteral("45")};
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    SettingsPage *page = nullptr;
    QStringList snacks;
    QList<SettingsSubpage> openedPages;

    SettingsPageFixture()
    {
        st.load();
        recorder.watch = [this](QDialog *d, QEvent::Type type) {
            if (d->objectName() != u"blockingDialog") {
                if (type == QEvent::Show)
                    asked.append(dialogTitle(d));
                return;
            }
            if (type == QEvent::Hide) {
                blocking.append(u"close"_qs);
                return;
            }
            QString message;
            for (QLabel *label : d->findChildren<QLabel *>())
                if (label->text() != d->windowTitle())
                    message = label->text();
            blocking.append(u"open:"_qs + d->windowTitle() + u'|' + message);
        };
    }

    AppState &state() { return *st.state; }

    SettingsPageServices services()
    {
        SettingsPageServices s;
        s.appState = st.state.get();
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
    // Clicks `button` of the question titled `title` once it shows.
    void answer(const QString &title, const QString &button)
    {
        QVERIFY2(answerDialog(title, button), qPrintable(title + u" / " + button + u" | " + asked.join(u", ")));
    }
    // Types `text` into the question's field (by name, or its only field) and clicks `button`.
    void answerWith(const QString &title, const QString &field, const QString &text, const QString &button)
    {
        QVERIFY2(answerDialogWith(title, field, text, button), qPrintable(title));
    }
    // Picks the path in the file dialog titled `title` (empty: cancels); keeps the name it offered.
    // A file there is replaced when the dialog asks, unless `replace` says no; the question asked
    // is kept.
    void answerFile(const QString &title, const QString &path, bool replace = true)
    {
        QString offered;
        // The save dialog of an encrypted export comes after the key derivation and the
        // encryption, which take a loaded machine tens of seconds under the sanitizers.
        QVERIFY2(answerFileDialog(title, path, &offered, replace, &replaceQuestion, 60000), qPrintable(title));
        suggestedNames.append(offered);
    }
    // Pastes `text` into the paste-a-backup dialog and imports it.
    void paste(const QString &text)
    {
        QDialog *d = waitForDialog(u"从文本导入"_qs);
        QVERIFY(d);
        QGuiApplication::clipboard()->setText(text);
        auto *field = d->findChild<QPlainTextEdit *>(u"pastedBackup"_qs);
        QTest::mouseClick(field->viewport(), Qt::LeftButton);
        QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
        QVERIFY(clickDialogButton(d, u"导入"_qs));
    }
    // Types a passphrase (and its confirmation) and presses "确定"; an error the dialog then shows
    // is kept and the dialog stays open.
    void typePassphrase(const QString &title, const QString &first, const std::optional<QString> &second = {})
    {
        QDialog *d = waitForDialog(title);
        QVERIFY2(d, qPrintable(title));
        QPointer<QDialog> guard(d);
        typeInto(d->findChild<QLineEdit *>(u"passphrase"_qs), first);
        if (second)
            typeInto(d->findChild<QLineEdit *>(u"passphraseConfirm"_qs), *second);
        QVERIFY(clickDialogButton(d, u"确定"_qs));
        settle();
        if (guard && guard->isVisible())
            dialogErrors.append(guard->findChild<QLabel *>(u"dialogError"_qs)->text());
    }
    // Answers the playback proxy dialog: the mode, and for a custom proxy its type and address
    // typed in, then "保存". A refused address leaves its error kept and the dialog cancelled.
    // Gives what the dialog opened with.
    PlaybackProxyDraft pressProxy(PlaybackProxyMode mode, const QString &type = {}, const QString &address = {})
    {
        PlaybackProxyDraft opened;
        QDialog *d = waitForDialog(u"播放代理"_qs);
        if (!d) {
            qWarning() << "no proxy dialog";
            return opened;
        }
        QPointer<QDialog> guard(d);
        auto *typeBox = d->findChild<QComboBox *>();
        auto *field = d->findChild<QLineEdit *>(u"proxyAddress"_qs);
        opened.type = typeBox->currentData().toString();
        opened.address = field->text();
        const bool custom = mode == PlaybackProxyMode::Custom;
        QAbstractButton *radio = dialogButton(d, custom ? u"自定义代理"_qs : u"系统代理"_qs);
        QTest::mouseClick(radio, Qt::LeftButton, {}, QPoint(8, radio->height() / 2));
        if (custom) {
            // Typing a type's name picks it, as in any drop-down.
            if (typeBox->currentData().toString() != type) {
                typeBox->setFocus();
                QTest::keyClicks(typeBox, type.toUpper());
            }
            if (typeBox->currentData().toString() != type)
                qWarning() << "type not picked" << type;
            typeInto(field, address);
        }
        QPointer<QLabel> error = d->findChild<QLabel *>(u"dialogError"_qs);
        clickDialogButton(d, u"保存"_qs);
        (void)QTest::qWaitFor([&] { return !guard || !guard->isVisible() || (error && error->isVisible()); });
        if (guard && guard->isVisible()) {
            dialogErrors.append(error->text());
            clickDialogButton(guard, u"取消"_qs);
        }
        return opened;
    }
    // Chooses how the encrypted backup carries server secrets and goes on.
    void chooseMode(BackupServerSecretMode mode)
    {
        QDialog *d = waitForDialog(u"导出方式"_qs);
        QVERIFY(d);
        const QString option = mode == BackupServerSecretMode::Token ? u"会话迁移（导出 token）"_qs
                                                                     : u"账号迁移（不导出 token）"_qs;
        QAbstractButton *radio = dialogButton(d, option);
        QVERIFY(radio);
        QTest::mouseClick(radio, Qt::LeftButton, {}, QPoint(8, radio->height() / 2));
        QVERIFY(radio->isChecked());
        QVERIFY(clickDialogButton(d, u"继续"_qs));
    }
    // "导入备份" from pasted text: the warning, the way, then the paste.
    void importPasted(const QString &text)
    {
        tap(u"导入备份"_qs);
        answer(u"导入备份"_qs, u"继续"_qs);
        answer(u"选择导入方式"_qs, u"从文本导入"_qs);
        paste(text);
    }
    // Fills the login question of a server and presses "确定", or cancels it.
    void login(const QString &serverName, const std::optional<BackupServerLogin> &login)
    {
        const QString title = u"服务器："_qs + serverName;
        if (!login) {
            answer(title, u"取消"_qs);
            return;
        }
        QDialog *d = waitForDialog(title);
        QVERIFY2(d, qPrintable(title));
        typeInto(d->findChild<QLineEdit *>(u"username"_qs), login->username);
        typeInto(d->findChild<QLineEdit *>(u"password"_qs), login->password);
        QVERIFY(clickDialogButton(d, u"确定"_qs));
    }

    // Lets started setters and flows run to their end.
    void settle(int rounds = 20)
    {
        for (int i = 0; i < rounds; ++i)
            QCoreApplication::processEvents();
    }
};

} // namespace tavimo::test
