#pragma once

#include "ui/components/kit_field_look.h"
#include "ui/components/themed_widget.h"

class QPlainTextEdit;

namespace tavimo {

// The kit's outlined multi-line field: the kit field's fill and corner radius around a plain text
// editor, outlined in every template (the template's field outline where it gives one, else the
// scheme's outline) and in the primary colour while the editor has the focus.
class KitTextArea : public ThemedWidget
{
    Q_OBJECT
public:
    explicit KitTextArea(QWidget *parent = nullptr);

    QPlainTextEdit *editor() const { return m_editor; }
    // The box as painted now, its outline set whatever the template.
    KitFieldLook look() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void themeChanged() override;

private:
    void applyLook();

    QPlainTextEdit *m_editor;
};

} // namespace tavimo
