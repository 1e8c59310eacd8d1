#include "app/pages/settings/settings_scaffold.h"

#include "ui/components/app_bar.h"
#include "ui/components/glass_app_bar.h"

#include <QHBoxLayout>
#include <QScrollArea>
#include <QVBoxLayout>

namespace tavimo {

SettingsScaffold::SettingsScaffold(const QString &title, bool blur, double maxWidth, QWidget *parent)
    : QWidget(parent)
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    m_bar = new GlassAppBar(new AppBar(title), blur, 18);
    outer->addWidget(m_bar);

    m_scroll = new QScrollArea;
    m_scroll->setObjectName(u"settingsScroll"_qs);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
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
    centre->addWidget(m_body, 1, Qt::AlignTop | Qt::AlignHCenter);
    m_scroll->setWidget(canvas);
}

void SettingsScaffold::setBlur(bool blur) { m_bar->setEnableBlur(blur); }

} // namespace tavimo
