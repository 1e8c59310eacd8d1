#pragma once

#include "app/pages/server/import_group_draft.h"

#include <QCoroTask>
#include <QFrame>
#include <functional>

class QCheckBox;
class QComboBox;
class QLabel;
class QToolButton;

namespace tavimo {

class AppState;
class SheetField;

// One parsed server in the import sheet: a check box and summary in its header, the account,
// password, remark, icon, login line and candidate lines in its body (collapsed at first).
class ImportGroupCard : public QFrame
{
    Q_OBJECT
public:
    ImportGroupCard(ImportGroupDraft &draft, AppState &appState, bool expanded, std::function<void()> changed,
                    QWidget *parent = nullptr);

    bool expanded() const;
    void setExpanded(bool expanded);
    QCheckBox *selectBox() const { return m_select; }
    QLabel *title() const { return m_title; }
    QLabel *subtitle() const { return m_subtitle; }
    SheetField *accountField() const { return m_account; }
    SheetField *passwordField() const { return m_password; }
    SheetField *remarkField() const { return m_remark; }
    QLabel *baseLineLabel() const { return m_baseLine; }
    QComboBox *baseLineChoice() const { return m_baseChoice; }
    QLabel *noLineMark() const { return m_noLine; }
    QList<QCheckBox *> lineBoxes() const { return m_lineBoxes; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString subtitleText() const;
    QCoro::Task<> pickIcon();

    ImportGroupDraft &m_draft;
    AppState &m_appState;
    std::function<void()> m_changed;
    QCheckBox *m_select;
    QLabel *m_title;
    QLabel *m_subtitle;
    QToolButton *m_toggle;
    QWidget *m_body;
    SheetField *m_account;
    SheetField *m_password;
    SheetField *m_remark;
    QLabel *m_baseLine;
    QComboBox *m_baseChoice;
    QLabel *m_noLine;
    QList<QCheckBox *> m_lineBoxes;
};

} // namespace tavimo
