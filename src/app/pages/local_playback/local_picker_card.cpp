/*
 * Builds the black-backed card that takes dropped or picked videos and lists the videos of the
 * current folder. The constructor creates the widgets once, and render() then shows the playlist's
 * present state in them, so it has to run again after each change of that state. Input goes the
 * other way: clicks, drags and drops are passed to the shared LocalPlaylist, and the card keeps no
 * copy of the folder, error or hover state. The hover flag shows twice, as an icon chosen in
 * render() and as a border drawn in paintEvent().
 */
#include "app/pages/local_playback/local_picker_card.h"

#include "app/pages/local_playback/local_video_files.h"
#include "app/pages/local_playback/local_playlist.h"
#include "core/guarded_task.h"
#include "ui/components/kit_button.h"
#include "ui/components/material_icons.h"
#include "ui/color/color_scheme.h"
#include "ui/theme_scope.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMimeData>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace tavimo {

namespace {
constexpr double cardRadius = 18;

// Local URLs become file system paths, while others keep their full text, so a dropped web address
// reaches the playlist too. Missing mime data gives an empty list.
QStringList droppedPaths(const QMimeData *mime)
{
    QStringList paths;
    if (!mime)
        return paths;
    for (const QUrl &url : mime->urls())
        paths.append(url.isLocalFile() ? url.toLocalFile() : url.toString());
    return paths;
}

// Starts from the widget's own palette so that its other roles survive. Labels normally draw with
// WindowText.
void setTextColor(QWidget *w, const QColor &color)
{
    QPalette p = w->palette();
    p.setColor(QPalette::WindowText, color);
    p.setColor(QPalette::Text, color);
    w->setPalette(p);
}
} // namespace

// The playlist is held by reference and must outlive the card. The closing render() gives the new
// widgets their first text and visibility.
LocalPickerCard::LocalPickerCard(LocalPlaylist &playlist, QWidget *parent)
    : QWidget(parent), m_playlist(playlist)
{
    setObjectName(u"localPickerCard"_qs);
    setAcceptDrops(true);
    setMaximumWidth(maxCardWidth);
    // With the Maximum policy the height hint is also the upper limit, so the card does not
    // stretch over free vertical space.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(28, 24, 28, 24);
    column->setSpacing(10);
    column->setAlignment(Qt::AlignHCenter);

    m_icon = new QLabel(this);
    m_icon->setAlignment(Qt::AlignCenter);
    QFont iconFont = m_icon->font();
    iconFont.setPixelSize(44);
    m_icon->setFont(iconFont);
    column->addWidget(m_icon);

    auto *title = new QLabel(u"拖放视频文件到这里即可打开"_qs, this);
    title->setAlignment(Qt::AlignCenter);
    QFont titleFont = title->font();
    titleFont.setPixelSize(18);
    titleFont.setBold(true);
    title->setFont(titleFont);
    column->addWidget(title);
    auto *hint = new QLabel(u"会自动探测同目录视频并加入选集"_qs, this);
    hint->setAlignment(Qt::AlignCenter);
    column->addWidget(hint);
    for (QLabel *l : {m_icon, title, hint})
        setTextColor(l, Qt::white);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    buttons->addStretch(1);
    // The card stands on the black surface of the picture in either brightness.
    auto *folderButton = new KitButton(u"选择文件夹"_qs, KitButton::Kind::Outlined, this);
    folderButton->setObjectName(u"pickFolderButton"_qs);
    auto *videoButton = new KitButton(u"选择视频"_qs, KitButton::Kind::Filled, this);
    videoButton->setObjectName(u"pickVideoButton"_qs);
    for (KitButton *b : {folderButton, videoButton})
        b->setOnDarkSurface(true);
    buttons->addWidget(folderButton);
    buttons->addWidget(videoButton);
    buttons->addStretch(1);
    column->addLayout(buttons);
    connect(folderButton, &QPushButton::clicked, this, [this] { startGuarded(m_playlist.pickLocalFolder()); });
    connect(videoButton, &QPushButton::clicked, this, [this] { startGuarded(m_playlist.pickAndOpenLocalVideo()); });

    m_folderBlock = new QWidget(this);
    auto *folder = new QVBoxLayout(m_folderBlock);
    folder->setContentsMargins(0, 8, 0, 0);
    m_folderHeader = new QLabel(m_folderBlock);
    m_folderHeader->setObjectName(u"folderHeader"_qs);
    m_folderHeader->setWordWrap(true);
    // Room for two wrapped lines: with a line spacing of 16 the limit is 34 pixels, and a longer
    // path is cut off instead of pushing the list down.
    m_folderHeader->setMaximumHeight(m_folderHeader->fontMetrics().lineSpacing() * 2 + 2);
    setTextColor(m_folderHeader, Qt::white);
    folder->addWidget(m_folderHeader);
    m_progress = new QProgressBar(m_folderBlock);
    // An empty range makes the bar a busy indicator, as no count of scanned files is available
    // here.
    m_progress->setRange(0, 0);
    m_progress->setTextVisible(false);
    m_progress->setMaximumHeight(4);
    folder->addWidget(m_progress);
    m_status = new QLabel(m_folderBlock);
    m_status->setObjectName(u"folderStatus"_qs);
    m_status->setWordWrap(true);
    folder->addWidget(m_status);
    m_list = new QListWidget(m_folderBlock);
    m_list->setObjectName(u"folderList"_qs);
    m_list->setMaximumHeight(maxListHeight);
    m_list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_list->setTextElideMode(Qt::ElideRight);
    // Rows hold one icon and one elided line, so the view may measure one row and reuse its
    // height, which keeps long folders quick to lay out.
    m_list->setUniformItemSizes(true);
    folder->addWidget(m_list);
    // The row shows only the base name, so the full path to open comes from the item's UserRole
    // data set in render().
    connect(m_list, &QListWidget::itemClicked, this, [this](QListWidgetItem *item) {
        startGuarded(m_playlist.openLocalVideoFromPath(item->data(Qt::UserRole).toString()));
    });
    column->addWidget(m_folderBlock);
    render();
}

