#pragma once

#include <QWidget>

class QLabel;
class QListWidget;
class QPushButton;
class QProgressBar;

namespace tavimo {

class LocalPlaylist;

// The drop target the desktop layout shows where the video would be while nothing plays: drop a
// file or a folder, pick either, and open a video from the listed folder.
class LocalPickerCard : public QWidget
{
    Q_OBJECT
public:
    static constexpr int maxCardWidth = 720;
    static constexpr int maxListHeight = 260;

    LocalPickerCard(LocalPlaylist &playlist, QWidget *parent = nullptr);

    void render();
    QListWidget *folderList() const { return m_list; }
    QLabel *folderStatus() const { return m_status; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    LocalPlaylist &m_playlist;
    QLabel *m_icon;
    QLabel *m_folderHeader;
    QProgressBar *m_progress;
    QLabel *m_status;
    QListWidget *m_list;
    QWidget *m_folderBlock;
};

} // namespace tavimo
