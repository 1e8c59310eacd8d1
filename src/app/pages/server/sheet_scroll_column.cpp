#include "app/pages/server/sheet_scroll_column.h"

#include <QScrollArea>
#include <QVBoxLayout>

namespace tavimo {

SheetScrollColumn::SheetScrollColumn(QWidget *sheet, QVBoxLayout *body)
    : m_body(body), m_scroll(new QScrollArea(sheet)), m_content(new QWidget), m_column(new QVBoxLayout(m_content))
{
    m_body->setContentsMargins(16, 8, 16, 16);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_column->setContentsMargins(0, 0, 4, 0);
    m_column->setSpacing(10);
}

void SheetScrollColumn::place()
{
    m_column->addStretch(1);
    m_scroll->setWidget(m_content);
    // The area sets the content to fill its background; the sheet's surface shows through instead.
    m_content->setAutoFillBackground(false);
    m_body->addWidget(m_scroll, 1);
}

} // namespace tavimo
