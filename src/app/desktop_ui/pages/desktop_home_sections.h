#pragma once

#include "app/desktop_ui/models/desktop_ui_language.h"
#include "app/desktop_ui/panels/cover_candidate_image.h"
#include "app/desktop_ui/panels/desktop_media_card.h"
#include "server_api/services/library_info.h"
#include "server_api/services/media_item.h"
#include "state/server_access.h"

#include <QScrollArea>
#include <QWidget>

#include <functional>
#include <optional>

class QVariantAnimation;

namespace tavimo {

// Picture addresses of the home's views, de-duplicated, in order of preference.
std::optional<QString> homeImageUrlById(const std::optional<ServerAccess> &access, const QString &imageType,
                                        const std::optional<QString> &itemId, int maxWidth);
QStringList libraryImageCandidates(const std::optional<ServerAccess> &access, const LibraryInfo &library);
QStringList coverImageCandidates(const std::optional<ServerAccess> &access, const MediaItem &item);
// A library card's covers: the library's own, then those of its first 8 items, stopping once
// 12 or more are collected.
QStringList categoryCardCandidates(const std::optional<ServerAccess> &access, const LibraryInfo &library,
                                   const QList<MediaItem> &items);

// One library of the strip: its cover chain under a shade, its name, hover enlargement.
class DesktopCategoryCard : public QWidget
{
    Q_OBJECT
public:
    DesktopCategoryCard(QString name, QStringList candidates, std::function<void()> onTap, QWidget *parent = nullptr);
    const QString &name() const { return m_name; }
    const CoverCandidateImage &image() const { return m_image; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void animateTo(bool highlighted);

    QString m_name;
    CoverCandidateImage m_image;
    std::function<void()> m_onTap;
    bool m_hovered = false;
    bool m_focused = false;
    double m_progress = 0;
    QVariantAnimation *m_animation;
};

// The "Libraries" heading and the horizontal strip of library cards; the mouse wheel scrolls it
// sideways with a short linear glide, and a chosen card is centred before its library opens.
class DesktopCategoryStrip : public QWidget
{
    Q_OBJECT
public:
    static constexpr int spacing = 16;
    static constexpr int centreMs = 260;

    struct Glide
    {
        double target = 0;
        int durationMs = 0;
    };

    DesktopCategoryStrip(QList<LibraryInfo> libraries, std::function<QList<MediaItem>(const LibraryInfo &)> homeItems,
                         std::optional<ServerAccess> access, DesktopUiLanguage language,
                         std::function<void(const LibraryInfo &)> onOpen, QWidget *parent = nullptr);

    static double cardWidthFor(double availableWidth);
    // The glide for a wheel delta from the offset within 0..maxOffset; none when it moves nothing.
    static std::optional<Glide> wheelGlide(double offset, double maxOffset, double dx, double dy);
    static double centreTarget(int index, double cardWidth, double viewportWidth, double maxOffset);

    QScrollArea *scroller() const { return m_scroll; }
    QList<DesktopCategoryCard *> cards() const { return m_cards; }
    double cardWidth() const { return m_cardWidth; }
    // The running or last glide's end and duration.
    QVariantAnimation *glide() const { return m_glide; }
    void centreCard(int index);

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void layoutCards();
    void glideTo(double target, int durationMs, bool linear);

    QScrollArea *m_scroll = nullptr;
    QWidget *m_row = nullptr;
    QList<DesktopCategoryCard *> m_cards;
    double m_cardWidth = 156;
    QVariantAnimation *m_glide;
};

// "View all": link colour, accent while hovered; without an action it only reacts to hover.
class DesktopViewAllLink : public QWidget
{
    Q_OBJECT
public:
    DesktopViewAllLink(QString text, std::function<void()> onTap, QWidget *parent = nullptr);
    bool hasAction() const { return bool(m_onTap); }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QString m_text;
    std::function<void()> m_onTap;
    bool m_hovered = false;
};

struct DesktopPosterRailInputs
{
    QString title;
    QList<MediaItem> items;
    std::optional<ServerAccess> access;
    bool loading = false;
    DesktopUiLanguage language = DesktopUiLanguage::zhCn;
    std::function<void(const MediaItem &)> onOpen;
    std::function<bool(const QString &)> isFavorite;
    std::function<void(const QString &)> toggleFavorite;
    // The played-mark action of an item's card, or none.
    std::function<std::function<void()>(const MediaItem &)> playedAction;
    std::function<void()> onViewAll;
    double cardWidth = 160;
    double aspectRatio = 2.0 / 3.0;
    int railHeight = 294;
    bool showBadge = true;
    bool showProgress = false;
    std::function<QString(const MediaItem &)> titleOf;
    std::function<QString(const MediaItem &)> subtitleOf;
    int subtitleLines = 1;
};

// A titled horizontal rail of poster cards with its "View all" link.
class DesktopPosterRail : public QWidget
{
    Q_OBJECT
public:
    explicit DesktopPosterRail(DesktopPosterRailInputs inputs, QWidget *parent = nullptr);
    const DesktopPosterRailInputs &inputs() const { return m_inputs; }
    QList<DesktopMediaCard *> cards() const { return m_cards; }
    DesktopViewAllLink *viewAll() const { return m_viewAll; }
    // The message in place of the cards ("Loading...", "No media found"), or empty.
    QString message() const { return m_message; }

private:
    DesktopPosterRailInputs m_inputs;
    QList<DesktopMediaCard *> m_cards;
    DesktopViewAllLink *m_viewAll;
    QString m_message;
};

// A translucent red box with the error and a Retry button.
class DesktopErrorBanner : public QWidget
{
    Q_OBJECT
public:
    DesktopErrorBanner(const QString &message, std::function<void()> onRetry, DesktopUiLanguage language,
                       QWidget *parent = nullptr);
    QString message() const { return m_message; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_message;
};

// The favorites tab's box while nothing is marked.
class DesktopFavoritesEmptyBox : public QWidget
{
    Q_OBJECT
public:
    explicit DesktopFavoritesEmptyBox(DesktopUiLanguage language, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};

// Paints the home's decorative background: a light wash and two faint accent circles.
void paintDesktopDecorativeBackground(QPainter &painter, const QRectF &rect, const QWidget *context);

} // namespace tavimo
