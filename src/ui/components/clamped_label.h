#pragma once

#include <QLabel>

namespace tavimo {

// A plain-text label wrapped to at most maxLines lines of its width; when the text does not fit,
// the last line ends in an ellipsis. The height follows the lines actually shown.
class ClampedLabel : public QLabel
{
    Q_OBJECT
public:
    ClampedLabel(QString text, int maxLines, QWidget *parent = nullptr);

    const QString &fullText() const { return m_text; }
    void setFullText(QString text);
    int maxLines() const { return m_maxLines; }
    // The lines shown at the given width.
    QStringList lines(int width) const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void refresh();

    QString m_text;
    int m_maxLines;
};

} // namespace tavimo
