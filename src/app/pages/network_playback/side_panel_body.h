#pragma once

#include <QScrollArea>

class QLabel;
class QVBoxLayout;

namespace tavimo {

class PlaybackChromeButton;

// Scrolling body of one desktop side panel over the panel's glass. Panels rebuild their rows
// only when what they show has changed, so a drag on one of their controls is never cut off
// by the page's frequent repaints.
class SidePanelBody : public QScrollArea
{
    Q_OBJECT
public:
    explicit SidePanelBody(const QString &objectName, QWidget *parent = nullptr);

protected:
    // True when the shown content differs from the given key (and remembers it).
    bool contentChanged(const QString &key);
    void clearRows();
    QVBoxLayout *column() const { return m_column; }
    QLabel *addText(const QString &text, bool bold = false, bool centred = false);
    PlaybackChromeButton *addRow(const QString &title, const QString &detail, bool active, const QString &objectName);
    PlaybackChromeButton *addButton(const QString &text, const QString &objectName, const QString &iconName = {});
    void addDivider();
    void finishRows();

private:
    QWidget *m_content;
    QVBoxLayout *m_column;
    QString m_key;
    bool m_built = false;
};

} // namespace tavimo
