/*
 * Builds the touch player's top bar: back button, title, action buttons, a slot for plugin
 * contributions and a "more" menu. The constructor makes all widgets once, and render() then
 * copies the controller's state into them; later changes show only when render() is called again.
 * Taps either start a task on the touch controller (reload, decoding, orientation) or leave as
 * signals for the owner to act on (back, audio, subtitles, danmaku, menu entries). The controller
 * is held by reference and must outlive the bar.
 */
#include "app/pages/network_playback/touch_app_bar.h"

#include "app/pages/network_playback/play_network_controller.h"
#include "app/pages/plugins/plugin_host_services.h"
#include "app/pages/plugins/plugin_slot_area.h"
#include "core/guarded_task.h"
#include "state/app_state.h"
#include "ui/components/glass_app_bar.h"
#include "ui/components/material_icons.h"
#include "ui/theme_scope.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>

namespace tavimo {

namespace {

void setWhite(QWidget *w)
{
    QPalette palette = w->palette();
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::ButtonText, QPalette::Text})
        palette.setColor(role, Qt::white);
    // The loop sets the colours for all palette groups, disabled included, so the dimmed colour
    // has to come after it.
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(255, 255, 255, 110));
    w->setPalette(palette);
}

QToolButton *barButton(const QString &icon, const QString &tip, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setToolTip(tip);
    button->setAutoRaise(true);
    // A tap on the button does not take the keyboard focus from the widget that has it.
    button->setFocusPolicy(Qt::NoFocus);
    button->setMinimumSize(40, 40);
    setWhite(button);
    MaterialIcons::set(button, icon, MaterialIcons::large);
    return button;
}

QString orientationIcon(TouchPlaybackController::OrientationMode mode)
{
    switch (mode) {
    case TouchPlaybackController::OrientationMode::Auto: return u"screen_rotation"_qs;
    case TouchPlaybackController::OrientationMode::Landscape: return u"stay_current_landscape"_qs;
    case TouchPlaybackController::OrientationMode::Portrait: return u"stay_current_portrait"_qs;
    }
    // Reached only by a value outside the three enumerators.
    return {};
}

} // namespace

TouchAppBar::TouchAppBar(TouchPlaybackController &touch, bool blur, QWidget *parent) : QWidget(parent), m_touch(touch)
{
    setObjectName(u"touchAppBar"_qs);
    auto *bar = new QWidget;
    bar->setFixedHeight(barHeight);
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(8, 0, 8, 0);
    row->setSpacing(2);
    m_back = barButton(u"arrow_back"_qs, u"返回"_qs, bar);
    m_back->setObjectName(u"touchBackButton"_qs);
    connect(m_back, &QToolButton::clicked, this, &TouchAppBar::backRequested);
    row->addWidget(m_back);
    m_title = new QLabel(bar);
    m_title->setObjectName(u"touchTitle"_qs);
    m_title->setAlignment(Qt::AlignCenter);
    // A title that contains markup is shown literally instead of being read as rich text.
    m_title->setTextFormat(Qt::PlainText);
    // Ignored leaves the text's width out of the layout: the title gets the space the buttons
    // leave, and a long one cannot widen the bar or push buttons out.
    m_title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    QFont titleFont = m_title->font();
    titleFont.setPixelSize(17);
    titleFont.setBold(true);
    m_title->setFont(titleFont);
    setWhite(m_title);
    row->addWidget(m_title, 1);

    // Creates a button, appends it to the row and records it in m_actions, so the order of the
    // calls below is both the order on screen and the order in which action() searches. The button
    // is returned for connecting.
    const auto add = [this, bar, row](const QString &icon, const QString &tip, const char *name) {
        QToolButton *button = barButton(icon, tip, bar);
        button->setObjectName(QString::fromLatin1(name));
        row->addWidget(button);
        m_actions.append(button);
        return button;
    };
    TouchPlaybackController *t = &touch;
    connect(add(u"refresh"_qs, u"重新加载"_qs, "touchReload"), &QToolButton::clicked, this,
            [t] { startGuarded(t->reload()); });
    connect(add(u"audiotrack"_qs, u"音轨"_qs, "touchAudio"), &QToolButton::clicked, this, &TouchAppBar::audioRequested);
    connect(add(u"subtitles"_qs, u"字幕"_qs, "touchSubtitles"), &QToolButton::clicked, this, &TouchAppBar::subtitlesRequested);
    connect(add(u"comment"_qs, u"弹幕"_qs, "touchDanmaku"), &QToolButton::clicked, this, &TouchAppBar::danmakuRequested);
    // The tooltip carries the decoding state and is renewed by render(); the icon stays the same.
    connect(add(u"memory"_qs, touch.decodingTooltip(), "touchDecoding"), &QToolButton::clicked, this,
            [t] { startGuarded(t->toggleHardwareDecoding()); });
    connect(add(orientationIcon(touch.orientationMode()),
                TouchPlaybackController::orientationText(touch.orientationMode()), "touchOrientation"),
            &QToolButton::clicked, this, [t] { startGuarded(t->cycleOrientationMode()); });

    PlayNetworkController &playback = touch.playback();
    m_slot = new PluginSlotArea(PluginHostServices::forApp(playback.appState()), TouchPlaybackController::slotId.toString(),
                                touch.appBarSlotParams(), Qt::Horizontal, 6, {}, bar);
    m_slot->setObjectName(u"touchPluginSlot"_qs);
    // The bar's content is white over the picture in either theme: contributions draw in the
    // dark theme of the template, their text and icons white.
    const AppSettings &settings = playback.appState().settings();
    const AppTheme dark = AppTheme::dark(settings.compactMode, std::nullopt, settings.uiTemplate);
    new ThemeScope(m_slot, dark);
    // The order matters: setWhite() starts from the widget's current palette and overrides its
    // text roles, so setting the dark palette afterwards would undo the white.
    m_slot->setPalette(dark.palette());
    setWhite(m_slot);
    row->addWidget(m_slot);

    m_more = barButton(u"more_vert"_qs, u"更多"_qs, bar);
    m_more->setObjectName(u"touchMore"_qs);
    // buildMenu() parents the menu to m_more, so the button must exist by now.
    m_menu = buildMenu();
    m_more->setMenu(m_menu);
    // The menu opens on press, so the button needs no clicked handler.
    m_more->setPopupMode(QToolButton::InstantPopup);
    row->addWidget(m_more);

    m_glass = new GlassAppBar(bar, blur, BackdropBlur::defaultSigma, this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_glass);
    // Comes last because render() uses the title, the buttons, the menu entry and the glass bar,
    // all of which must exist.
    render();
}

