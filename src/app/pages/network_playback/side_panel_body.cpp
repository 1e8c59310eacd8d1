#include "app/pages/network_playback/side_panel_body.h"

#include "app/pages/network_playback/playback_chrome_button.h"

#include <QLabel>
#include <QVBoxLayout>

namespace tavimo {

SidePanelBody::SidePanelBody(const QString &objectName, QWidget *parent) : QScrollArea(parent)
{
    setObjectName(objectName);
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setFocusPolicy(Qt::NoFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_content = new QWidget;
    m_content->setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    m_column = new QVBoxLayout(m_content);
    m_column->setContentsMargins(10, 10, 10, 10);
    m_column->setSpacing(6);
    setWidget(m_content);
    // The scroll area fills its content by default; the panel's glass shows through instead.
    m_content->setAutoFillBackground(false);
}

bool SidePanelBody::contentChanged(const QString &key)
{
    if (m_built && key == m_key)
        return false;
    m_built = true;
    m_key = key;
    return true;
}

namespace {

// Empties a layout, its nested layouts included. Deleting a layout leaves its widgets behind,
// unmanaged but still shown, so each widget goes on its own; a row whose click led here goes
// once that click is over.
void clearLayout(QLayout *layout)
{
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *w = item->widget()) {
            w->hide();
            w->deleteLater();
        } else if (QLayout *nested = item->layout()) {
            clearLayout(nested);
            nested->deleteLater();
            continue; // the nested layout is its own item
        }
        delete item;
    }
}

} // namespace

void SidePanelBody::clearRows()
{
    clearLayout(m_column);
}

QLabel *SidePanelBody::addText(const QString &text, bool bold, bool centred)
{
    auto *label = new QLabel(text, m_content);
    label->setWordWrap(true);
    if (bold) {
        QFont f = label->font();
        f.setBold(true);
        label->setFont(f);
    }
    if (centred)
        label->setAlignment(Qt::AlignCenter);
    m_column->addWidget(label);
    return label;
}

PlaybackChromeButton *SidePanelBody::addRow(const QString &title, const QString &detail, bool active,
                                            const QString &objectName)
{
    auto *row = new PlaybackChromeButton(PlaybackChromeButton::Shape::Row, title, m_content);
    row->setObjectName(objectName);
    if (!detail.isEmpty())
        row->setDetail(detail);
    row->setActive(active);
    m_column->addWidget(row);
    return row;
}

PlaybackChromeButton *SidePanelBody::addButton(const QString &text, const QString &objectName, const QString &iconName)
{
    auto *button = new PlaybackChromeButton(PlaybackChromeButton::Shape::Chip, text, m_content);
    button->setIconName(iconName);
    button->setObjectName(objectName);
    m_column->addWidget(button, 0, Qt::AlignHCenter);
    return button;
}

void SidePanelBody::addDivider()
{
    auto *line = new QFrame(m_content);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    m_column->addWidget(line);
}

void SidePanelBody::finishRows()
{
    m_column->addStretch(1);
}

} // namespace tavimo
