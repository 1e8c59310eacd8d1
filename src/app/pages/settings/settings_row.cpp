/*
 * Lays out a settings row as one horizontal line: an optional icon, a column of texts that takes
 * the spare width, and an optional control at the end. The free functions below make the divider,
 * the chevron and the card that stacks finished rows under a heading. A row only reports a left
 * click by its signal; what the click does is up to the code that connects to it.
 */
#include "app/pages/settings/settings_row.h"

#include "ui/components/app_panel.h"
#include "ui/components/material_icons.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QVBoxLayout>

namespace tavimo {

SettingsRow::SettingsRow(const QString &title, const QString &subtitle, QWidget *parent) : QWidget(parent)
{
    m_row = new QHBoxLayout(this);
    m_row->setContentsMargins(0, 8, 0, 8);
    m_row->setSpacing(12);
    m_texts = new QVBoxLayout;
    m_texts->setSpacing(2);
    m_title = new QLabel(title);
    m_title->setObjectName(u"rowTitle"_qs);
    m_title->setWordWrap(true);
    QFont f = m_title->font();
    f.setPixelSize(15);
    m_title->setFont(f);
    m_texts->addWidget(m_title);
    m_subtitle = new QLabel;
    m_subtitle->setObjectName(u"rowSubtitle"_qs);
    m_subtitle->setWordWrap(true);
    m_subtitle->setTextFormat(Qt::PlainText);
    QFont sf = m_subtitle->font();
    sf.setPixelSize(12);
    m_subtitle->setFont(sf);
    m_texts->addWidget(m_subtitle);
    m_row->addLayout(m_texts, 1);
    // Goes through the setter so that the cut, the tooltip and the hiding apply to the first text
    // too.
    setSubtitle(subtitle);
}

void SettingsRow::setSubtitle(const QString &text)
{
    // Long values (paths, URLs) are cut to two lines.
    QString shown = text;
    // Up to 160 characters stay whole; a text of 200 keeps its first 157 and gets the ellipsis,
    // 158 in all.
    if (shown.size() > 160)
        shown = shown.left(157) + u"…"_qs;
    m_subtitle->setText(shown);
    // An uncut text sets an empty tooltip, which clears the one left by an earlier, longer text.
    m_subtitle->setToolTip(shown == text ? QString() : text);
    m_subtitle->setVisible(!text.isEmpty());
}

void SettingsRow::setLeadingIcon(QStringView name)
{
    if (name.isEmpty()) {
        // Deleting the label also takes it out of the layout, and the null pointer lets a later
        // call create it again.
        delete m_leading;
        m_leading = nullptr;
        return;
    }
    if (!m_leading) {
        m_leading = new QLabel(this);
        m_leading->setObjectName(u"rowIcon"_qs);
        m_leading->setFixedSize(MaterialIcons::large, MaterialIcons::large);
        // Beside the title's first line, also where a slider or a second line follows.
        m_row->insertWidget(0, m_leading, 0, Qt::AlignTop);
    }
    MaterialIcons::set(m_leading, name, MaterialIcons::large, QPalette::PlaceholderText);
}

void SettingsRow::setTrailing(QWidget *widget)
{
    // The old control is deleted once control returns to the event loop, so it can be replaced
    // from a handler of its own signal.
    if (m_trailing)
        m_trailing->deleteLater();
    m_trailing = widget;
    if (widget)
        m_row->addWidget(widget, 0, Qt::AlignVCenter);
}

void SettingsRow::addBelow(QWidget *widget) { m_texts->addWidget(widget); }

void SettingsRow::mouseReleaseEvent(QMouseEvent *event)
{
    // The press grabs the mouse, so a release can arrive from outside the row; dragging off the
    // row before letting go thus cancels the click.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && isEnabled())
        emit clicked();
    QWidget::mouseReleaseEvent(event);
}

QWidget *settingsDivider()
{
    auto *line = new QFrame;
    line->setObjectName(u"settingsDivider"_qs);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setFixedHeight(1);
    QPalette p = line->palette();
    // A plain line is drawn in the WindowText colour, so the muted Mid colour is copied there.
    p.setColor(QPalette::WindowText, p.color(QPalette::Mid));
    line->setPalette(p);
    return line;
}

QWidget *settingsChevron()
{
    auto *label = new QLabel(u"›"_qs);
    label->setObjectName(u"chevron"_qs);
    QFont f = label->font();
    f.setPixelSize(20);
    label->setFont(f);
    return label;
}

QWidget *settingsSection(const QString &title, const QString &subtitle, const QList<QWidget *> &rows, bool blur)
{
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *heading = new QLabel(title);
    heading->setObjectName(u"sectionTitle"_qs);
    QFont f = heading->font();
    f.setPixelSize(17);
    f.setWeight(QFont::Bold);
    heading->setFont(f);
    column->addWidget(heading);
    // A subtitle of spaces only counts as none and adds neither the label nor the gap.
    const QString sub = subtitle.trimmed();
    if (!sub.isEmpty()) {
        column->addSpacing(2);
        auto *subLabel = new QLabel(sub);
        subLabel->setObjectName(u"sectionSubtitle"_qs);
        QFont sf = subLabel->font();
        sf.setPixelSize(12);
        subLabel->setFont(sf);
        column->addWidget(subLabel);
    }
    column->addSpacing(8);
    // The layout already belongs to content, so adding a row makes content its parent and the card
    // owns it from here on.
    for (QWidget *row : rows)
        column->addWidget(row);
    auto *panel = new AppPanel(content, AppPanel::sectionPadding, blur);
    panel->setObjectName(u"section:"_qs + title);
    return panel;
}

} // namespace tavimo
