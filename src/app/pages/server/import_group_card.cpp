/*
 * Builds the card that edits one ImportGroupDraft in place. The constructor fills the widgets from
 * the draft, and their handlers write straight back into it. Typed text is stored silently, while
 * a change of selection, icon or login line also calls m_changed, because other parts of the card
 * or its surroundings depend on it. The card does not refresh its own title, avatar or login line
 * after construction. It keeps references to the draft and the AppState, so both must outlive it.
 */
#include "app/pages/server/import_group_card.h"

#include "app/pages/server/server_page_icons.h"
#include "app/pages/server/sheet_field.h"
#include "app/pages/server/template_card.h"
#include "core/guarded_task.h"
#include "core/trim_text.h"
#include "state/app_state.h"
#include "ui/components/material_icons.h"
#include "ui/components/server_icon_avatar.h"
#include "ui/components/theme_follower.h"
#include "app/server_icon_picker/server_icon_library_sheet.h"
#include "ui/theme_scope.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QPainter>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QToolButton>
#include <QVBoxLayout>

namespace tavimo {

namespace {

// The colour is supplied as a function of the widget rather than as a fixed value, so it can be
// worked out again for the theme the label stands in. Long text wraps instead of widening the
// card.
QLabel *mutedLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    QFont f = label->font();
    f.setPixelSize(12);
    label->setFont(f);
    label->setWordWrap(true);
    followThemeColor(label, {QPalette::WindowText},
                     [](const QWidget *w) { return ThemeScope::of(w).scheme.onSurfaceVariant; });
    return label;
}

} // namespace

