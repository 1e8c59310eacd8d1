#pragma once

#include "app/desktop_ui/models/desktop_ui_language.h"
#include "app/desktop_ui/pages/detail/detail_external_link.h"

#include <QWidget>

#include <functional>

class QAbstractButton;

namespace tavimo {

// The provider buttons of the detail page; a button without a link stays visible, disabled.
class DetailExternalLinksSection : public QWidget
{
    Q_OBJECT
public:
    DetailExternalLinksSection(const QList<DetailExternalLink> &links, DesktopUiLanguage language,
                               std::function<void(const QString &)> onOpenLink, QWidget *parent = nullptr);
    QList<QAbstractButton *> buttons() const { return m_buttons; }

private:
    QList<QAbstractButton *> m_buttons;
};

} // namespace tavimo
