#pragma once

// What the WebDAV browser benchmarks share: a loopback server in the same process that answers
// every PROPFIND with the benchmark's answer, and the browser page shown on it in a window.
#include "fake_http_server.h"

#include "app/pages/webdav/webdav_browser_page.h"
#include "core/secret_store.h"
#include "core/settings_store.h"
#include "state/app_state.h"
#include "ui/theme_scope.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>
#include <QToolButton>
#include <QWidget>

// Points the application's cache, config and data folders into `folder`; before the application
// starts.
inline void useAppFolders(const QString &folder)
{
    for (const char *name : {"XDG_CACHE_HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME"})
        qputenv(name, folder.toUtf8());
}

// A field of /proc/self/status ("VmRSS:", "VmHWM:") in KiB.
inline qint64 processStatusKb(const QByteArray &field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(field.size()).trimmed().split(' ').first().toLongLong();
    return 0;
}

class WebDavBrowserBench
{
public:
    // The application's state lives in `folder`.
    explicit WebDavBrowserBench(const QString &folder, QByteArray firstAnswer)
        : answer(std::move(firstAnswer)), m_store(folder + QStringLiteral("/settings.json")), m_state(m_store, m_secrets)
    {
        m_dav.onHandler("PROPFIND", QStringLiteral("/dav*"), [this](const tavimo::test::RecordedRequest &) {
            return tavimo::test::FakeResponse::text(207, answer, "application/xml; charset=utf-8");
        });
        tavimo::ServerProfile profile;
        profile.id = QStringLiteral("bench-dav");
        profile.name = QStringLiteral("Bench");
        profile.serverType = tavimo::MediaServerType::WebDav;
        profile.baseUrl = m_dav.url(QStringLiteral("/dav/")).toString();
        profile.username = QStringLiteral("u");
        profile.token = QStringLiteral("pw");
        new tavimo::ThemeScope(&m_window,
                               tavimo::AppTheme::dark(false, std::nullopt, tavimo::UiTemplate::MinimalCovers));
        m_page = new tavimo::WebDavBrowserPage(m_state, profile, {}, {}, &m_window);
        m_window.resize(1280, 800);
        m_page->resize(m_window.size());
        m_window.show();
        settle();
    }
    ~WebDavBrowserBench() { delete m_page; }

    tavimo::WebDavBrowserPage &page() { return *m_page; }
    QWidget &window() { return m_window; }

    // Until the page has finished loading and 300 ms more have passed quietly.
    void settle()
    {
        QElapsedTimer t;
        t.start();
        while ((m_page->controller().loading() || t.elapsed() < 300) && t.elapsed() < 60000) {
            QCoreApplication::processEvents();
            QThread::msleep(2);
        }
    }

    // Lists the folder again: the milliseconds until `done` holds (by default, once the page has
    // finished loading), or -1 when that takes more than `limitMs`.
    template<typename Done>
    double refresh(Done done, qint64 limitMs)
    {
        QElapsedTimer clock;
        clock.start();
        m_page->refreshButton()->click();
        do {
            QCoreApplication::processEvents();
            if (clock.elapsed() > limitMs)
                return -1;
        } while (!done());
        return clock.nsecsElapsed() / 1e6;
    }
    double refresh(qint64 limitMs)
    {
        return refresh([this] { return !m_page->controller().loading(); }, limitMs);
    }

    QByteArray answer; // what the server answers every PROPFIND with

private:
    tavimo::test::FakeHttpServer m_dav;
    tavimo::SettingsStore m_store;
    tavimo::InMemorySecretStore m_secrets;
    tavimo::AppState m_state;
    QWidget m_window;
    tavimo::WebDavBrowserPage *m_page = nullptr;
};
