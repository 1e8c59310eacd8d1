#pragma once

#include <QWidget>

class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace tavimo {

class GlassAppBar;
class Navigator;

// The frame of the settings pages: a glass app bar with the centred title over a scrolling
// column of section cards, at most `maxWidth` wide and centred, the scrollbar at the window edge.
class SettingsScaffold : public QWidget
{
    Q_OBJECT
public:
    SettingsScaffold(const QString &title, bool blur, double maxWidth, QWidget *parent = nullptr);

    // Sections are added here, 12 apart.
    QVBoxLayout *column() const { return m_column; }
    QScrollArea *scrollArea() const { return m_scroll; }
    GlassAppBar *appBar() const { return m_bar; }
    QWidget *body() const { return m_body; }
    void setBlur(bool blur);
    QToolButton *backButton() const { return m_back; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    Navigator *navigator() const;

    GlassAppBar *m_bar;
    QScrollArea *m_scroll;
    QWidget *m_body;
    QVBoxLayout *m_column;
    QToolButton *m_back;
};

} // namespace tavimo