ImportGroupCard::ImportGroupCard(ImportGroupDraft &draft, AppState &appState, bool expanded,
                                 std::function<void()> changed, QWidget *parent)
    : QFrame(parent), m_draft(draft), m_appState(appState), m_changed(std::move(changed))
{
    // Runs before any widget is made, because the title, the login line label and the combo box
    // all read baseUrl. Otherwise a base URL that names an unselected line would leave the combo
    // box without a current entry although other lines are selected.
    m_draft.keepBaseUrlValid();
    setObjectName(u"importGroupCard"_qs);
    // Drawn as the template's card (paintEvent), not as a system frame.
    setFrameShape(QFrame::NoFrame);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(8, 6, 8, 6);
    column->setSpacing(6);

    auto *header = new QHBoxLayout;
    m_select = new QCheckBox(this);
    // Set before the signal is connected, so filling in the stored state does not call m_changed
    // during construction.
    m_select->setChecked(m_draft.selected);
    connect(m_select, &QCheckBox::toggled, this, [this](bool on) {
        m_draft.selected = on;
        m_changed();
    });
    header->addWidget(m_select);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(0);
    m_title = new QLabel(m_draft.displayName(), this);
    QFont bold = m_title->font();
    bold.setBold(true);
    m_title->setFont(bold);
    m_subtitle = mutedLabel(subtitleText(), this);
    titles->addWidget(m_title);
    titles->addWidget(m_subtitle);
    header->addLayout(titles, 1);
    m_toggle = new QToolButton(this);
    m_toggle->setObjectName(u"importGroupExpand"_qs);
    m_toggle->setAutoRaise(true);
    m_toggle->setCursor(Qt::PointingHandCursor);
    header->addWidget(m_toggle);
    column->addLayout(header);

    m_body = new QWidget(this);
    auto *body = new QVBoxLayout(m_body);
    body->setContentsMargins(16, 0, 16, 16);
    body->setSpacing(8);
    m_account = new SheetField(u"账号"_qs, m_body);
    m_account->edit()->setPlaceholderText(u"每个服务器需要填写自己的账号"_qs);
    m_account->edit()->setText(m_draft.account);
    // textEdited fires for the user's typing but not for setText(), so filling the field does not
    // write back. m_changed is not called, since the account appears nowhere else on the card.
    connect(m_account->edit(), &QLineEdit::textEdited, this, [this](const QString &t) { m_draft.account = t; });
    body->addWidget(m_account);
    m_password = new SheetField(u"密码"_qs, m_body);
    m_password->edit()->setText(m_draft.password);
    // Whether the password is readable is kept in the draft, not in the card, so another card made
    // from the same draft opens in the same state.
    m_password->edit()->setEchoMode(m_draft.passwordShown ? QLineEdit::Normal : QLineEdit::Password);
    QAction *eye = m_password->edit()->addAction(QIcon(), QLineEdit::TrailingPosition);
    setServerPageIcon(eye, m_password->edit(), m_draft.passwordShown ? ServerPageGlyph::EyeOff : ServerPageGlyph::Eye);
    eye->setToolTip(m_draft.passwordShown ? u"隐藏"_qs : u"显示"_qs);
    // Flips the stored flag first and then derives echo mode, icon and tooltip from it, so the
    // three cannot disagree. The icon shows what a click will do: a readable password gets EyeOff.
    connect(eye, &QAction::triggered, this, [this, eye] {
        m_draft.passwordShown = !m_draft.passwordShown;
        m_password->edit()->setEchoMode(m_draft.passwordShown ? QLineEdit::Normal : QLineEdit::Password);
        setServerPageIcon(eye, m_password->edit(), m_draft.passwordShown ? ServerPageGlyph::EyeOff : ServerPageGlyph::Eye);
        eye->setToolTip(m_draft.passwordShown ? u"隐藏"_qs : u"显示"_qs);
    });
    connect(m_password->edit(), &QLineEdit::textEdited, this, [this](const QString &t) {
        m_draft.password = t;
        // The subtitle says whether a password is present, so it is refreshed right here; the
        // field keeps its focus and cursor because nothing is rebuilt.
        m_subtitle->setText(subtitleText());
    });
    body->addWidget(m_password);
    m_remark = new SheetField(u"备注（可选）"_qs, m_body);
    m_remark->edit()->setPlaceholderText(u"例如：移动网络 / 备用 / 挂梯…"_qs);
    m_remark->edit()->setText(m_draft.remark);
    connect(m_remark->edit(), &QLineEdit::textEdited, this, [this](const QString &t) { m_draft.remark = t; });
    body->addWidget(m_remark);

    auto *iconRow = new QHBoxLayout;
    iconRow->setSpacing(10);
    iconRow->addWidget(new ServerIconAvatar(m_draft.iconUrl, m_draft.displayName(), 16, m_body));
    auto *iconTexts = new QVBoxLayout;
    iconTexts->setSpacing(0);
    iconTexts->addWidget(new QLabel(u"服务器图标（可选）"_qs, m_body));
    // A missing icon URL and one made only of blanks both count as not set.
    iconTexts->addWidget(
        mutedLabel(trimText(m_draft.iconUrl.value_or(QString())).isEmpty() ? u"未设置"_qs : u"已设置"_qs, m_body));
    iconRow->addLayout(iconTexts, 1);
    auto *pick = new QToolButton(m_body);
    pick->setAutoRaise(true);
    pick->setToolTip(u"从图标库选择"_qs);
    setServerPageIcon(pick, ServerPageGlyph::Library);
    auto *clear = new QToolButton(m_body);
    clear->setAutoRaise(true);
    clear->setToolTip(u"清除图标"_qs);
    setServerPageIcon(clear, ServerPageGlyph::Clear);
    iconRow->addWidget(pick);
    iconRow->addWidget(clear);
    connect(pick, &QToolButton::clicked, this, [this] { startGuarded(pickIcon()); });
    connect(clear, &QToolButton::clicked, this, [this] {
        // Empties the optional rather than storing an empty string, the same form pickIcon() uses
        // for no icon.
        m_draft.iconUrl.reset();
        m_changed();
    });
    body->addLayout(iconRow);

    auto *baseRow = new QHBoxLayout;
    auto *baseTexts = new QVBoxLayout;
    baseTexts->setSpacing(0);
    baseTexts->addWidget(new QLabel(u"登录线路"_qs, m_body));
    // Names the login line while at least one line is selected; otherwise it asks the user to
    // select one, and the dash label takes the place of the combo box.
    m_baseLine = mutedLabel(m_draft.hasSelectedLine() ? m_draft.labelForUrl(m_draft.baseUrl) : u"请至少选择一个线路地址"_qs,
                            m_body);
    baseTexts->addWidget(m_baseLine);
    baseRow->addLayout(baseTexts, 1);
    m_baseChoice = new QComboBox(m_body);
    m_baseChoice->setFrame(false);
    m_baseChoice->setMaximumWidth(200);
    m_noLine = new QLabel(u"—"_qs, m_body);
    // Offers only the selected lines. The visible text may be a shortened name, cut at 180 pixels
    // to fit the 200 pixel limit, so the full URL travels as item data and the choice never
    // depends on the text.
    for (const ImportGroupDraft::Line &line : m_draft.lines) {
        if (!line.selected)
            continue;
        const QString text = trimText(line.name).isEmpty() ? line.url : line.name;
        m_baseChoice->addItem(m_baseChoice->fontMetrics().elidedText(text, Qt::ElideRight, 180), line.url);
    }
    // With no line selected the list is empty and findData() gives -1, which means no current
    // entry; the combo box is hidden in that case.
    m_baseChoice->setCurrentIndex(m_baseChoice->findData(m_draft.baseUrl));
    m_baseChoice->setVisible(m_draft.hasSelectedLine());
    m_noLine->setVisible(!m_draft.hasSelectedLine());
    // activated fires only when the user picks an entry, so the setCurrentIndex() above does not
    // count as a change.
    connect(m_baseChoice, &QComboBox::activated, this, [this](int index) {
        m_draft.baseUrl = m_baseChoice->itemData(index).toString();
        m_changed();
    });
    baseRow->addWidget(m_baseChoice);
    baseRow->addWidget(m_noLine);
    body->addLayout(baseRow);

    body->addWidget(mutedLabel(u"线路地址（导入后会自动作为“自定义线路”添加到该服务器）："_qs, m_body));
    // The handler below captures the index, not the line reference, which ends with each pass of
    // the loop. The draft's lines must therefore keep their order while the card exists.
    for (int i = 0; i < m_draft.lines.size(); ++i) {
        const ImportGroupDraft::Line &line = m_draft.lines[i];
        const QString name = trimText(line.name);
        // The URL is put on a second row under the name, so a line without a name shows its URL
        // twice.
        auto *box = new QCheckBox((name.isEmpty() ? line.url : name) + u'\n' + line.url, m_body);
        box->setChecked(line.selected);
        connect(box, &QCheckBox::toggled, this, [this, i](bool on) {
            // This may move baseUrl as well as the line's flag, so m_changed is called only after
            // both are settled.
            m_draft.setLineSelected(i, on);
            m_changed();
        });
        m_lineBoxes.append(box);
        body->addWidget(box);
    }
    column->addWidget(m_body);
    // Also gives the toggle its first icon, so it is needed even when the card starts open.
    setExpanded(expanded);
    connect(m_toggle, &QToolButton::clicked, this, [this] { setExpanded(!this->expanded()); });
}

