#pragma once

#include "app/desktop_ui/panels/cover_candidate_image.h"
#include "ui/desktop_theme_extension.h"
#include "server_api/services/media_item.h"
#include "state/server_access.h"

#include <QPixmap>
#include <QStaticText>
#include <QWidget>

#include <functional>
#include <optional>

class QVariantAnimation;

namespace tavimo {

struct DesktopMediaCardInputs
{
    MediaItem item;
    // None: no image addresses, only the fallback.
    std::optional<ServerAccess> access;
    std::function<void()> onTap;
    std::function<void()> onTogglePlayed;
    std::function<void()> onToggleFavorite;
    QString imageType = QStringLiteral("Primary");
    double width = 160;
    // Width : height of the image area.
    double aspectRatio = 2.0 / 3.0;
    bool showProgress = false;
    bool showTitle = true;
    bool showBadge = false;
    bool isFavorite = false;
    std::optional<QString> title;
    std::optional<QString> subtitle;
    int subtitleMaxLines = 1;
};

// The poster card of the desktop pages: the item's picture (a chain of addresses, else a
// gradient with its name), a hover/focus overlay with play, played, favourite and more buttons,
// an optional corner badge and resume bar, and the title and subtitle under the picture.
class DesktopMediaCard : public QWidget
{
    Q_OBJECT
public:
    static constexpr int animationMs = 180;
    static constexpr int overlayMs = 170;
    static constexpr double highlightScale = 1.05;
    // Room around the image area for the enlarged picture and its shadow.
    static constexpr int inset = 6;

    explicit DesktopMediaCard(DesktopMediaCardInputs inputs = {}, QWidget *parent = nullptr);
    ~DesktopMediaCard() override;

    void setInputs(DesktopMediaCardInputs inputs);
    const DesktopMediaCardInputs &inputs() const { return m_inputs; }

    // The addresses tried in order, de-duplicated: the item's own picture kinds, then its
    // parent's and its series'.
    static QStringList imageCandidates(const MediaItem &item, const std::optional<ServerAccess> &access,
                                       const QString &imageType);
    // The widget height a card of the width needs.
    static int heightFor(double width, double aspectRatio, bool showTitle, int subtitleMaxLines);

    QString titleText() const;
    QString subtitleText() const;
    // Empty when no badge shows.
    QString badgeText() const;
    int subtitleLines() const;
    bool progressShown() const;
    bool highlighted() const { return m_hovered || m_focused; }
    const CoverCandidateImage &image() const { return m_image; }
    // The image area and the overlay's buttons (played, favourite, more) at rest.
    QRectF imageRect() const;
    QRectF buttonRect(int index) const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    // The texts as laid out and shaped for one width; remade only when the inputs, the width or
    // the font change, since shaping text at every frame of a scroll costs more than the rest of
    // a card.
    struct TextLayout
    {
        double width = -1;
        QFont titleFont;
        QFont subtitleFont;
        QFont fallbackFont;
        double titleHeight = 0;
        double subtitleHeight = 0;
        double fallbackLineHeight = 0;
        QStaticText title;
        QList<QStaticText> subtitle;
        // The fallback's lines: with the name (after every address failed) and without.
        QList<QStaticText> fallbackName;
        QList<QStaticText> fallbackPlain;
        QString badge;
        QFont badgeFont;
        QStaticText badgeText;
        double badgeWidth = 0;
        // The badge drawn once in the palette's colour.
        QPixmap badgePixmap;
        QColor badgeColour;
    };

    // What the card at rest looks like depends on, beyond its inputs and font.
    struct RestKey
    {
        qint64 picture = 0;
        bool failed = false;
        QSize size;
        qreal dpr = 1;
        DesktopThemeExtension palette;
        bool operator==(const RestKey &) const = default;
    };

    void paintCard(QPainter &p, const DesktopThemeExtension &palette);
    void setHighlight(bool hovered, bool focused);
    void activateAt(const QPointF &pos);
    // The device pixel size of the image area.
    QSize pictureSize() const;
    const TextLayout &textLayout(double width);
    const QPixmap &badgePixmap(const QColor &colour);
    // The picture cut to the image area's rounded shape.
    const QPixmap &roundedPicture(const QImage &image, const QRectF &area);

    DesktopMediaCardInputs m_inputs;
    CoverCandidateImage m_image;
    bool m_hovered = false;
    bool m_focused = false;
    bool m_pressed = false;
    double m_progress = 0; // 0 at rest, 1 highlighted
    // The picture cropped, scaled and rounded to the image area once, not at every frame.
    QPixmap m_scaled;
    qint64 m_scaledKey = 0;
    TextLayout m_text;
    // The card at rest, drawn once: a scrolling grid repaints every card at every step, and a
    // single copy of pixels is far cheaper than drawing picture, badge and texts again.
    QPixmap m_rest;
    RestKey m_restKey;
    QVariantAnimation *m_animation;
};

} // namespace tavimo
