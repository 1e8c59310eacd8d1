#pragma once

#include "ui/components/cover_picture.h"
#include "ui/components/themed_widget.h"

#include <optional>

namespace tavimo {

// A server's icon in a circle, or the first letter of its name while the picture loads, when
// it fails or when there is none.
class ServerIconAvatar : public ThemedWidget
{
    Q_OBJECT
public:
    ServerIconAvatar(std::optional<QString> iconUrl, QString name, double radius, QWidget *parent = nullptr);

    // The upper-cased first character of the trimmed name, "?" for a blank name.
    static QString letterFor(const QString &name);
    QString letter() const { return letterFor(m_name); }
    bool showsLetter() const;
    const CoverPicture &picture() const { return m_picture; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_name;
    double m_radius;
    CoverPicture m_picture;
};

} // namespace tavimo
