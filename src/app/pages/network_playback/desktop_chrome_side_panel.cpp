// The desktop chrome's side panel: its header, the Anime4K list and the panels of the network parts.
#include "app/pages/network_playback/desktop_playback_chrome.h"

#include "app/pages/network_playback/desktop_chrome_controller.h"
#include "app/pages/network_playback/desktop_chrome_panels.h"
#include "app/pages/network_playback/desktop_danmaku_panel.h"
#include "app/pages/network_playback/network_side_panels.h"
#include "app/pages/network_playback/play_network_controller.h"
#include "app/pages/network_playback/playback_chrome_button.h"
#include "core/guarded_task.h"
#include "ui/components/backdrop_blur.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

namespace tavimo {

namespace {

// One Anime4K choice. The texts are pointers to static UTF-16 literals, which lets the table be
// constexpr; QStrings are made when the buttons are built.
struct Anime4kRow
{
    Anime4kPreset preset;
    const char16_t *label;
    const char16_t *description;
};
// The order here is the order of the buttons, and renderAnime4kRows() pairs button i with entry i.
constexpr Anime4kRow anime4kRows[] = {
    {Anime4kPreset::Off, u"关闭", u"不使用 Anime4K"},
    {Anime4kPreset::A, u"A", u"通用（更强修复）"},
    {Anime4kPreset::B, u"B", u"通用（更柔和、抗振铃）"},
    {Anime4kPreset::C, u"C", u"干净片源（更保守）"},
    {Anime4kPreset::AA, u"A+A", u"更强（更慢，易过锐）"},
    {Anime4kPreset::BB, u"B+B", u"更强（更慢）"},
    {Anime4kPreset::CA, u"C+A", u"更强（偏保守）"},
};

} // namespace

// Builds the header, a divider and the content panels into one column. The panels are created once
// and stay alive while hidden; render() picks the one to show from the controller's open panel.
QWidget *DesktopPlaybackChrome::buildSidePanel()
{
    auto *panel = new GlassPanel(18, this, BackdropBlur::defaultSigma);
    panel->setObjectName(QStringLiteral("desktopSidePanel"));
    panel->installEventFilter(this);
    auto *column = new QVBoxLayout(panel);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *header = new QHBoxLayout;
    header->setContentsMargins(16, 10, 10, 10);
    m_sidePanelTitle = new QLabel(panel);
    m_sidePanelTitle->setObjectName(QStringLiteral("sidePanelTitle"));
    QFont bold = m_sidePanelTitle->font();
    bold.setBold(true);
    bold.setPixelSize(16);
    m_sidePanelTitle->setFont(bold);
    header->addWidget(m_sidePanelTitle);
    header->addStretch(1);
    auto *close = new PlaybackChromeButton(PlaybackChromeButton::Shape::Round, QString(), panel);
    close->setIconName(u"close"_qs);
    close->setObjectName(QStringLiteral("sidePanelClose"));
    close->setRoundSize(32);
    close->setToolTip(QStringLiteral("关闭"));
    // None stands for no open panel, and render() fades the side panel out when the controller
    // reports it.
    connect(close, &QAbstractButton::clicked, this, [this] { m_chrome.toggleDesktopPanel(DesktopSidePanel::None); });
    header->addWidget(close);
    column->addLayout(header);
    auto *divider = new QWidget(panel);
    divider->setObjectName(QStringLiteral("sidePanelDivider"));
    divider->setFixedHeight(1);
    // A plain QWidget fills itself only with auto-fill on; render() puts the line's colour into
    // the Window role it fills with.
    divider->setAutoFillBackground(true);
    column->addWidget(divider);
    m_anime4kPanel = buildAnime4kPanel();
    // buildAnime4kPanel() returns a scroll area without a parent, so it gets its owner here.
    m_anime4kPanel->setParent(panel);
    column->addWidget(m_anime4kPanel, 1);
    // No member keeps this pointer: render() finds the panel by its type under m_sidePanel.
    column->addWidget(new DesktopDanmakuPanel(m_chrome.playback().danmaku(), panel), 1);
    m_networkPanels = new NetworkSidePanels(m_chrome, panel, column);
    column->addStretch(0);
    return panel;
}

QWidget *DesktopPlaybackChrome::buildAnime4kPanel()
{
    auto *scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("anime4kPanel"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setFocusPolicy(Qt::NoFocus);
    auto *list = new QWidget;
    list->setAutoFillBackground(false);
    // The viewport has a background of its own, which would hide the glass just as the list's
    // would.
    scroll->viewport()->setAutoFillBackground(false);
    auto *column = new QVBoxLayout(list);
    column->setContentsMargins(10, 10, 10, 10);
    column->setSpacing(6);
    for (const Anime4kRow &row : anime4kRows) {
        auto *button = new PlaybackChromeButton(PlaybackChromeButton::Shape::Row, QString::fromUtf16(row.label), list);
        button->setDetail(QString::fromUtf16(row.description));
        button->setObjectName(u"anime4kRow_"_qs + toId(row.preset));
        const Anime4kPreset preset = row.preset;
        connect(button, &QAbstractButton::clicked, this, [this, preset] { startGuarded(m_chrome.applyAnime4kPreset(preset)); });
        column->addWidget(button);
        // Appended in table order; renderAnime4kRows() indexes this list and the table with the
        // same i.
        m_anime4kRows.append(button);
    }
    column->addStretch(1);
    scroll->setWidget(list);
    // The scroll area fills its content by default; the panel's glass shows through instead.
    list->setAutoFillBackground(false);
    return scroll;
}

// Marks the row of the current preset and enables or disables all rows together. It relies on
// m_anime4kRows holding no more buttons than the table has entries.
void DesktopPlaybackChrome::renderAnime4kRows()
{
    const Anime4kPreset current = m_chrome.playback().anime4kPreset();
    // The rows lock only when the player is ready and the chrome is disabled. Before the player is
    // ready a preset can still be chosen.
    const bool enabled = m_chrome.chromeEnabled() || !m_chrome.playback().playerReady();
    for (qsizetype i = 0; i < m_anime4kRows.size(); ++i) {
        m_anime4kRows[i]->setActive(anime4kRows[i].preset == current);
        m_anime4kRows[i]->setEnabled(enabled);
    }
}

} // namespace tavimo
