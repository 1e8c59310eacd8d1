#pragma once

#include "app/pages/detail/header_tone_filter.h"
#include "ui/components/cover_picture.h"

#include <QCoroTask>
#include <QHash>
#include <QGraphicsEffect>
#include <QList>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QWidget>

#include <functional>
#include <optional>

class QAbstractScrollArea;
class QLabel;
class QVBoxLayout;
class QPushButton;
class QVariantAnimation;

namespace tavimo {

class AppState;
class Navigator;
struct ChapterInfo;

// A network picture at a fixed aspect ratio with rounded corners; an empty address or a failed
// load shows a box of black at 26 %.
class DetailPicture : public QWidget
{
    Q_OBJECT
public:
    DetailPicture(std::optional<QString> url, double aspect, double radius, QWidget *parent = nullptr);

    bool hasHeightForWidth() const override { return m_aspect > 0; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    const CoverPicture &picture() const { return m_picture; }
    void setToneFilter(HeaderToneFilter filter);
    const HeaderToneFilter &toneFilter() const { return m_filter; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    CoverPicture m_picture;
    HeaderToneFilter m_filter;
    QImage m_grey; // greyscale copy of the picture for the greyscale filter
    qint64 m_greyKey = 0;
    double m_aspect;
    double m_radius;
};

// The glass panel of the detail pages: black at 46 % to 34 % diagonally, a white hairline at
// 20 % and, with blur on, a blur of what lies behind it.
class DetailGlassPanel : public QWidget
{
    Q_OBJECT
public:
    DetailGlassPanel(QWidget *child, bool blur, int padding, double radius, QWidget *parent = nullptr);

    bool blur() const { return m_blur; }
    // Keeps the panel at a width-to-height ratio (0: the content's height).
    void setAspect(double aspect);
    bool hasHeightForWidth() const override { return m_aspect > 0 || QWidget::hasHeightForWidth(); }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    bool m_blur;
    double m_radius;
    double m_aspect = 0;
};

// A card that runs its action on a left click released inside it.
class DetailTapCard : public QWidget
{
    Q_OBJECT
public:
    explicit DetailTapCard(std::function<void()> onTap, QWidget *parent = nullptr);
    void tap();

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    std::function<void()> m_onTap;
};

// A horizontal list with shaded ends: over it, ignoring the pointer, a strip 18 wide at each end
// fades from the shade to clear. The shade is black at 42 % in a dark theme, 34 % in a light one.
class DetailEdgeFade : public QWidget
{
    Q_OBJECT
public:
    static constexpr int stripWidth = 18;
    explicit DetailEdgeFade(QWidget *list, QWidget *parent = nullptr);
    static QColor shade(bool dark);
    QWidget *list() const { return m_list; }
    QWidget *overlay() const { return m_overlay; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QWidget *m_list;
    QWidget *m_overlay;
};

// Scales its widget to 1.05 about the centre while the pointer is over it and back to 1.0 when it
// leaves, over 140 ms with an ease-out curve. A widget built under a resting pointer starts
// scaled up, as the one it replaced was.
class DetailHoverScale : public QGraphicsEffect
{
    Q_OBJECT
public:
    static constexpr double hoveredScale = 1.05;
    static constexpr int durationMs = 140;
    // Installs itself on the target, which owns it.
    static DetailHoverScale *install(QWidget *target);
    bool hovered() const { return m_hovered; }
    double scale() const { return m_scale; }
    const QVariantAnimation *animation() const { return m_animation; }

protected:
    QRectF boundingRectFor(const QRectF &rect) const override;
    void draw(QPainter *painter) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit DetailHoverScale(QWidget *target);
    void setHovered(bool hovered, bool animate);

    QWidget *m_target;
    QVariantAnimation *m_animation;
    bool m_hovered = false;
    bool m_fresh = false; // shown in this event-loop turn
    double m_scale = 1.0;
};

namespace detail_view {

// White text of the given size and weight at the given opacity.
QLabel *text(const QString &content, double pointSize, bool bold, double opacity = 1.0, QWidget *parent = nullptr);
QLabel *sectionTitle(const QString &content);
// A titled section: the title over a column 8 apart, laid on the section; answers the column
// the section's content goes in.
QVBoxLayout *titledColumn(QWidget *section, QLabel *title);
// The "章节" section: a pill of name and start time per chapter, wrapping.
QWidget *chapterPills(const QList<ChapterInfo> &chapters);
// A rounded chip: white text on black at 32 % with a white border at 22 %.
QLabel *pill(const QString &content);
// The pill of a community rating: a star and the rating with one decimal.
QWidget *ratingPill(double rating);
QPushButton *actionButton(const QString &icon, const QString &label, bool primary, std::function<void()> onTap);
// Switches a rebuilt action button from the content its namesake showed at the page's last
// build, when that differs, and remembers the new content under the button's object name.
void switchContent(QPushButton *button, QHash<QString, QString> &lastKeys);
// The frosted panel of the detail pages around a child.
QWidget *glassPanel(QWidget *child, bool blur, int padding = 16, double radius = 16);
// The detail pages are dark in either theme: the kit views placed on them (poster tiles, plugin
// contributions) take the dark theme of the current template.
void useDarkTheme(QWidget *area, AppState &appState);
// The plugin slot of a detail page: enabled plugins' contributions to `slotId`, taking no space
// while there are none. It carries the slot's parameters in its "params" property.
QWidget *pluginSlot(AppState &appState, const QString &slotId, const QVariantMap &params,
                          Qt::Orientation orientation);
// The same slot kept in `kept` across the page's rebuilds, so that its plugins keep their
// runtimes and script state; a kept slot renders again with the new parameters.
QWidget *pluginSlot(QPointer<QWidget> &kept, AppState &appState, const QString &slotId, const QVariantMap &params,
                    Qt::Orientation orientation);
// The navigation row over the top of a detail page: back, home, menu; cast, search, settings.
QWidget *topNavRow(QWidget *page, Navigator *navigator, bool menuWithSpace);
// "<label> 功能待接入".
void showHint(QWidget *context, const QString &label);
// Gives the widgets a transparent window colour, so that a backdrop capture through them sees
// what lies behind instead of the page colour.
void clearBackground(std::initializer_list<QWidget *> widgets);
// Pulling the page's scroll view down from its top runs `reload` (not while `busy` says a load
// runs); the reload's first step returns the page to its loading view.
void pullToReload(QAbstractScrollArea *scroll, std::function<bool()> busy, std::function<QCoro::Task<>()> reload);
// A horizontal row that scrolls sideways.
QWidget *horizontalRow(const QList<QWidget *> &items, int spacing, int height);
// The same row inside the edge fade, each item scaling up under the pointer.
QWidget *fadedRow(const QList<QWidget *> &items, int spacing, int height);

struct PickRow
{
    QString title;
    QString subtitle;
    bool marked = false;
    bool enabled = true;
    bool header = false;
};
// A modal sheet listing the rows; the index of the tapped row, none when closed without a choice.
QCoro::Task<std::optional<int>> pick(QWidget *parent, QList<PickRow> rows);

} // namespace detail_view

} // namespace tavimo
