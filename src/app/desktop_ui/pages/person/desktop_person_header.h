#pragma once

#include "app/desktop_ui/models/desktop_ui_language.h"
#include "ui/components/cover_picture.h"

#include <QWidget>

#include <functional>

class QToolButton;

namespace tavimo {

// The person page's pinned header: portrait, name and biography, shrinking from 320 to the
// 76-high top bar as the page scrolls under it.
class DesktopPersonHeader : public QWidget
{
    Q_OBJECT
public:
    static constexpr int minExtent = 76;
    static constexpr int maxExtent = 320;
    static constexpr int collapseDistance = maxExtent - minExtent;
    static constexpr int wideLayoutWidth = 820;

    static double progress(double shrinkOffset);
    static double contentOpacity(double shrinkOffset);
    static double titleOpacity(double shrinkOffset);

    DesktopPersonHeader(DesktopUiLanguage language, std::function<void()> onBack, QWidget *parent = nullptr);

    // Reloads the portrait only when its address changes.
    void setContent(const QString &title, const QString &biography, const QString &portraitUrl);
    void setShrinkOffset(double shrinkOffset);
    double shrinkOffset() const { return m_shrink; }
    const QString &title() const { return m_title; }
    QString biographyText() const;
    const QString &portraitUrl() const { return m_portraitUrl; }
    // Portrait beside the texts at this content width, above them below it.
    static bool portraitBeside(int contentWidth) { return contentWidth >= wideLayoutWidth; }
    QToolButton *backButton() const { return m_back; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    DesktopUiLanguage m_language;
    QToolButton *m_back;
    QString m_title;
    QString m_biography;
    QString m_portraitUrl;
    CoverPicture m_portrait;
    double m_shrink = 0;
};

} // namespace tavimo
