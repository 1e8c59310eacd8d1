/*
 * Builds the page that lists installed plugins: an app bar with market, refresh and install
 * buttons above a stack of loading bar, message and card list. The controller holds the state, and
 * the buttons and switches start its tasks. Its changed signal leads to refresh(), which picks the
 * stack page and builds the cards anew from the controller's current list.
 */
#include "app/pages/plugins/plugins_page.h"

#include "app/pages/plugins/plugin_decorated_box.h"
#include "app/pages/plugins/plugins_page_controller.h"
#include "app/pages/plugins/plugins_page_widget_dialogs.h"
#include "core/guarded_task.h"
#include "state/app_state.h"
#include "ui/components/material_icons.h"
#include "ui/color/color_scheme.h"
#include "ui/components/app_bar.h"
#include "ui/components/app_bar_button.h"
#include "ui/components/glass_app_bar.h"
#include "ui/components/kit_button.h"
#include "ui/components/switch.h"
#include "ui/theme_scope.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace tavimo {

namespace {

constexpr int maxSubtitleLines = 3;

QToolButton *barAction(QStringView icon, const QString &tooltip)
{
    // The tooltip is also the tail of the object name, so rewording it changes the name under
    // which the button can be found.
    return appBarButton(icon, tooltip, u"action:"_qs + tooltip);
}

// The kit's text button with its glyph before the label.
KitButton *textButton(const QString &icon, const QString &text)
{
    auto *b = new KitButton(text, KitButton::Kind::Text);
    // The label is part of the object name as well, so the same button on several cards shares one
    // name and has to be looked up within its card.
    b->setObjectName(u"button:"_qs + text);
    b->setIconName(icon);
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

// At most three lines, the last cut with an ellipsis when more follow.
QString clampLines(const QString &text)
{
    const QStringList lines = text.split(u'\n');
    // Counts line breaks in the text, not lines on screen, so long lines may still wrap into more.
    // Five lines become the first three with the ellipsis right after the third.
    if (lines.size() <= maxSubtitleLines)
        return text;
    return lines.mid(0, maxSubtitleLines).join(u'\n') + u"…"_qs;
}

} // namespace

PluginsPage::PluginsPage(PluginHostServices services, PluginRegistryServiceV1 &registry, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("pluginsPage"));
    // Created first because the controller's constructor takes a reference to it.
    m_dialogs = new PluginsPageWidgetDialogs(this);
    // Read before the services are moved into the controller on the next line. Without an app
    // state the bar is drawn without blur.
    const bool blur = services.appState && services.appState->settings().enableBlurEffects;
    m_controller = new PluginsPageController(std::move(services), registry, *m_dialogs, this);
    m_controller->setContext(this);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    m_appBar = new AppBar(u"插件"_qs);
    m_appBar->setCenterTitle(true);
    m_appBar->setLeading(appBarBackButton(this, {}, QStringLiteral("backButton")));
    QToolButton *market = barAction(u"storefront", u"插件市场"_qs);
    QToolButton *refreshButton = barAction(u"refresh", u"刷新"_qs);
    QToolButton *add = barAction(u"add", u"安装插件"_qs);
    m_appBar->addAction(market);
    m_appBar->addAction(refreshButton);
    m_appBar->addAction(add);
    PluginsPageController *c = m_controller;
    // The controller is also the context object of these connections, so they end with it and the
    // captured pointer is not used afterwards.
    connect(market, &QToolButton::clicked, c, [c] { startGuarded(c->browseRegistry()); });
    connect(refreshButton, &QToolButton::clicked, c, [c] { startGuarded(c->reload()); });
    connect(add, &QToolButton::clicked, c, [c] { startGuarded(c->installByUrl()); });
    outer->addWidget(new GlassAppBar(m_appBar, blur));

    // The order in which pages are added fixes the indexes that refresh() uses: 0 for loading, 1
    // for the message and 2 for the list.
    m_body = new QStackedWidget;
    auto *loading = new QWidget;
    auto *ll = new QHBoxLayout(loading);
    auto *bar = new QProgressBar;
    bar->setObjectName(QStringLiteral("pluginsLoading"));
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setFixedSize(48, 4);
    ll->addWidget(bar, 0, Qt::AlignCenter);
    m_body->addWidget(loading);
    m_message = new QLabel;
    m_message->setObjectName(QStringLiteral("pluginsMessage"));
    m_message->setAlignment(Qt::AlignCenter);
    m_message->setWordWrap(true);
    m_message->setTextFormat(Qt::PlainText);
    m_body->addWidget(m_message);
    m_scroll = new QScrollArea;
    m_scroll->setFrameShape(QFrame::NoFrame);
    // Makes the list follow the width of the viewport, which the wrapping subtitles need.
    // Otherwise it would keep a size of its own.
    m_scroll->setWidgetResizable(true);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_body->addWidget(m_scroll);
    outer->addWidget(m_body, 1);

    // Connected before reload() starts, so its changes reach the page. The direct refresh() below
    // shows the controller's state without waiting for a signal.
    connect(m_controller, &PluginsPageController::changed, this, &PluginsPage::refresh);
    refresh();
    startGuarded(m_controller->reload());
}

void PluginsPage::showEvent(QShowEvent *event)
{
    // Showing the page redraws it from what the controller holds now; it does not start a reload.
    refresh();
    QWidget::showEvent(event);
}

