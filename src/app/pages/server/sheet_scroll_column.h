#pragma once

class QScrollArea;
class QVBoxLayout;
class QWidget;

namespace tavimo {

// The scrolling part of a server sheet: a column in a frameless scroll area without a sideways
// bar, inside the sheet body's margins. Fill column(), then place() it.
class SheetScrollColumn
{
public:
    SheetScrollColumn(QWidget *sheet, QVBoxLayout *body);

    QWidget *content() const { return m_content; }
    QVBoxLayout *column() const { return m_column; }
    // Ends the column with a stretch and adds the area to the body, taking the height left.
    void place();

private:
    QVBoxLayout *m_body;
    QScrollArea *m_scroll;
    QWidget *m_content;
    QVBoxLayout *m_column;
};

} // namespace tavimo