QMenu *TouchAppBar::buildMenu()
{
    auto *menu = new QMenu(m_more);
    menu->setObjectName(u"touchPlayerMenu"_qs);
    // The entry starts without a text; render() fills it in from the controller.
    m_anime4kEntry = menu->addAction(QString(), this,
                                     [this] { emit menuChosen(TouchPlaybackController::PlayerMenuAction::Anime4k); });
    m_anime4kEntry->setObjectName(u"touchMenuAnime4k"_qs);
    QAction *version = menu->addAction(u"版本选择"_qs, this,
                                       [this] { emit menuChosen(TouchPlaybackController::PlayerMenuAction::SwitchVersion); });
    version->setObjectName(u"touchMenuVersion"_qs);
    // The colours are worked out each time the menu is about to open, so a theme changed since the
    // last time is picked up.
    connect(menu, &QMenu::aboutToShow, this, &TouchAppBar::themeMenu);
    return menu;
}

// A dark menu in either theme: the dark scheme of the theme's own seed, entries 48 px high
// with their icons in the primary colour.
void TouchAppBar::themeMenu()
{
    const ColorScheme &scheme = ThemeScope::of(this).scheme;
    const ColorScheme dark = ColorScheme::fromSeed(scheme.primary.rgb(), Brightness::Dark);
    QPalette palette = m_menu->palette();
    palette.setColor(QPalette::Window, dark.surfaceContainer);
    palette.setColor(QPalette::Base, dark.surfaceContainer);
    palette.setColor(QPalette::WindowText, dark.onSurface);
    palette.setColor(QPalette::Text, dark.onSurface);
    palette.setColor(QPalette::ButtonText, dark.onSurface);
    palette.setColor(QPalette::Highlight, dark.primaryContainer);
    palette.setColor(QPalette::HighlightedText, dark.onPrimaryContainer);
    m_menu->setPalette(palette);
    const QList<QAction *> entries = m_menu->actions();
    // Icons go by position, in the order buildMenu() adds the entries. With any other number of
    // entries none gets its icon here, so a new entry needs a change in both places.
    if (entries.size() == 2) {
        entries.at(0)->setIcon(MaterialIcons::icon(u"auto_awesome", dark.primary));
        entries.at(1)->setIcon(MaterialIcons::icon(u"video_library", dark.primary));
    }
}

// Finds a button by its exact current tooltip, and null if none has it. The decoding and
// orientation tooltips follow the state, so a caller must pass the text shown at that moment.
QToolButton *TouchAppBar::action(const QString &toolTip) const
{
    for (QToolButton *button : m_actions)
        if (button->toolTip() == toolTip)
            return button;
    return m_more->toolTip() == toolTip ? m_more : nullptr;
}

QString TouchAppBar::titleText() const
{
    return m_title->text();
}

void TouchAppBar::render()
{
    PlayNetworkController &playback = m_touch.playback();
    m_title->setText(m_touch.title());
    // Reload is disabled while an open is still loading.
    reloadButton()->setEnabled(!playback.loading());
    decodingButton()->setToolTip(m_touch.decodingTooltip());
    orientationButton()->setToolTip(TouchPlaybackController::orientationText(m_touch.orientationMode()));
    // The icon is set again only if its name differs, so repeated renders leave the button's icon
    // alone.
    if (const QString icon = orientationIcon(m_touch.orientationMode()); MaterialIcons::nameOf(orientationButton()) != icon)
        MaterialIcons::set(orientationButton(), icon, MaterialIcons::large);
    m_anime4kEntry->setText(m_touch.anime4kMenuText());
    // The backdrop blur samples the widgets behind the bar but never the picture, which libmpv
    // draws itself; over the video it would only show the theme's window colour behind white
    // content, so the bar stays clear and a dark shade keeps its content readable.
    m_glass->setEnableBlur(false);
}

// Paints the shade beneath the child widgets. Its black runs from alpha 150 at the top edge to 60
// at the bottom, about 105 halfway, and is stretched to the current height on each paint.
void TouchAppBar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    QLinearGradient shade(0, 0, 0, height());
    shade.setColorAt(0, QColor(0, 0, 0, 150));
    shade.setColorAt(1, QColor(0, 0, 0, 60));
    p.fillRect(rect(), shade);
}

} // namespace tavimo
