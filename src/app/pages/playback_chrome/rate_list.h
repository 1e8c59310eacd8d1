#pragma once

#include <QAbstractButton>
#include <QList>
#include <QWidget>

#include <functional>

class QLabel;

namespace tavimo {

// One rate of the list: a stadium chip; the current rate's chip carries the accent's border over
// a tint of it.
class RateChip : public QAbstractButton
{
    Q_OBJECT
public:
    RateChip(double rate, const QString &text, QWidget *parent);

    double rate() const { return m_rate; }
    bool marked() const { return m_marked; }
    void setMarked(bool marked);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    double m_rate;
    bool m_marked = false;
};

// The rate list the desktop players open over their bars: on a lightly tinted plate with corner
// radius 12, a header with "倍速" and the current rate, then one chip a rate, four to a line. The
// colours come from the theme in scope and the accent from its template, so the list reads on
// the light and the dark chrome alike.
class RateList : public QWidget
{
    Q_OBJECT
public:
    static constexpr int listWidth = 290;
    static constexpr double plateRadius = 12;

    // `label` words a rate ("1.25"); the chips and the header add "x".
    RateList(const QList<double> &rates, std::function<QString(double)> label, QWidget *parent = nullptr);

    // Marks the chip within 0.01 of the rate and shows the rate in the header.
    void setCurrentRate(double rate);
    void setChipsEnabled(bool enabled);
    const QList<RateChip *> &chips() const { return m_chips; }
    // The marked chip, none when no rate of the list is current.
    RateChip *currentChip() const;
    QLabel *currentRateLabel() const { return m_current; }

    // The plate's fill, the accent and the ink under a theme scope, as the list draws them.
    struct Colors
    {
        QColor plate;
        QColor border;
        QColor ink;
        QColor accent;
        QColor chip;
        QColor markedChip;
    };
    static Colors colorsOf(const QWidget *w);

signals:
    void rateChosen(double rate);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void applyInk();

    std::function<QString(double)> m_label;
    QLabel *m_title;
    QLabel *m_current;
    QList<RateChip *> m_chips;
};

} // namespace tavimo
