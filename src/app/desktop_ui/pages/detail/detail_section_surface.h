#pragma once

#include <QWidget>

namespace tavimo {

// The rounded, bordered panel the detail sections lie on: a plain surface fill, or a diagonal
// gradient from the tint to the surface.
class DetailSectionSurface : public QWidget
{
    Q_OBJECT
public:
    enum class Fill { plain, gradient };
    explicit DetailSectionSurface(Fill fill = Fill::plain, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Fill m_fill;
};

} // namespace tavimo
