#pragma once

#include <QPointer>

#include <QDialog>

class QVBoxLayout;

namespace tavimo {

struct AppTheme;

// The kit's modal bottom sheet: anchored to the bottom of its parent's window, with a drag
// handle, rounded top corners and the theme's surface. Subclasses fill body() and close with
// accept() or reject(); dismissing (Escape, the back action) rejects. Shown and awaited with
// execDialog(). While shown it follows the theme in force where it opened: a change of theme
// repaints its fill and hands its controls the new palette.
class BottomSheet : public QDialog
{
    Q_OBJECT
public:
    static constexpr int maxWidth = 720;

    explicit BottomSheet(QWidget *parent);
    ~BottomSheet() override;

    QVBoxLayout *body() const { return m_body; }
    QSize sizeHint() const override;

protected:
    // The sheet's fill under the theme in force where it opens: the theme's low surface container.
    virtual QColor surfaceColor(const AppTheme &theme) const;
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void placeInWindow();
    // A window inherits no palette from its parent: the theme's palette is given again at each
    // showing and at each change of the theme.
    void applyTheme();

    QVBoxLayout *m_body;
    // Dims the window the sheet stands over while it is shown.
    QPointer<QWidget> m_barrier;
};

} // namespace tavimo