// isHidden() reads the body's own flag. isVisible() would also be false while a parent is not
// shown yet, and a freshly built open card would be taken for a closed one.
bool ImportGroupCard::expanded() const
{
    return !m_body->isHidden();
}

void ImportGroupCard::setExpanded(bool on)
{
    m_body->setVisible(on);
    MaterialIcons::set(m_toggle, on ? u"expand_less" : u"expand_more", MaterialIcons::large);
}

// Two of three lines selected and a password present give "线路：2/3 · 已识别密码". A password of blanks
// alone counts as not recognised.
QString ImportGroupCard::subtitleText() const
{
    return u"线路：" + QString::number(m_draft.selectedLineCount()) + u"/" + QString::number(m_draft.lines.size()) +
           u" · " + (trimText(m_draft.password).isEmpty() ? u"未识别密码"_qs : u"已识别密码"_qs);
}

// Two empty answers differ here: no value leaves the draft as it was, while a blank string removes
// the icon.
QCoro::Task<> ImportGroupCard::pickIcon()
{
    AppState &state = m_appState;
    QPointer<ImportGroupCard> self(this);
    const ServerIconLibraryOperations operations = ServerIconLibraryOperations::of(state);
    auto picking = ServerIconLibrarySheet::pick(this, state, operations, m_draft.iconUrl.value_or(QString()));
    const std::optional<QString> picked = co_await std::move(picking);
    // The card can be destroyed while the library sheet is open, so the pointer is tested before
    // any member is touched.
    if (!self || !picked)
        co_return;
    const QString url = trimText(*picked);
    m_draft.iconUrl = url.isEmpty() ? std::nullopt : std::optional<QString>(url);
    m_changed();
}

void ImportGroupCard::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    paintTemplateCard(p, QRectF(rect()), ThemeScope::of(this));
}

} // namespace tavimo
