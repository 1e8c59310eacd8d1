#pragma once

#include "app/pages/detail/header_tone_filter.h"
#include "app/pages/detail/tv_detail_layout.h"

#include <QColor>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace tavimo {

class TvFocusable;

// The drawing pieces shared by the remote-control layouts of the show and episode pages.
namespace tv_detail_view {

struct Look
{
    double s = 1;
    bool dark = true;
    QColor primary;
    QColor secondary;
    // The primary colour at the dark or the light opacity.
    QColor primaryAt(double dark, double light) const;
};
Look lookOf(const QWidget *context);

// The full-screen backdrop under a black gradient, and one scrolling column over it, inset,
// at most 1600 wide and centred.
class Scaffold : public QWidget
{
    Q_OBJECT
public:
    Scaffold(const QString &backdropUrl, std::optional<HeaderToneFilter> filter, QWidget *parent = nullptr);

    QVBoxLayout *column() const { return m_column; }
    QScrollArea *scroll() const { return m_scroll; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QWidget *m_backdrop;
    QWidget *m_shade;
    QScrollArea *m_scroll;
    QVBoxLayout *m_column;
};

// White text; weight 100..900.
QLabel *text(const QString &content, double pointSize, int weight, double opacity = 1.0);
// The poster beside the text column.
QWidget *header(const QString &posterUrl, QWidget *textColumn, const Look &look);
QWidget *ratingLine(const tv_detail::RatingLine &line, const Look &look);
// The pill row (large rounded buttons) or the menu row, wrapped with the button spacing. Only
// pills take autofocus, and only when `autofocus` allows it.
QWidget *buttonRow(const QList<tv_detail::Button> &buttons, bool pills, const Look &look, bool autofocus,
                   const std::function<void(tv_detail::Action)> &onAction);
// "tvButton_play", "tvButton_favorite", ...: the focus keeps its place across rebuilds by it.
QString buttonName(tv_detail::Action action);

// What the text column beside the poster shows, top to bottom. Empty lines are left out.
struct HeroTexts
{
    QString title;
    std::optional<QString> episodeLine;
    tv_detail::RatingLine rating;
    QString dateLine;
    QList<tv_detail::Button> pills;
    // Makes what stands right under the pills, before the menu row.
    std::function<QWidget *()> underPills;
    QList<tv_detail::Button> menu;
    QString overview;
};
// The title, the episode line, the rating and date lines, the pill and menu rows and the
// overview, as one column.
QWidget *heroColumn(const HeroTexts &texts, const Look &look, bool autofocus,
                    const std::function<void(tv_detail::Action)> &onAction);
// A rail card: the picture at its aspect over the one-line label.
TvFocusable *railCard(const QString &pictureUrl, double aspect, const QString &label, int width, bool placeholderPerson,
                      QColor background, QColor focused, const Look &look, std::function<void()> onPressed);
// A sideways-scrolling list of the widgets.
QWidget *rail(const QList<QWidget *> &items, int spacing, int height);
QWidget *mediaInfoSection(const tv_detail::MediaInfo &info, const Look &look, bool episodePage);

// Gives the focus back to the descendant of that name once the rebuilt view is shown.
void restoreFocus(QWidget *view, const QString &name);

// Remembers which named element of a page last held the focus, so that a rebuilt layout gives
// it back: also while a picker's window holds the focus, and across rebuilds that follow each
// other before the focus has come back.
class FocusMemory : public QObject
{
    Q_OBJECT
public:
    explicit FocusMemory(QWidget *page);
    QString name() const { return m_name; }

private:
    QWidget *m_page;
    QString m_name;
};

} // namespace tv_detail_view

} // namespace tavimo
