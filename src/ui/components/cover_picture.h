#pragma once

#include <QImage>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QWidget>

#include <memory>
#include <optional>

namespace tavimo {

// A remote picture shown by a widget, loaded through the cover cache with the shared user
// agent. A changed address keeps the previous picture on screen until the new one arrives;
// late answers for an older address are dropped, and a load for an address no longer shown
// (or for a picture whose owner is gone) gives up if it has not reached the network yet.
class CoverPicture
{
public:
    enum class State { NoUrl, Loading, Loaded, Failed };

    explicit CoverPicture(QWidget *owner) : m_owner(owner) {}

    // None: no picture at all. Any given text, an empty one included, is handed to the cache.
    void setUrl(std::optional<QString> url);
    // The size in device pixels the picture is drawn at: the cache then hands it cropped to
    // those proportions and scaled to it, decoded off the interface thread. Empty: the whole
    // picture. A change asks for the picture again, the current one shown meanwhile.
    void setFillSize(QSize fill);
    QSize fillSize() const { return m_fill; }
    const std::optional<QString> &url() const { return m_url; }
    State state() const { return m_state; }
    // The picture to draw: the loaded one, or the previous one while a new address loads.
    const QImage &image() const { return m_image; }

private:
    void request();
    static void start(CoverPicture *self, QPointer<QWidget> owner, quint64 generation, QString url, QSize fill,
                      std::weak_ptr<const void> want);

    QPointer<QWidget> m_owner;
    std::optional<QString> m_url;
    State m_state = State::NoUrl;
    QImage m_image;
    QSize m_fill;
    quint64 m_generation = 0;
    // Held while the current address loads; the cache drops a load whose want is gone.
    std::shared_ptr<const void> m_want;
};

} // namespace tavimo
