#pragma once

#include <QImage>
#include <QStringList>
#include <QUrl>
#include <QWidget>

#include <optional>

namespace tavimo {

// The "image" node: a network picture with corners rounded by 12, loaded through the picture
// cache without request headers. Only http(s) URLs within the plugin's domains are fetched: a
// script must not make the host reach addresses its manifest does not name.
class PluginImageNode : public QWidget
{
    Q_OBJECT
public:
    enum class Fit { Contain, Cover, Fill, FitWidth, FitHeight };
    enum class Phase { Loading, Shown, Failed };

    PluginImageNode(QUrl url, Fit fit, std::optional<double> width, std::optional<double> height,
                    QWidget *parent = nullptr);

    static Fit parseFit(const QString &text);
    // Whether the host fetches the URL: any network image, whatever the plugin's domains.
    static bool urlPermitted(const QUrl &url);

    Phase phase() const { return m_phase; }
    Fit fit() const { return m_fit; }
    const QUrl &url() const { return m_url; }

    QSize sizeHint() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;

signals:
    void phaseChanged(PluginImageNode::Phase phase);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void load();
    void setPhase(Phase phase);

    QUrl m_url;
    Fit m_fit;
    std::optional<double> m_width;
    std::optional<double> m_height;
    QImage m_image;
    Phase m_phase = Phase::Loading;
    QWidget *m_progress = nullptr;
};

} // namespace tavimo
