#pragma once

#include <QWidget>

class QLabel;
class QHBoxLayout;
class QVBoxLayout;

namespace tavimo {

// One row of a settings card: title, optional subtitle and a trailing control or mark. A click
// anywhere on the row (outside the trailing control) emits clicked().
class SettingsRow : public QWidget
{
    Q_OBJECT
public:
    SettingsRow(const QString &title, const QString &subtitle = {}, QWidget *parent = nullptr);

    QLabel *titleLabel() const { return m_title; }
    QLabel *subtitleLabel() const { return m_subtitle; }
    void setSubtitle(const QString &text);
    // Puts the named icon before the title, in the muted text colour; an empty name, none.
    void setLeadingIcon(QStringView name);
    QLabel *leadingIcon() const { return m_leading; }
    // Puts a control (switch, dropdown, button) or a mark at the end of the row.
    void setTrailing(QWidget *widget);
    QWidget *trailing() const { return m_trailing; }
    // Adds a widget under the title (slider blocks).
    void addBelow(QWidget *widget);

signals:
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QLabel *m_title;
    QLabel *m_subtitle;
    QHBoxLayout *m_row;
    QVBoxLayout *m_texts;
    QWidget *m_trailing = nullptr;
    QLabel *m_leading = nullptr;
};

// A thin rule between rows.
QWidget *settingsDivider();

// The rows of one section in order, with a divider between neighbours.
struct SettingsRowList
{
    QList<QWidget *> list;
    void add(QWidget *row)
    {
        if (!list.isEmpty())
            list.append(settingsDivider());
        list.append(row);
    }
};
// A section card: bold title, the trimmed subtitle when not blank, 8 px and the rows.
QWidget *settingsSection(const QString &title, const QString &subtitle, const QList<QWidget *> &rows, bool blur);
// A chevron mark for rows that open something.
QWidget *settingsChevron();

} // namespace tavimo
