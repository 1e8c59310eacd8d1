#pragma once

#include "app/pages/network_playback/episode_row_button.h"

namespace tavimo {

// One row of the desktop episode list: a 92 × 56 thumbnail (a placeholder without one or when it
// fails), the bold mark, the name on up to two lines and the size and bit-rate line. The playing
// episode's row is outlined in the primary colour.
class EpisodeListRow : public EpisodeRowButton
{
    Q_OBJECT
public:
    static constexpr QSize thumbnailSize{92, 56};

    explicit EpisodeListRow(QWidget *parent = nullptr);

    void setContent(const QString &mark, const QString &name, const QString &spec, bool playing);
    const std::optional<QString> &thumbnailUrl() const { return m_picture.url(); }
    QString mark() const { return text(); }
    const QString &name() const { return m_name; }
    const QString &spec() const { return m_spec; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_name;
    QString m_spec;
};

} // namespace tavimo
