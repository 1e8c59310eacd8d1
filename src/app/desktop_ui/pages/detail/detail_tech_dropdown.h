#pragma once

#include "app/desktop_ui/pages/detail/detail_glyph.h"
#include "app/desktop_ui/pages/detail/detail_media_sources.h"

#include <QAbstractButton>

#include <functional>

class QMenu;

namespace tavimo {

class DetailHoverFade;

// A version, audio or subtitle chooser of the hero. It keeps no selection of its own: it shows
// what the page passes and hands the chosen option's value back.
class DetailTechDropdown : public QAbstractButton
{
    Q_OBJECT
public:
    DetailTechDropdown(QString label, QString current, DetailGlyph glyph, QList<DropdownOption> options,
                       QString selectedValue, std::function<void(const QString &)> onChanged, QWidget *parent = nullptr);
    QSize sizeHint() const override;
    // The pop-up as it would open; the caller owns it.
    QMenu *buildMenu(QWidget *parent) const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    QString shownText() const { return m_label + u": "_qs + m_current; }

    QString m_label;
    QString m_current;
    DetailGlyph m_glyph;
    QList<DropdownOption> m_options;
    QString m_selected;
    std::function<void(const QString &)> m_onChanged;
    DetailHoverFade *m_hover;
};

} // namespace tavimo