void LocalPickerCard::render()
{
    MaterialIcons::set(m_icon, m_playlist.localDropHovering() ? u"file_download" : u"folder_open", 40);
    const QString path = m_playlist.localFolderPath().value_or(QString()).trimmed();
    // Loading alone is enough to show the block, so the progress bar is visible even before a
    // folder path is known.
    m_folderBlock->setVisible(!path.isEmpty() || m_playlist.localFolderLoading());
    m_folderHeader->setText(path.isEmpty() ? u"文件夹"_qs : u"文件夹："_qs + path);
    m_progress->setVisible(m_playlist.localFolderLoading());
    const QString error = m_playlist.localFolderError().value_or(QString()).trimmed();
    const ColorScheme &scheme = ThemeScope::of(this).scheme;
    // Loading wins over an error, and an error over the files. While loading, neither list nor
    // status shows; afterwards exactly one of them does, the status standing for an error or an
    // empty folder.
    const bool showList = !m_playlist.localFolderLoading() && error.isEmpty() && !m_playlist.localFolderFiles().isEmpty();
    m_status->setVisible(!m_playlist.localFolderLoading() && !showList);
    if (!error.isEmpty()) {
        m_status->setText(error);
        m_status->setMaximumHeight(m_status->fontMetrics().lineSpacing() * 3 + 2);
        setTextColor(m_status, scheme.error.lighter(130));
    } else {
        m_status->setText(u"未找到视频文件"_qs);
        setTextColor(m_status, QColor(255, 255, 255, 200));
    }
    m_list->setVisible(showList);
    // The paths stored in the rows are compared with the playlist's, and the rows are rebuilt only
    // on a difference. A render caused by hovering therefore keeps the scroll position and the
    // selection.
    QStringList shown;
    for (int i = 0; i < m_list->count(); ++i)
        shown.append(m_list->item(i)->data(Qt::UserRole).toString());
    if (shown != m_playlist.localFolderFiles()) {
        m_list->clear();
        for (const QString &file : m_playlist.localFolderFiles()) {
            auto *item = new QListWidgetItem(MaterialIcons::icon(u"movie", m_list->palette().color(QPalette::Text)),
                                             LocalVideoFiles::basename(file), m_list);
            item->setData(Qt::UserRole, file);
        }
    }
    // The border is painted by the card itself and not by a child widget, so a changed hover flag
    // needs this repaint.
    update();
}

void LocalPickerCard::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor border = Qt::white;
    double width = 1.0;
    border.setAlphaF(0.22);
    if (m_playlist.localDropHovering()) {
        border = ThemeScope::of(this).scheme.primary;
        border.setAlphaF(0.9);
        width = 1.6;
    }
    p.setPen(QPen(border, width));
    p.setBrush(QColor(0, 0, 0, 143));
    // The stroke is centred on the outline, so the 1.6 pen reaches 0.8 pixels outwards. The inset
    // of 1 keeps it from being clipped at the widget's edge.
    p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), cardRadius, cardRadius);
}

void LocalPickerCard::dragEnterEvent(QDragEnterEvent *event)
{
    // Without this acceptance Qt would deliver no drop to the card.
    event->acceptProposedAction();
    m_playlist.setLocalDropHovering(true);
}

void LocalPickerCard::dragLeaveEvent(QDragLeaveEvent *event)
{
    event->accept();
    m_playlist.setLocalDropHovering(false);
}

void LocalPickerCard::dropEvent(QDropEvent *event)
{
    event->acceptProposedAction();
    // The paths are copied out here because the mime data belongs to the drag and is not to be
    // kept after the handler.
    m_playlist.dropPaths(droppedPaths(event->mimeData()));
}

} // namespace tavimo
