#pragma once

#include "server_api/services/media_item.h"
#include "ui/components/bottom_sheet.h"

#include <QCoroTask>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

class QScrollArea;

namespace tavimo {

// The episode sheet of the detail pages. It opens at once, showing "选集" and a progress
// indicator while the season's episodes load, then their rows; it starts at a share of the
// window's height and its handle drags it between 40 % and 95 %.
class EpisodePickSheet : public BottomSheet
{
    Q_OBJECT
public:
    using Label = std::function<QString(const MediaItem &episode, int position)>;
    static constexpr double minimumShare = 0.4;
    static constexpr double maximumShare = 0.95;

    EpisodePickSheet(QWidget *parent, double startShare, QString seasonLabel, Label label,
                     std::optional<QString> currentEpisodeId);

    // Opens the sheet over `parent` and resolves with the tapped episode, none when it was
    // closed without a choice. The sheet shows the load's result when it arrives while open.
    static QCoro::Task<std::optional<MediaItem>> pick(QWidget *parent, double startShare, QString seasonLabel,
                                                      QCoro::Task<QList<MediaItem>> loading, Label label,
                                                      std::optional<QString> currentEpisodeId);

    enum class Stage { loading, failed, empty, listed };
    Stage stage() const { return m_stage; }
    double share() const { return m_share; }
    void setShare(double share);
    void showEpisodes(const QList<MediaItem> &episodes);
    void showFailure(const QString &error);
    // Taps the row of the episode at a position, as a click would.
    void choose(int position);

    QSize sizeHint() const override;

signals:
    void chosen(const MediaItem &episode);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void clearContent();
    void place();
    QWidget *host() const;

    QString m_seasonLabel;
    Label m_label;
    std::optional<QString> m_currentId;
    QList<MediaItem> m_episodes;
    Stage m_stage = Stage::loading;
    double m_share;
    bool m_dragging = false;
    QWidget *m_content = nullptr;
};

} // namespace tavimo
