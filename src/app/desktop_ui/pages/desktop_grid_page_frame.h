#pragma once

#include <QWidget>

class QToolButton;
class QVBoxLayout;

namespace tavimo {

class AppBar;
class Navigator;

// The frame of the pages the home pushes: an app bar with back and the title over the
// palette's background, and a body with 16 px of padding.
class DesktopGridPageFrame : public QWidget
{
    Q_OBJECT
public:
    explicit DesktopGridPageFrame(const QString &title, QWidget *parent = nullptr);

    AppBar *appBar() const { return m_bar; }
    // Adds a refresh icon button to the bar.
    QToolButton *addRefreshButton(const QString &tooltip);
    // Replaces the body's content.
    void setBody(QWidget *body);
    QWidget *body() const { return m_body; }
    // Takes this page off its navigator.
    void close();

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    Navigator *navigator() const;

    AppBar *m_bar;
    QToolButton *m_back;
    QVBoxLayout *m_bodyLayout;
    QWidget *m_body = nullptr;
};

} // namespace tavimo