QWidget *PluginsPage::card(const QString &id) const
{
    // Searches only the list built last. The result is null while there is no list and for an id
    // without a card, and a card pointer should not be kept, since the next rebuild replaces the
    // cards.
    return m_listWidget ? m_listWidget->findChild<QWidget *>(u"pluginCard:"_qs + id) : nullptr;
}

void PluginsPage::refresh()
{
    // Loading comes before an error, and an error before the empty list, so a message from an
    // earlier run is not shown during a reload. These early returns leave the previous list in the
    // scroll area, hidden behind another stack page.
    if (m_controller->loading()) {
        m_body->setCurrentIndex(0);
        return;
    }
    if (m_controller->error()) {
        m_message->setText(*m_controller->error());
        m_body->setCurrentIndex(1);
        return;
    }
    if (m_controller->installed().isEmpty()) {
        m_message->setText(u"暂无已安装插件"_qs);
        m_body->setCurrentIndex(1);
        return;
    }
    auto *list = new QWidget;
    list->setAutoFillBackground(false);
    auto *column = new QVBoxLayout(list);
    column->setContentsMargins(12, 8, 12, 16);
    column->setSpacing(8);
    for (int i = 0; i < m_controller->installed().size(); ++i)
        column->addWidget(buildCard(i));
    // Takes up the spare height, so a few cards stay together at the top instead of being spread
    // over the page.
    column->addStretch(1);
    m_scroll->setWidget(list); // deletes the previous list
    m_listWidget = list;
    m_body->setCurrentIndex(2);
}

QWidget *PluginsPage::buildCard(int index)
{
    // A copy, because the button handlers below keep the record for as long as the card exists and
    // must not depend on the controller's list staying the same.
    const InstalledPluginV1 plugin = m_controller->installed().at(index);
    PluginsPageController *c = m_controller;
    auto *card = new PluginDecoratedBox(12, [](const ColorScheme &s) { return s.surfaceContainerLow; },
                                        [](const ColorScheme &s) { return s.outlineVariant; });
    card->setObjectName(u"pluginCard:"_qs + plugin.id);
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(12, 8, 8, 4);
    column->setSpacing(6);

    auto *row = new QHBoxLayout;
    auto *icon = new QLabel;
    MaterialIcons::set(icon, u"extension", MaterialIcons::large);
    row->addWidget(icon, 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    auto *title = new QLabel(m_controller->cardTitle(plugin));
    title->setObjectName(QStringLiteral("cardTitle"));
    title->setTextFormat(Qt::PlainText);
    QFont tf = title->font();
    tf.setWeight(QFont::DemiBold);
    title->setFont(tf);
    texts->addWidget(title);
    auto *subtitle = new QLabel(clampLines(m_controller->cardSubtitle(plugin)));
    subtitle->setObjectName(QStringLiteral("cardSubtitle"));
    subtitle->setTextFormat(Qt::PlainText);
    subtitle->setWordWrap(true);
    QPalette sp = subtitle->palette();
    // Read when the card is built; a later refresh() builds the label again with the scheme of
    // that moment.
    sp.setColor(QPalette::WindowText, ThemeScope::of(this).scheme.onSurfaceVariant);
    subtitle->setPalette(sp);
    texts->addWidget(subtitle);
    row->addLayout(texts, 1);
    auto *toggle = new Switch;
    toggle->setObjectName(QStringLiteral("enabledSwitch"));
    toggle->setChecked(plugin.enabled);
    // Connected after the initial setChecked(), so filling in the current state does not start a
    // task. Only the id is captured, as the new state comes with the click.
    connect(toggle, &Switch::clicked, c, [c, id = plugin.id](bool on) { startGuarded(c->setEnabled(id, on)); });
    row->addWidget(toggle, 0, Qt::AlignVCenter);
    column->addLayout(row);

    auto *divider = new PluginDecoratedBox(0, [](const ColorScheme &s) { return s.outlineVariant; });
    divider->setFixedHeight(1);
    column->addWidget(divider);

    auto *buttons = new QHBoxLayout;
    KitButton *uninstall = textButton(u"delete"_qs, u"卸载"_qs);
    KitButton *update = textButton(u"system_update"_qs, u"更新"_qs);
    KitButton *open = textButton(u"open_in_new"_qs, u"打开"_qs);
    KitButton *reload = textButton(u"refresh"_qs, u"重载"_qs);
    buttons->addWidget(uninstall);
    buttons->addWidget(update);
    buttons->addWidget(open);
    buttons->addStretch(1);
    buttons->addWidget(reload);
    // These three handlers pass on the record as it was when the card was built, including its
    // version at that time.
    connect(uninstall, &KitButton::clicked, c, [c, plugin] { startGuarded(c->confirmUninstall(plugin)); });
    connect(update, &KitButton::clicked, c, [c, plugin] { startGuarded(c->checkUpdate(plugin)); });
    connect(open, &KitButton::clicked, c, [c, plugin] { startGuarded(c->openPluginPages(plugin)); });
    // Reloads the whole list, just like the refresh button in the app bar, although it sits on a
    // single card.
    connect(reload, &KitButton::clicked, c, [c] { startGuarded(c->reload()); });
    column->addLayout(buttons);
    return card;
}

} // namespace tavimo
