#pragma once

#include <QUrl>
#include <QWidget>

class QLabel;

namespace tavimo {

// The built-in proxy's web panel. No proxy core runs on this platform, so the page shows the
// panel's address; the refresh action reloads that view.
class TvProxyPanelPage : public QWidget
{
    Q_OBJECT
public:
    explicit TvProxyPanelPage(QUrl address, QWidget *parent = nullptr);

    const QUrl &address() const { return m_address; }
    int reloads() const { return m_reloads; }
    void reload();

private:
    QUrl m_address;
    QLabel *m_body;
    int m_reloads = 0;
};

} // namespace tavimo
