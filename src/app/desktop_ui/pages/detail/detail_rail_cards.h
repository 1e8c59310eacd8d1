#pragma once

#include "app/desktop_ui/models/desktop_ui_language.h"
#include "server_api/services/media_item.h"
#include "ui/components/cover_picture.h"

#include <QStringList>
#include <QWidget>

#include <functional>

class QPainter;
class QVariantAnimation;

namespace tavimo {

// The common card of the detail rails: click anywhere to tap, the click cursor, and a hover
// that scales the painted card up over 130 ms.
class DetailRailCard : public QWidget
{
    Q_OBJECT
public:
    DetailRailCard(QSize size, double hoverScale, bool easeOut, std::function<void()> onTap, QWidget *parent);
    bool hovered() const { return m_hovered; }
    void click();

protected:
    virtual void paintCard(QPainter &p) = 0;
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    std::function<void()> m_onTap;
    QVariantAnimation *m_scale;
    double m_hoverScale;
    bool m_hovered = false;
    bool m_fresh = false; // shown in this event-loop turn
};

// Tries the picture URLs in turn, from the first paint on, moving on one event-loop turn after
// a failure, and ends on the placeholder once the last one failed.
class DetailCandidatePicture
{
public:
    DetailCandidatePicture(QWidget *owner, QStringList candidates);
    const CoverPicture &current() const { return m_picture; }
    bool exhausted() const;
    bool loading() const;
    int candidateIndex() const { return m_index; }
    void onPaint();

private:
    QWidget *m_owner;
    QStringList m_candidates;
    CoverPicture m_picture;
    int m_index = 0;
    bool m_advancePending = false;
    bool m_started = false;
};

class DetailSeasonCard : public DetailRailCard
{
    Q_OBJECT
public:
    DetailSeasonCard(const MediaItem &season, QString label, QStringList candidates, bool selected,
                     std::function<void()> onTap, QWidget *parent);
    const QString &label() const { return m_label; }
    bool selected() const { return m_selected; }
    const DetailCandidatePicture &picture() const { return m_picture; }

protected:
    void paintCard(QPainter &p) override;

private:
    QString m_label;
    bool m_selected;
    DetailCandidatePicture m_picture;
};

class DetailEpisodeCard : public DetailRailCard
{
    Q_OBJECT
public:
    DetailEpisodeCard(const MediaItem &episode, DesktopUiLanguage language, QStringList candidates, bool isCurrent,
                      std::function<void()> onTap, QWidget *parent);
    const QString &label() const { return m_label; }
    bool isCurrent() const { return m_current; }
    // "Now" on the current card, else empty.
    QString badge() const;
    const DetailCandidatePicture &picture() const { return m_picture; }

protected:
    void paintCard(QPainter &p) override;

private:
    QString m_label;
    DesktopUiLanguage m_language;
    bool m_current;
    DetailCandidatePicture m_picture;
};

class DetailPersonCard : public DetailRailCard
{
    Q_OBJECT
public:
    DetailPersonCard(const MediaPerson &person, QString pictureUrl, DesktopUiLanguage language,
                     std::function<void()> onTap, QWidget *parent);
    QString name() const;
    const QString &roleLine() const { return m_roleLine; }
    bool isVoice() const { return m_voice; }
    const CoverPicture &picture() const { return m_picture; }

protected:
    void paintCard(QPainter &p) override;

private:
    MediaPerson m_person;
    QString m_roleLine;
    bool m_voice = false;
    QString m_pendingUrl; // loads on the first paint, once the card is in view
    CoverPicture m_picture;
};

class DetailSimilarCard : public DetailRailCard
{
    Q_OBJECT
public:
    DetailSimilarCard(const MediaItem &item, std::optional<QString> posterUrl, std::function<void()> onTap,
                      QWidget *parent);
    const QString &badge() const { return m_badge; }
    const CoverPicture &picture() const { return m_picture; }

protected:
    void paintCard(QPainter &p) override;

private:
    QString m_name;
    QString m_badge;
    QString m_pendingUrl; // loads on the first paint, once the card is in view
    CoverPicture m_picture;
};

} // namespace tavimo
