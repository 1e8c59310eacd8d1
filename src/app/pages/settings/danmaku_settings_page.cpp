/*
 * Lays out the danmaku settings as sections of rows, each bound to a getter that reads the
 * application state and a coroutine that calls its setter. Sliders go through the controller
 * instead, whose changed() signal runs refresh(). That updates the rows first and then the API
 * list, which is rebuilt only when it no longer matches the stored URLs. Block words are edited in
 * a separate sheet and reach the settings only through its Save button.
 */
#include "app/pages/settings/danmaku_settings_page.h"
#include "ui/components/material_icons.h"
#include "ui/components/switch.h"

#include "app/pages/settings/settings_row_kit.h"
#include "app/pages/settings/settings_scaffold.h"
#include "app/pages/settings/settings_slider_block.h"
#include "core/guarded_task.h"
#include "state/app_state.h"
#include "ui/components/app_slider.h"
#include "ui/components/bottom_sheet.h"
#include "ui/components/exec_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

namespace tavimo {

DanmakuSettingsPage::DanmakuSettingsPage(AppState &appState, QWidget *parent)
    : SettingsRowsPage(u"danmakuSettingsPage"_qs, u"弹幕"_qs, appState, parent),
      m_controller(new DanmakuSettingsController(appState, this))
{
    // The row lambdas run long after the constructor returns, so they capture these pointers by
    // value. The application state has to outlive the page.
    AppState *state = &appState;
    DanmakuSettingsController *c = m_controller;
    // Read once: the sections are built with this value, and refresh() does not pass them a new
    // one.
    const bool blur = appState.settings().enableBlurEffects;

    SettingsRowKit kit(this, m_refreshers);
    // These two helpers capture locals by reference and may only be used inside the constructor,
    // unlike the getters and setters handed to them.
    const auto switchRow = [&](SettingsRowList &rows, const QString &title, std::function<bool()> value,
                               std::function<QCoro::Task<>(bool)> change) {
        return kit.switchRow(rows, title, {}, std::move(value), std::move(change));
    };
    const auto sliderRow = [&](SettingsRowList &rows, const QString &title, DanmakuSlider slider, double min, double max,
                               std::optional<int> divisions) { kit.sliderRow(rows, title, {}, min, max, divisions, c, slider); };

    SettingsRowList main;
    SettingsRow *enabled = switchRow(
        main, u"弹幕"_qs, [state] { return state->settings().danmakuEnabled; },
        [state](bool on) { return state->danmakuSettings().setDanmakuEnabled(on); });
    // A refresher and not a fixed subtitle, because the text depends on the load mode, which the
    // next row changes.
    m_refreshers.append([c, enabled] { enabled->setSubtitle(c->enabledSubtitle()); });
    // Dropdown values travel as int, so the entries, the getter and the setter must cast to and
    // from the same enum.
    kit.dropdownRow(
        main, u"弹幕来源"_qs, u"本地：手动加载 XML；在线：从 API 匹配下载"_qs,
        {{u"本地"_qs, int(DanmakuLoadMode::Local)}, {u"在线"_qs, int(DanmakuLoadMode::Online)}},
        [state] { return int(state->settings().danmakuLoadMode); },
        [state](int v) { return state->danmakuSettings().setDanmakuLoadMode(DanmakuLoadMode(v)); });
    switchRow(
        main, u"显示热力图"_qs, [state] { return state->settings().danmakuShowHeatmap; },
        [state](bool on) { return state->danmakuSettings().setDanmakuShowHeatmap(on); });
    SettingsRow *remember = switchRow(
        main, u"记忆手动匹配的弹幕"_qs, [state] { return state->settings().danmakuRememberSelectedSource; },
        [state](bool on) { return state->danmakuSettings().setDanmakuRememberSelectedSource(on); });
    remember->setSubtitle(u"匹配弹幕时，优先使用该剧集最近一次手动搜索时选择的匹配项"_qs);
    kit.dropdownRow(
        main, u"弹幕简繁转换"_qs, {},
        {{u"关闭"_qs, int(DanmakuChConvert::Off)},
         {u"简体"_qs, int(DanmakuChConvert::ToSimplified)},
         {u"繁体"_qs, int(DanmakuChConvert::ToTraditional)}},
        [state] { return int(state->settings().danmakuChConvert); },
        [state](int v) { return state->danmakuSettings().setDanmakuChConvert(DanmakuChConvert(v)); });
    switchRow(
        main, u"合并关联弹幕"_qs, [state] { return state->settings().danmakuMergeRelated; },
        [state](bool on) { return state->danmakuSettings().setDanmakuMergeRelated(on); });

    SettingsRowList lanes;
    // The ranges of the slider rows match the clamps in DanmakuSettingsController::shownValue(),
    // so change both together. Divisions are max minus min, which makes each step one whole unit:
    // 1 to 40 takes 39, 0 to 40 takes 40.
    sliderRow(lanes, u"滚动弹幕最大行数"_qs, DanmakuSlider::ScrollLines, 1, 40, 39);
    sliderRow(lanes, u"顶部固定弹幕最大行数"_qs, DanmakuSlider::TopLines, 0, 40, 40);
    sliderRow(lanes, u"底部弹幕最大行数"_qs, DanmakuSlider::BottomLines, 0, 40, 40);

    SettingsRowList style;
    sliderRow(style, u"弹幕字体大小"_qs, DanmakuSlider::Size, 9, 29, 20);
    sliderRow(style, u"弹幕滚动速度(数值越小速度越快)"_qs, DanmakuSlider::Speed, 1, 20, 19);
    // The one slider without a division count, as its range of 0.2 to 1.0 is not counted in whole
    // units.
    sliderRow(style, u"弹幕透明度"_qs, DanmakuSlider::Opacity, 0.2, 1.0, std::nullopt);
    switchRow(
        style, u"粗体"_qs, [state] { return state->settings().danmakuBold; },
        [state](bool on) { return state->danmakuSettings().setDanmakuBold(on); });

    SettingsRowList misc;
    switchRow(
        misc, u"合并重复弹幕"_qs, [state] { return state->settings().danmakuMergeDuplicates; },
        [state](bool on) { return state->danmakuSettings().setDanmakuMergeDuplicates(on); });
    switchRow(
        misc, u"防止弹幕重叠"_qs, [state] { return state->settings().danmakuPreventOverlap; },
        [state](bool on) { return state->danmakuSettings().setDanmakuPreventOverlap(on); });
    kit.dropdownRow(
        misc, u"弹幕匹配模式"_qs, {},
        {{u"自动"_qs, int(DanmakuMatchMode::Auto)},
         {u"仅文件名"_qs, int(DanmakuMatchMode::FileNameOnly)},
         {u"哈希值 + 文件名"_qs, int(DanmakuMatchMode::HashAndFileName)}},
        [state] { return int(state->settings().danmakuMatchMode); },
        [state](int v) { return state->danmakuSettings().setDanmakuMatchMode(DanmakuMatchMode(v)); });

    SettingsRowList block;
    SettingsRow *words = SettingsRowKit::titled(u"弹幕屏蔽词"_qs, u"添加屏蔽词；正则用 /.../ 包裹"_qs);
    words->setTrailing(settingsChevron());
    connect(words, &SettingsRow::clicked, this, [this] { startGuarded(showBlockWordsSheet()); });
    block.add(words);

    // The API card: entry, tip, then the list or its empty text.
    auto *api = new QWidget;
    auto *apiColumn = new QVBoxLayout(api);
    apiColumn->setContentsMargins(0, 0, 0, 0);
    apiColumn->setSpacing(0);
    auto *entry = new QHBoxLayout;
    m_urlField = new QLineEdit;
    m_urlField->setObjectName(u"apiUrlField"_qs);
    // Only a hint: pressing the button with the field empty adds nothing, since the controller
    // rejects blank text.
    m_urlField->setPlaceholderText(defaultDanmakuApiUrl.toString());
    m_urlField->setToolTip(u"添加弹幕 API URL"_qs);
    auto *add = new QPushButton(u"添加"_qs);
    add->setObjectName(u"addApiButton"_qs);
    entry->addWidget(m_urlField, 1);
    entry->addSpacing(12);
    entry->addWidget(add);
    apiColumn->addLayout(entry);
    apiColumn->addSpacing(8);
    auto *tip = new QLabel(u"提示：官方 "_qs + QUrl(defaultDanmakuApiUrl.toString()).host() +
                           u" 需要后端签名鉴权，请使用签名代理或自建弹幕源。"_qs);
    tip->setWordWrap(true);
    QFont small = tip->font();
    small.setPixelSize(12);
    tip->setFont(small);
    apiColumn->addWidget(tip);
    apiColumn->addSpacing(10);
    m_emptyApi = new QLabel(u"尚未添加在线弹幕源"_qs);
    m_emptyApi->setFont(small);
    apiColumn->addWidget(m_emptyApi);
    m_apiList = new QListWidget;
    m_apiList->setObjectName(u"apiList"_qs);
    m_apiList->setDragDropMode(QAbstractItemView::InternalMove);
    // No bar is needed because refreshApiList() makes the list as tall as its rows.
    m_apiList->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_apiList->setFrameShape(QFrame::NoFrame);
    apiColumn->addWidget(m_apiList);
    connect(add, &QPushButton::clicked, this, [this] { startGuarded(addApiUrl()); });
    connect(m_urlField, &QLineEdit::returnPressed, this, [this] { startGuarded(addApiUrl()); });
    // Dragging A behind B in the list A, B, C reports start 0 and row 2, although A ends up at
    // index 1.
    connect(m_apiList->model(), &QAbstractItemModel::rowsMoved, this,
            [state](const QModelIndex &, int start, int, const QModelIndex &, int row) {
                // `row` is the slot before the moved row is taken out, as the core expects.
                startGuarded(state->danmakuSettings().reorderDanmakuApiUrls(start, row));
            });

    QVBoxLayout *column = scaffold()->column();
    column->addWidget(settingsSection(u"弹幕"_qs, {}, main.list, blur));
    column->addWidget(settingsSection(u"弹幕数量"_qs, {}, lanes.list, blur));
    column->addWidget(settingsSection(u"弹幕样式"_qs, {}, style.list, blur));
    column->addWidget(settingsSection(u"杂项"_qs, {}, misc.list, blur));
    column->addWidget(settingsSection(u"Danmaku Blacklist Words"_qs, {}, block.list, blur));
    column->addWidget(settingsSection(u"Danmaku API"_qs, u"添加和管理弹幕 API 列表，支持排序"_qs, {api}, blur));
    column->addStretch(1);

    connect(m_controller, &DanmakuSettingsController::changed, this, &DanmakuSettingsPage::refresh);
    // Has to come after the API card is built, because refreshApiList() uses m_emptyApi and
    // m_apiList.
    refresh();
}

void DanmakuSettingsPage::refresh()
{
    SettingsRowsPage::refresh();
    refreshApiList();
}

void DanmakuSettingsPage::refreshApiList()
{
    const QStringList urls = m_controller->appState().settings().danmakuApiUrls;
    m_emptyApi->setVisible(urls.isEmpty());
    m_apiList->setVisible(!urls.isEmpty());
    // A slider drag calls this on every changed(), so an unchanged list keeps its row widgets.
    // After a reorder is stored, the settings differ from m_shownUrls, which still holds the old
    // order, and the rows are built anew.
    if (urls == m_shownUrls && m_apiList->count() == urls.size())
        return;
    m_shownUrls = urls;
    m_apiList->clear();
    AppState *state = &m_controller->appState();
    for (int i = 0; i < urls.size(); ++i) {
        // Passing the list as parent also appends the item. It gets no text of its own, since the
        // row widget shows the URL.
        auto *item = new QListWidgetItem(m_apiList);
        item->setData(Qt::UserRole, urls[i]);
        auto *rowWidget = new QWidget;
        auto *h = new QHBoxLayout(rowWidget);
        h->setContentsMargins(0, 2, 0, 2);
        auto *handle = new QLabel(u"≡"_qs);
        handle->setToolTip(u"拖动排序"_qs);
        h->addWidget(handle);
        auto *title = new QLabel(urls[i]);
        title->setObjectName(u"apiUrl"_qs);
        h->addWidget(title, 1);
        auto *remove = new QToolButton;
        remove->setObjectName(u"removeApi"_qs);
        MaterialIcons::set(remove, u"close", MaterialIcons::medium);
        remove->setToolTip(u"删除"_qs);
        remove->setAutoRaise(true);
        // The row is looked up at the click and not captured from i, because a drag may have moved
        // the item: one built at 0 may now sit at 2, and the setter removes by index.
        connect(remove, &QToolButton::clicked, this, [this, state, item] {
            startGuarded(state->danmakuSettings().removeDanmakuApiUrlAt(m_apiList->row(item)));
        });
        h->addWidget(remove);
        // The list does not measure the item widget by itself. Without this hint the row would get
        // the height of an item without text, and the sum below would be too small.
        item->setSizeHint(rowWidget->sizeHint());
        m_apiList->setItemWidget(item, rowWidget);
    }
    // The list is fixed to the sum of its rows plus 2 px: three rows of 30 px give 92.
    int height = 0;
    for (int i = 0; i < m_apiList->count(); ++i)
        height += m_apiList->sizeHintForRow(i);
    m_apiList->setFixedHeight(height + 2);
}

// Reached from both the button and the Return key. The page may be gone when the await ends, so
// self is tested before the field is touched; a false result keeps the user's text.
QCoro::Task<> DanmakuSettingsPage::addApiUrl()
{
    QPointer<DanmakuSettingsPage> self(this);
    const bool clear = co_await m_controller->addApiUrl(m_urlField->text());
    if (self && clear)
        m_urlField->clear();
}

namespace {

// Lays out the block words editor. Clear and Cancel are wired here, while Save is left to the
// caller, which is why the widgets are public. Clear empties only the field, so a Cancel after it
// leaves the stored words as they were.
class BlockWordsSheet : public BottomSheet
{
public:
    BlockWordsSheet(QWidget *parent, const QString &words) : BottomSheet(parent)
    {
        setObjectName(u"blockWordsSheet"_qs);
        body()->setContentsMargins(16, 8, 16, 16);
        auto *title = new QLabel(u"弹幕屏蔽词"_qs);
        QFont f = title->font();
        f.setPixelSize(17);
        f.setWeight(QFont::Bold);
        title->setFont(f);
        body()->addWidget(title);
        body()->addSpacing(8);
        field = new QPlainTextEdit(words);
        field->setObjectName(u"blockWordsField"_qs);
        field->setPlaceholderText(u"每行一个屏蔽词；正则请用 /.../ 包裹"_qs);
        // Keeps the field between six and ten lines of text: with a line spacing of 20 px that is
        // 132 to 212 px.
        const int line = field->fontMetrics().lineSpacing();
        field->setMinimumHeight(line * 6 + 12);
        field->setMaximumHeight(line * 10 + 12);
        body()->addWidget(field);
        body()->addSpacing(10);
        auto *tip = new QLabel(u"提示：多个规则请换行分隔；正则以“/”开头并以“/”结尾。"_qs);
        tip->setWordWrap(true);
        body()->addWidget(tip);
        body()->addSpacing(10);
        auto *buttons = new QHBoxLayout;
        clear = new QPushButton(u"清空"_qs);
        cancel = new QPushButton(u"取消"_qs);
        save = new QPushButton(u"保存"_qs);
        save->setDefault(true);
        buttons->addWidget(clear);
        buttons->addStretch();
        buttons->addWidget(cancel);
        buttons->addSpacing(8);
        buttons->addWidget(save);
        body()->addLayout(buttons);
        connect(clear, &QPushButton::clicked, field, &QPlainTextEdit::clear);
        connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    }
    QPlainTextEdit *field;
    QPushButton *clear, *cancel, *save;
};

} // namespace

// Opens the sheet and waits until it is closed. Save is connected before sheetOpened goes out, so
// a listener receives a sheet that already works. After the await only the local guard is used,
// not the page, which may have been destroyed together with its child sheet.
QCoro::Task<> DanmakuSettingsPage::showBlockWordsSheet()
{
    AppState *state = &m_controller->appState();
    auto *sheet = new BlockWordsSheet(this, state->settings().danmakuBlockWords);
    QPointer<BlockWordsSheet> guard(sheet);
    connect(sheet->save, &QPushButton::clicked, sheet, [state, guard] {
        // State and guard are passed as parameters and not captured: a coroutine keeps copies of
        // its parameters, while captures live in the lambda object, which is gone once this
        // statement ends.
        startGuarded([](AppState *state, QPointer<BlockWordsSheet> guard) -> QCoro::Task<> {
            // The field is read before the coroutine can suspend here, while the clicked sheet
            // still exists; afterwards the guard is tested. The sheet closes only once the setter
            // has finished, so an exception from it leaves the sheet open with the text.
            co_await state->danmakuSettings().setDanmakuBlockWords(guard->field->toPlainText());
            if (guard)
                guard->accept();
        }(state, guard));
    });
    emit sheetOpened(sheet);
    co_await execDialog(sheet);
    // Deletion waits for the event loop, so a call still running on the sheet, such as accept(),
    // can return first.
    if (guard)
        guard->deleteLater();
}

} // namespace tavimo
