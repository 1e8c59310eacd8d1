#pragma once

#include <QJsonObject>
#include <QPointer>
#include <QStringList>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QProgressBar;

namespace tavimo {

class UrlLauncher;
class WebEngineFrame;

// A "webview" node of a plugin page: a web page of a fixed height that may only show pages
// within the plugin's network domains. Navigations that would leave them are refused before they
// load (the page's navigation-request hook) and, when the node allows it, handed to the system
// browser instead.
class PluginWebViewNode : public QWidget
{
    Q_OBJECT
public:
    static constexpr double fallbackHeight = 140;

    PluginWebViewNode(QJsonObject props, QStringList allowedDomains, QWidget *parent = nullptr);
    ~PluginWebViewNode() override;

    // The browser that blocked links go to when "allowExternalNavigation" is set.
    static void setUrlLauncher(UrlLauncher *launcher);
    // The installed web engine's version; empty means no engine (tests replace the probe).
    static void setRuntimeVersionProbe(std::function<QString()> probe);
    static QString runtimeVersion();

    // Rebuilds with new inputs; restarts unless they equal the current ones.
    void setInputs(QJsonObject props, QStringList allowedDomains);

    const QString &errorText() const { return m_error; }
    bool isLoading() const { return m_loading; }
    std::optional<QUrl> lastAllowedUrl() const { return m_lastAllowed; }
    // The engine's page view while one is shown.
    QWidget *view() const { return m_view; }
    quint64 generation() const { return m_generation; }

    // The message of a failed load, from the engine's error domain and code.
    static QString loadErrorMessage(int domain, int code);
    static QString cleanErrorMessage(const QString &text);
    static QString blockedNavigationMessage(const QUrl &url);
    static std::optional<QUrl> readHttpUri(const QJsonValue &value);

    QSize sizeHint() const override;

signals:
    // The view's state or notice changed.
    void stateChanged();
    // A navigation outside the allowed domains was refused.
    void navigationBlocked(const QUrl &url);

private:
    void restart();
    void initView(quint64 generation, const QUrl &src);
    void disposeView();
    void finishWithError(quint64 generation, const QString &text);
    // True when the navigation may go on.
    bool checkNavigation(const QUrl &url);
    void handleUrlChanged(quint64 generation, const QUrl &url);
    void handleBlockedNavigation(const QUrl &url, bool alreadyRefused);
    void showHint(const QString &text);
    void refresh();

    QJsonObject m_props;
    QStringList m_domains;
    quint64 m_generation = 0;
    QPointer<QWidget> m_view;
    // Valid while m_view is: the view owns it.
    WebEngineFrame *m_engine = nullptr;
    QWidget *m_frame;
    QWidget *m_notice;
    QLabel *m_noticeTitle;
    QLabel *m_noticeText;
    QWidget *m_blank;
    QProgressBar *m_progress;
    QWidget *m_caption;
    QLabel *m_captionText;
    bool m_loading = true;
    bool m_canGoBack = false;
    bool m_handlingBlocked = false;
    std::optional<double> m_progressValue;
    QString m_error;
    std::optional<QUrl> m_lastAllowed;
};

} // namespace tavimo
