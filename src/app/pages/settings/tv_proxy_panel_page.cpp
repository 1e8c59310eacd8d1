/*
 * Builds a page with an app bar, a refresh button and a centred, selectable label, then fills the
 * label through the same reload() the button calls. Nothing is fetched: a reload writes the
 * address out again.
 */
#include "app/pages/settings/tv_proxy_panel_page.h"

#include "ui/components/app_bar.h"
#include "ui/components/material_icons.h"

#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

namespace tavimo {

TvProxyPanelPage::TvProxyPanelPage(QUrl address, QWidget *parent) : QWidget(parent), m_address(std::move(address))
{
    setObjectName(u"tvProxyPanelPage"_qs);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    auto *bar = new AppBar(u"代理面板"_qs);
    auto *refresh = new QToolButton;
    refresh->setObjectName(u"refresh"_qs);
    MaterialIcons::set(refresh, u"refresh", MaterialIcons::large);
    refresh->setToolTip(u"刷新"_qs);
    connect(refresh, &QToolButton::clicked, this, &TvProxyPanelPage::reload);
    bar->addAction(refresh);
    column->addWidget(bar);
    m_body = new QLabel;
    m_body->setAlignment(Qt::AlignCenter);
    m_body->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(m_body, 1);
    // Must come after m_body is created, since reload() writes to it. This first call counts too,
    // so reloads() is 1 on a new page.
    reload();
}

void TvProxyPanelPage::reload()
{
    ++m_reloads;
    m_body->setText(m_address.toString());
}

} // namespace tavimo
