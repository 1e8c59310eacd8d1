/*
 * Frames a settings page with an app bar on top and a scroll area below, whose centred body holds
 * the column for the sections. The navigator is looked up when needed and not stored, so the frame
 * can be built first and placed in a navigator later. Whether the back button appears is decided
 * anew when the frame is shown.
 */
#include "app/pages/settings/settings_scaffold.h"

#include "ui/components/app_bar.h"
#include "ui/components/material_icons.h"
#include "ui/components/glass_app_bar.h"

#include "ui/navigator.h"

#include <QHBoxLayout>
#include <QToolButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace tavimo {

SettingsScaffold::SettingsScaffold(const QString &title, bool blur, double maxWidth, QWidget *parent)
    : QWidget(parent)
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto *bar = new AppBar(title);
    bar->setCenterTitle(true);
    // Shown only while the page stands over another route of a navigator.
    m_back = new QToolButton;
    m_back->setObjectName(u"settingsBack"_qs);
    m_back->setToolTip(u"返回"_qs);
    m_back->setAutoRaise(true);
    MaterialIcons::set(m_back, u"arrow_back", MaterialIcons::large);
    m_back->hide();
    // Without an enclosing navigator a click does nothing.
    connect(m_back, &QToolButton::clicked, this, [this] {
        if (Navigator *nav = navigator())
            nav->maybePop();
    });
    bar->setLeading(m_back);
    m_bar = new GlassAppBar(bar, blur, 18);
    outer->addWidget(m_bar);

    m_scroll = new QScrollArea;
    m_scroll->setObjectName(u"settingsScroll"_qs);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    // With the bar permanently there, the viewport keeps its width when the content grows past the
    // window, and the centred column does not jump.
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_scroll->viewport()->setAutoFillBackground(false);
    outer->addWidget(m_scroll, 1);

    auto *canvas = new QWidget;
    canvas->setAutoFillBackground(false);
    auto *centre = new QHBoxLayout(canvas);
    centre->setContentsMargins(0, 0, 0, 0);
    m_body = new QWidget;
    m_body->setObjectName(u"settingsBody"_qs);
    m_body->setMaximumWidth(int(maxWidth));
    m_body->setAutoFillBackground(false);
    m_column = new QVBoxLayout(m_body);
    m_column->setContentsMargins(16, 12, 16, 24);
    m_column->setSpacing(12);
    // The body takes the width up to its maximum; the stretches share the rest, centring it.
    m_body->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    centre->addStretch(1);
    // With a maximum of 800 in a viewport of 1200, the body stops at 800 and the stretches get
    // about 200 each. Below the maximum the body takes 1000 of 1002 parts, nearly the full width.
    centre->addWidget(m_body, 1000);
    centre->addStretch(1);
    m_scroll->setWidget(canvas);
}

Navigator *SettingsScaffold::navigator() const
{
    return enclosingNavigator(parentWidget());
}

void SettingsScaffold::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    Navigator *nav = navigator();
    // At depth 1 there is nothing to go back to. The ancestor test keeps the button hidden on a
    // page that lies outside the top route, since a pop would close that other route.
    m_back->setVisible(nav && nav->depth() > 1 && nav->top() && nav->top()->isAncestorOf(this));
}

void SettingsScaffold::setBlur(bool blur) { m_bar->setEnableBlur(blur); }

} // namespace tavimo
