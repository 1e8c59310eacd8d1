/*
 * Builds the main settings page and keeps it in step with the application state. The constructor
 * creates the controllers, build() stacks the sections, and the row helpers add each row's widgets
 * along with a closure in m_refreshers that reads its value back. User input goes to
 * SettingsPageController or directly to AppState's setters, and not into the widgets' lasting
 * state. The changed signals of the controllers and of AppState then lead to refresh(), which runs
 * the closures. On a TV layout a second controller adds its own section and replaces the theme
 * selector.
 */
#include "app/pages/settings/settings_page.h"
#include "ui/components/material_icons.h"
#include "ui/components/switch.h"

#include "app/pages/settings/settings_row.h"
#include "app/pages/settings/settings_scaffold.h"
#include "app/pages/settings/settings_slider_block.h"
#include "app/pages/settings/settings_tv_controller.h"
#include "app/pages/settings/settings_tv_section.h"
#include "app/pages/settings/settings_tv_widget_dialogs.h"
#include "app/pages/settings/settings_widget_dialogs.h"
#include "app/services/tv_remote/tv_remote_service.h"
#include "app/update_dialogs/app_update_dialogs.h"
#include "core/guarded_task.h"
#include "prefs/playback_buffer_split.h"
#include "state/app_state.h"
#include "streams/built_in_proxy/built_in_proxy_service.h"
#include "ui/components/app_slider.h"
#include "ui/components/segment_button.h"
#include "ui/components/snack_bar.h"
#include "ui/app_theme.h"
#include "ui/theme_scope.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QHash>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QResizeEvent>
#include <QStyle>
#include <QVBoxLayout>

#include <cmath>

namespace tavimo {

namespace {

// Hides a row together with the rule above it, which addRow() stored in the row's "divider"
// property. Hiding the row alone would leave two rules next to each other. A row without that
// property is handled on its own.
void setRowShown(QWidget *row, bool shown)
{
    row->setVisible(shown);
    if (auto *divider = row->property("divider").value<QWidget *>())
        divider->setVisible(shown);
}

QString fixed(double v, int decimals) { return QString::number(v, 'f', decimals); }

// A checkable segment of a selector, in the kit's segmented look.
QPushButton *segmentButton(const QString &text) { return new SegmentButton(text); }

} // namespace

SettingsPage::SettingsPage(AppState &appState, QWidget *parent)
    : SettingsPage(SettingsPageServices::forApp(appState), parent)
{
}

// The order matters: build() asks both controllers for values, and refresh() uses the scaffold and
// the closures that build() creates. The change signals are therefore connected only after
// build().
SettingsPage::SettingsPage(SettingsPageServices services, QWidget *parent) : QWidget(parent)
{
    setObjectName(u"settingsPage"_qs);
    // Done before the services are moved into the controller, which leaves the local object
    // without usable contents. The page supplies its own dialogs here whatever the caller had put
    // in that field.
    services.dialogs = new SettingsWidgetDialogs(this, *services.appState);
    m_controller = new SettingsPageController(std::move(services), this);
    m_controller->setUpdateUi(new AppUpdateDialogs(this));
    // m_tv has to be settled before build(), since build() and appearanceSection() choose their
    // layout by whether it is set.
    if (m_controller->tvLayout())
        m_tv = makeTvController();
    build();
    connect(m_controller, &SettingsPageController::snackRequested, this,
            [this](const QString &text) { SnackBar::show(this, text); });
    connect(m_controller, &SettingsPageController::changed, this, &SettingsPage::refresh);
    connect(&m_controller->appState(), &AppState::changed, this, &SettingsPage::refresh);
    refresh();
    // Both tasks start last, so a change they report finds the rows built and the signals
    // connected.
    startGuarded(m_controller->loadPackageInfo());
    startGuarded(m_controller->refreshCoverCacheSize());
}

// Reads the services held by m_controller, so it can only run once that exists. The remote and the
// proxy come from the page's services when given there, and from the shared instances otherwise.
SettingsTvController *SettingsPage::makeTvController()
{
    const SettingsPageServices &page = m_controller->services();
    SettingsTvServices s;
    s.appState = page.appState;
    s.dialogs = new SettingsTvWidgetDialogs(this);
    s.remote = page.tvRemote ? page.tvRemote : &TvRemoteService::instance();
    s.proxy = page.builtInProxy ? page.builtInProxy : &BuiltInProxyService::instance();
    s.openPanelPage = page.openProxyPanel;
    s.copyText = [](const QString &text) { QGuiApplication::clipboard()->setText(text); };
    auto *tv = new SettingsTvController(std::move(s), this);
    connect(tv, &SettingsTvController::snackRequested, this, [this](const QString &text) { SnackBar::show(this, text); });
    // TV changes take the same path as the others, because the TV rows add their closures to the
    // same m_refreshers list.
    connect(tv, &SettingsTvController::changed, this, &SettingsPage::refresh);
    return tv;
}

// Finds a row by its exact title and gives null when none matches. isHidden() is true only for a
// row that was hidden explicitly, so rows are also found before the page itself has been shown.
SettingsRow *SettingsPage::row(const QString &title) const
{
    for (SettingsRow *r : findChildren<SettingsRow *>())
        if (r->titleLabel()->text() == title && !r->isHidden())
            return r;
    return nullptr;
}

// Measured from the window that contains the page, not from the page, so the width follows the
// window even if other widgets sit beside the page.
int SettingsPage::dropdownWidth() const
{
    return int(SettingsPageController::dropdownWidth(window() ? window()->width() : width()));
}

void SettingsPage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    const int w = dropdownWidth();
    // Ordinary dropdowns get an upper limit and may be narrower. The expanded ones are in both
    // lists, so their minimum and maximum are equal and the width is fixed.
    for (QComboBox *box : std::as_const(m_dropdowns))
        box->setMaximumWidth(w);
    for (QComboBox *box : std::as_const(m_expandedDropdowns))
        box->setMinimumWidth(w);
}

namespace {

// The leading icon of each row that has one; the rows not named here have none.
QStringView rowIcon(const QString &title)
{
    // The key is the row's full title, so a title changed in one of the sections has to be changed
    // here too or the row loses its icon. The views point at string literals, which live as long
    // as the program.
    static const QHash<QString, QStringView> icons{
        {u"UI 缩放"_qs, u"zoom_in"},
        {u"自定义背景图"_qs, u"image"},
        {u"背景透明度"_qs, u"opacity"},
        {u"背景模糊度"_qs, u"blur_on"},
        {u"界面语言"_qs, u"translate"},
        {u"选集列表显示标题"_qs, u"format_list_numbered"},
        {u"导出诊断日志"_qs, u"bug_report"},
        {u"标记阈值"_qs, u"task_alt"},
        {u"播放缓冲大小"_qs, u"storage"},
        {u"缓冲策略"_qs, u"tune"},
        {u"跳转时清空旧缓冲（推荐）"_qs, u"flash_on"},
        {u"播放代理"_qs, u"vpn_lock"},
        {u"外部 MPV（PC）"_qs, u"open_in_new"},
        {u"清除外部 MPV 路径"_qs, u"delete_outline"},
        {u"优先音轨"_qs, u"audiotrack"},
        {u"优先字幕"_qs, u"subtitles"},
        {u"交互设置"_qs, u"touch_app"},
        {u"弹幕"_qs, u"comment"},
        {u"优先视频版本"_qs, u"video_file"},
        {u"导出备份（免密码）"_qs, u"upload_file"},
        {u"导出加密备份（推荐）"_qs, u"lock"},
        {u"导入备份"_qs, u"download"},
        {u"从文本提取并导入服务器"_qs, u"content_paste"},
        {u"自动跳过片头"_qs, u"skip_next"},
        {u"预加载"_qs, u"download"},
        {u"不限制视频流缓存"_qs, u"all_inclusive"},
        {u"插件"_qs, u"extension"},
        {u"清理视频流缓存"_qs, u"delete_outline"},
        {u"清理封面缓存"_qs, u"delete_outline"},
        {u"自动更新"_qs, u"update"},
        {u"检查更新"_qs, u"update"},
        {u"关于"_qs, u"info_outline"},
    };
    return icons.value(title);
}

} // namespace

// Appends a row and, unless it comes first or asks for none, a rule before it. The rule is
// remembered in the row's "divider" property for setRowShown(). Icon and object name both derive
// from the title, so the title must be set before the row is passed in.
SettingsRow *SettingsPage::addRow(QList<QWidget *> &rows, SettingsRow *row, bool divider)
{
    row->setLeadingIcon(rowIcon(row->titleLabel()->text()));
    if (divider && !rows.isEmpty()) {
        QWidget *rule = settingsDivider();
        rows.append(rule);
        row->setProperty("divider", QVariant::fromValue<QWidget *>(rule));
    }
    row->setObjectName(u"row:"_qs + row->titleLabel()->text());
    rows.append(row);
    return row;
}

// Adds a switch that can be changed by clicking the box or anywhere on the row. `value` reads the
// setting and `change` stores it; the two meet only through refresh(), so the row shows what was
// really stored.
SettingsRow *SettingsPage::switchRow(QList<QWidget *> &rows, const QString &title, const QString &subtitle,
                                     std::function<bool()> value, std::function<void(bool)> change)
{
    auto *row = addRow(rows, new SettingsRow(title, subtitle));
    auto *box = new Switch;
    box->setObjectName(u"switch"_qs);
    row->setTrailing(box);
    // clicked comes from the user alone, whereas toggled would also fire when a refresher calls
    // setChecked().
    connect(box, &QCheckBox::clicked, this, [change](bool on) { change(on); });
    // The box is not flipped here. The opposite of its state is requested, and the box moves when
    // a refresh reads the new value.
    connect(row, &SettingsRow::clicked, box, [box, change] { change(!box->isChecked()); });
    m_refreshers.append([box, value] {
        const QSignalBlocker block(box);
        box->setChecked(value());
    });
    return row;
}

// Adds a dropdown and returns the box, not the row, so that a caller can adjust its width. `fill`
// runs at every refresh and has to cope with a box that already has entries; `pick` receives the
// data of the chosen entry.
QComboBox *SettingsPage::dropdownRow(QList<QWidget *> &rows, const QString &title, const QString &subtitle,
                                     std::function<void(QComboBox *)> fill, std::function<void(const QVariant &)> pick)
{
    auto *row = addRow(rows, new SettingsRow(title, subtitle));
    auto *box = new QComboBox;
    box->setObjectName(u"dropdown"_qs);
    box->setMaximumWidth(dropdownWidth());
    m_dropdowns.append(box);
    row->setTrailing(box);
    // activated is emitted for a choice by the user, also when the same entry is picked again, but
    // not when `fill` sets the index.
    connect(box, &QComboBox::activated, this, [box, pick](int index) {
        // An entry without data has nothing to store and is ignored.
        const QVariant value = box->itemData(index);
        if (value.isValid())
            pick(value);
    });
    m_refreshers.append([box, fill] {
        // Filling a box moves its current index several times; the blocker keeps those steps from
        // being signalled.
        const QSignalBlocker block(box);
        fill(box);
    });
    return box;
}

// Adds a slider that keeps no value of its own. Drag, release and reset go to the controller under
// the slider's id, and the refresher brings back shownValue(). `line` and `label` format that same
// number as the block's two texts.
QWidget *SettingsPage::sliderRow(QList<QWidget *> &rows, const QString &title, SettingsSlider slider, double min,
                                 double max, int divisions, const QString &explanation, bool withReset,
                                 std::function<QString(double)> line, std::function<QString(double)> label)
{
    auto *row = addRow(rows, new SettingsRow(title));
    auto *block = new SettingsSliderBlock(min, max, divisions, explanation, withReset);
    block->setObjectName(u"slider:"_qs + title);
    row->addBelow(block);
    SettingsPageController *c = m_controller;
    block->onDrag = [c, slider](double v) { c->drag(slider, v); };
    block->onRelease = [c, slider](double v) { c->release(slider, v); };
    block->onReset = [c, slider] { c->reset(slider); };
    m_refreshers.append([c, block, slider, line, label] {
        const double v = c->shownValue(slider);
        block->show(v, line(v), label(v), c->resetEnabled(slider));
    });
    return row;
}

void SettingsPage::build()
{
    m_scaffold = new SettingsScaffold(u"设置"_qs, m_controller->blur(), SettingsPageController::maxBodyWidth);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(m_scaffold);
    QVBoxLayout *column = m_scaffold->column();
    // The TV section comes above the ordinary ones and adds its closures first, so they also run
    // first on a refresh.
    if (m_tv) {
        column->addWidget(buildSettingsTvSection(m_tv, this, m_controller->blur(), m_refreshers));
        column->addSpacing(12);
    }
    column->addWidget(appearanceSection());
    column->addWidget(playbackSection());
    column->addWidget(backupSection());
    column->addWidget(appSection());
    column->addStretch(1);
}

// Runs for a change in a controller or in AppState. A closure in the list should only read state,
// since one that raised a change signal would lead straight back here. refreshed() is emitted when
// the widgets are up to date.
void SettingsPage::refresh()
{
    m_scaffold->setBlur(m_controller->blur());
    for (const auto &refresher : std::as_const(m_refreshers))
        refresher();
    emit refreshed();
}

QWidget *SettingsPage::appearanceSection()
{
    SettingsPageController *c = m_controller;
    AppState *state = &c->appState();
    QList<QWidget *> rows;

    // The TV layout starts with its background rows (ending in a rule); else the theme selector.
    if (m_tv) {
        rows.append(buildTvBackgroundRows(m_tv, this, m_refreshers));
    } else {
        auto *themeRow = new QWidget;
        themeRow->setObjectName(u"themeSelector"_qs);
        auto *themeLayout = new QHBoxLayout(themeRow);
        themeLayout->setContentsMargins(0, 0, 0, 10);
        themeLayout->setSpacing(0);
        // The group allows one checked button at a time, and its ids are the ThemeMode values, so
        // no separate mapping is needed.
        auto *themes = new QButtonGroup(themeRow);
        const auto segment = [&](const QString &text, ThemeMode mode) {
            auto *b = segmentButton(text);
            b->setObjectName(u"theme:"_qs + toId(mode));
            themes->addButton(b, int(mode));
            themeLayout->addWidget(b, 1);
        };
        segment(u"浅色"_qs, ThemeMode::Light);
        segment(u"深色"_qs, ThemeMode::Dark);
        // The choice is passed on with whether the page is dark at that moment; the controller
        // decides what to store from the two.
        connect(themes, &QButtonGroup::idClicked, this,
                [this, c](int id) { c->chooseTheme(ThemeMode(id), ThemeScope::of(this).isDark()); });
        // The segment to check also depends on the darkness in effect. Only light and dark have a
        // button, so button() gives null for another mode and the selection stays as it is.
        m_refreshers.append([this, c, themes] {
            if (auto *b = themes->button(int(c->shownTheme(ThemeScope::of(this).isDark()))))
                b->setChecked(true);
        });
        rows.append(themeRow);
    }

    // 35 divisions over 0.25 to 2.0 are steps of 0.05, which the two decimals of the text show
    // exactly.
    sliderRow(
        rows, u"UI 缩放"_qs, SettingsSlider::UiScale, 0.25, 2.0, 35, {}, true,
        [](double v) -> QString { return u"当前："_qs + fixed(v, 2) + u"x（0.25-2.0）"_qs; },
        [](double v) -> QString { return fixed(v, 2) + u'x'; });
    // Neither the theme selector nor the TV rows' closing rule takes another rule under it.
    rows.last()->setProperty("divider", QVariant());
    // The slider row is last and its rule sits just before it: with the theme selector, the rule,
    // then the row, size is 3 and index 1 is removed. The property is emptied first because
    // setRowShown() would otherwise follow it to a deleted widget.
    delete rows.takeAt(rows.size() - 2);

    auto *image = addRow(rows, new SettingsRow(u"自定义背景图"_qs));
    auto *set = new QPushButton(u"设置"_qs);
    set->setDefault(true);
    image->setTrailing(set);
    // The row and its button share one action, so a click on either opens the same editor.
    const auto editImage = [c] { startGuarded(c->editDesktopBackgroundImage()); };
    connect(image, &SettingsRow::clicked, this, editImage);
    connect(set, &QPushButton::clicked, this, editImage);
    m_refreshers.append([c, image] { image->setSubtitle(c->backgroundImageSubtitle()); });

    // The setting runs from 0 to 1 but is shown as a percentage. Steps are 0.05, and 0.35 reads as
    // 35%. Rounding matters because the product may fall just short of the whole number.
    QWidget *opacity = sliderRow(
        rows, u"背景透明度"_qs, SettingsSlider::BackgroundOpacity, 0, 1, 20, {}, true,
        [](double v) -> QString { return u"当前："_qs + QString::number(std::lround(v * 100)) + u"%（0-100%）"_qs; },
        [](double v) -> QString { return QString::number(std::lround(v * 100)) + u'%'; });
    QWidget *blur = sliderRow(
        rows, u"背景模糊度"_qs, SettingsSlider::BackgroundBlur, 0, 30, 30, {}, true,
        [](double v) -> QString { return u"当前："_qs + fixed(v, 0) + u"（0-30）"_qs; }, [](double v) -> QString { return fixed(v, 0); });
    // Opacity and blur have nothing to act on without a background image, so both rows disappear
    // along with their rules until one is set.
    m_refreshers.append([c, opacity, blur] {
        setRowShown(opacity, c->hasBackgroundImage());
        setRowShown(blur, c->hasBackgroundImage());
    });

    QComboBox *language = dropdownRow(
        rows, u"界面语言"_qs, u"影响桌面端所有页面文案"_qs,
        [state](QComboBox *box) {
            // The two entries never change, so they are added on the first refresh and later ones
            // only move the selection.
            if (box->count() == 0) {
                box->addItem(u"中文"_qs, u"zhCn"_qs);
                box->addItem(u"English"_qs, u"enUs"_qs);
            }
            // findData() gives -1 for an id that is not listed, which the maximum turns into the
            // first entry.
            box->setCurrentIndex(std::max(0, box->findData(state->settings().desktopUiLanguage)));
        },
        [state](const QVariant &v) { startGuarded(state->appearanceSettings().setDesktopUiLanguage(v.toString())); });
    // Expanded to the dropdown width: a row's title and subtitle never squeeze it below its labels.
    language->setMinimumWidth(dropdownWidth());
    // dropdownRow() has already put the box in m_dropdowns. Being in this list as well keeps its
    // minimum width current when the page is resized.
    m_expandedDropdowns.append(language);

    switchRow(
        rows, u"首页媒体库快捷栏"_qs, u"在首页“继续观看”下方显示媒体库快速访问栏"_qs,
        [state] { return state->settings().showHomeLibraryQuickAccess; },
        [state](bool on) { startGuarded(state->appearanceSettings().setShowHomeLibraryQuickAccess(on)); });
    switchRow(
        rows, u"常驻筛选面板"_qs, u"在媒体库详情页常驻显示筛选面板"_qs,
        [state] { return state->settings().libraryFilterPanelPinned; },
        [state](bool on) { startGuarded(state->appearanceSettings().setLibraryFilterPanelPinned(on)); });
    switchRow(
        rows, u"自定义 Tag/Genre 前缀筛选"_qs, {}, [state] { return state->settings().libraryCustomPrefixFiltersEnabled; },
        [state](bool on) { startGuarded(state->appearanceSettings().setLibraryCustomPrefixFiltersEnabled(on)); });

    return settingsSection(u"外观"_qs, u"主题、缩放、背景与界面语言"_qs, rows, c->blur());
}

QWidget *SettingsPage::playbackSection()
{
    SettingsPageController *c = m_controller;
    AppState *state = &c->appState();
    QList<QWidget *> rows;

    auto *picker = switchRow(
        rows, u"选集列表显示标题"_qs, {}, [state] { return state->settings().episodePickerShowTitle; },
        [state](bool on) { startGuarded(state->interactionSettings().setEpisodePickerShowTitle(on)); });
    // The subtitle describes the effect of the current state, so it has to change with the switch
    // and cannot be the fixed text given to switchRow().
    m_refreshers.append([state, picker] {
        picker->setSubtitle(state->settings().episodePickerShowTitle ? u"条形显示标题和封面"_qs : u"网格状仅显示集数"_qs);
    });

    auto *diagnostics = addRow(rows, new SettingsRow(u"导出诊断日志"_qs, u"复现问题后导出本次会话日志给开发者排查"_qs));
    diagnostics->setTrailing(settingsChevron());
    connect(diagnostics, &SettingsRow::clicked, this, [c] { startGuarded(c->exportDiagnosticsLog()); });

    sliderRow(
        rows, u"标记阈值"_qs, SettingsSlider::MarkPlayedThreshold, 75, 100, 25, u"观看进度达到该比例时自动标记为已播放"_qs,
        true, [](double v) -> QString { return u"当前："_qs + fixed(v, 0) + u"%（75-100%）"_qs; },
        [](double v) -> QString { return fixed(v, 0) + u'%'; });
    // 1848 divisions between 200 and 2048 make one step per megabyte. This slider is built without
    // a reset button.
    sliderRow(
        rows, u"播放缓冲大小"_qs, SettingsSlider::CacheSize, 200, 2048, 1848, {}, false,
        [](double v) -> QString { return u"当前："_qs + fixed(v, 0) + u"MB（200-2048MB，默认500MB）"_qs; },
        [](double v) -> QString { return fixed(v, 0) + u"MB"_qs; });

    // Buffer strategy: the split, the preset selector, then the back-ratio slider.
    auto *buffer = addRow(rows, new SettingsRow(u"缓冲策略"_qs));
    // The label, the presets and the ratio slider are all placed below one row, so they appear as
    // parts of a single setting without rules between them.
    auto *split = new QLabel;
    split->setObjectName(u"bufferSplit"_qs);
    buffer->addBelow(split);
    auto *presetRow = new QWidget;
    presetRow->setObjectName(u"bufferPresets"_qs);
    auto *presetLayout = new QHBoxLayout(presetRow);
    presetLayout->setContentsMargins(0, 8, 0, 8);
    presetLayout->setSpacing(0);
    auto *presets = new QButtonGroup(presetRow);
    // Button ids are the enum values, which lets the click handler cast an id back and the
    // refresher look up the stored preset.
    for (PlaybackBufferPreset p : {PlaybackBufferPreset::SeekFast, PlaybackBufferPreset::Balanced,
                                   PlaybackBufferPreset::Stable, PlaybackBufferPreset::Custom}) {
        auto *b = segmentButton(label(p));
        b->setObjectName(u"preset:"_qs + toId(p));
        presets->addButton(b, int(p));
        presetLayout->addWidget(b, 1);
    }
    connect(presets, &QButtonGroup::idClicked, this, [c](int id) { c->chooseBufferPreset(PlaybackBufferPreset(id)); });
    buffer->addBelow(presetRow);
    // Wired by hand because sliderRow() would make a row of its own, and this slider belongs under
    // the presets. The object name follows the same pattern as sliderRow()'s. 30 divisions up to
    // 0.3 are steps of one percent.
    auto *ratio = new SettingsSliderBlock(0, 0.3, 30, {}, true);
    ratio->setObjectName(u"slider:回退比例"_qs);
    ratio->onDrag = [c](double v) { c->drag(SettingsSlider::BackRatio, v); };
    ratio->onRelease = [c](double v) { c->release(SettingsSlider::BackRatio, v); };
    ratio->onReset = [c] { c->reset(SettingsSlider::BackRatio); };
    buffer->addBelow(ratio);
    // The split is worked out from the shown cache size and ratio, not the stored ones, so
    // dragging either slider updates this block at once. The slider's position comes from that
    // split, and its text from backRatioPercent().
    m_refreshers.append([c, state, split, presets, ratio] {
        split->setText(c->bufferSplitText());
        if (auto *b = presets->button(int(state->settings().playbackBufferPreset)))
            b->setChecked(true);
        const int percent = c->backRatioPercent();
        const auto shown = PlaybackBufferSplit::from(int(c->shownValue(SettingsSlider::CacheSize)),
                                                     c->shownValue(SettingsSlider::BackRatio));
        ratio->show(shown.backRatio, u"回退比例："_qs + QString::number(percent) + u"%（0-30%）"_qs,
                    QString::number(percent) + u'%', c->resetEnabled(SettingsSlider::BackRatio));
    });

    switchRow(
        rows, u"跳转时清空旧缓冲（推荐）"_qs, u"快进/快退/拖动进度后优先缓冲新位置，起播更快"_qs,
        [state] { return state->settings().flushBufferOnSeek; },
        [state](bool on) { startGuarded(state->playbackSettings().setFlushBufferOnSeek(on)); });

    auto *proxy = addRow(rows, new SettingsRow(u"播放代理"_qs));
    proxy->setTrailing(settingsChevron());
    connect(proxy, &SettingsRow::clicked, this, [c] { startGuarded(c->editPlaybackProxy()); });
    m_refreshers.append([c, proxy] { proxy->setSubtitle(c->playbackProxySubtitle()); });

    auto *mpv = addRow(rows, new SettingsRow(u"外部 MPV（PC）"_qs));
    auto *folder = new QLabel;
    folder->setPixmap(style()->standardIcon(QStyle::SP_DirOpenIcon).pixmap(20, 20));
    mpv->setTrailing(folder);
    connect(mpv, &SettingsRow::clicked, this, [c] { startGuarded(c->pickExternalMpv()); });
    // The row is always built and merely hidden when there is nothing to clear. A path made only
    // of spaces counts as none. Clicking it stores an empty path, and the next refresh hides the
    // row again.
    auto *clearMpv = addRow(rows, new SettingsRow(u"清除外部 MPV 路径"_qs));
    connect(clearMpv, &SettingsRow::clicked, this, [state] { startGuarded(state->playbackSettings().setExternalMpvPath({})); });
    m_refreshers.append([c, state, mpv, clearMpv] {
        mpv->setSubtitle(c->externalMpvSubtitle());
        setRowShown(clearMpv, !state->settings().externalMpvPath.trimmed().isEmpty());
    });

    // Rebuilds the whole list each time, because the language entries depend on the current value
    // and may differ between refreshes. If no entry matches, the box stays on the first one, which
    // Qt selects when an item is added to an empty box. The lambda captures nothing, so the fill
    // closures can keep a copy.
    const auto fillLang = [](QComboBox *box, const QList<LangEntry> &items, const QString &current) {
        box->clear();
        for (const LangEntry &e : items)
            box->addItem(e.label, e.value);
        for (int i = 0; i < box->count(); ++i)
            if (box->itemData(i).toString() == current)
                box->setCurrentIndex(i);
    };
    dropdownRow(
        rows, u"优先音轨"_qs, {},
        [state, fillLang](QComboBox *box) {
            const QString current = state->settings().preferredAudioLang;
            fillLang(box, SettingsPageController::audioLangItems(current), current);
        },
        [this, c](const QVariant &v) {
            startGuarded(c->chooseAudioLang(v.toString()));
            refresh(); // a cancelled custom entry shows the stored value again
        });
    dropdownRow(
        rows, u"优先字幕"_qs, {},
        [state, fillLang](QComboBox *box) {
            const QString current = state->settings().preferredSubtitleLang;
            fillLang(box, SettingsPageController::subtitleLangItems(current), current);
        },
        [this, c](const QVariant &v) {
            // The refresh directly after the start puts the box back on the stored language while
            // the task may still be waiting for an answer. A choice that does get stored shows up
            // with the state change.
            startGuarded(c->chooseSubtitleLang(v.toString()));
            refresh();
        });

    auto *interaction = addRow(rows, new SettingsRow(u"交互设置"_qs, u"手势、双击、快进快退等"_qs));
    interaction->setTrailing(settingsChevron());
    connect(interaction, &SettingsRow::clicked, this, [c] { c->open(SettingsSubpage::Interaction); });
    auto *danmaku = addRow(rows, new SettingsRow(u"弹幕"_qs));
    danmaku->setTrailing(settingsChevron());
    connect(danmaku, &SettingsRow::clicked, this, [c] { c->open(SettingsSubpage::Danmaku); });
    m_refreshers.append([c, danmaku] { danmaku->setSubtitle(c->danmakuSubtitle()); });

    dropdownRow(
        rows, u"优先视频版本"_qs, {},
        [state](QComboBox *box) {
            // The versions are a fixed list and are added once. A stored value outside the list
            // gives index -1, which leaves the box without a selection.
            if (box->count() == 0)
                for (VideoVersionPreference p :
                     {VideoVersionPreference::DefaultVersion, VideoVersionPreference::HighestResolution,
                      VideoVersionPreference::LowestBitrate, VideoVersionPreference::PreferHevc,
                      VideoVersionPreference::PreferAvc})
                    box->addItem(label(p), int(p));
            box->setCurrentIndex(box->findData(int(state->settings().preferredVideoVersion)));
        },
        [state](const QVariant &v) { startGuarded(state->playbackSettings().setPreferredVideoVersion(VideoVersionPreference(v.toInt()))); });

    return settingsSection(u"播放"_qs, {}, rows, c->blur());
}

QWidget *SettingsPage::backupSection()
{
    SettingsPageController *c = m_controller;
    QList<QWidget *> rows;
    // Makes a row that runs one backup task per click. `rows` is captured by reference, which is
    // fine because the helper is used only within this method, whereas `run` is copied into the
    // connection and lives on with it. The callables passed in are plain functions that return a
    // controller task, so no coroutine depends on their captures.
    const auto action = [&](const QString &title, const QString &subtitle, std::function<QCoro::Task<>()> run) {
        auto *r = addRow(rows, new SettingsRow(title, subtitle));
        r->setTrailing(settingsChevron());
        connect(r, &SettingsRow::clicked, this, [run] { startGuarded(run()); });
    };
    action(u"导出备份（免密码）"_qs, u"不加密：包含全部设置与服务器列表，不含登录凭据"_qs, [c] { return c->exportPlainBackup(); });
    action(u"导出加密备份（推荐）"_qs, u"需要备份密码：可选导出账号密码/会话 token"_qs,
           [c] { return c->exportEncryptedBackup(); });
    action(u"导入备份"_qs, u"覆盖本机全部设置与 Emby 服务器列表"_qs, [c] { return c->importBackup(); });
    action(u"从文本提取并导入服务器"_qs, u"解析“线路 & 用户密码”消息，批量创建服务器/线路"_qs,
           [c] { return c->openServerTextImport(); });
    return settingsSection(u"备份与迁移"_qs, u"跨设备同步设置/服务器"_qs, rows, c->blur());
}

QWidget *SettingsPage::appSection()
{
    SettingsPageController *c = m_controller;
    AppState *state = &c->appState();
    QList<QWidget *> rows;

    switchRow(
        rows, u"自动跳过片头"_qs, u"服务器支持片头数据时，在片头段会提示是否跳过。"_qs,
        [state] { return state->settings().autoSkipIntro; },
        [state](bool on) { startGuarded(state->playbackSettings().setAutoSkipIntro(on)); });
    switchRow(
        rows, u"预加载"_qs,
        u"详情页预加载前 3 秒（电影/剧集），续看时从进度处预加载，并在结束前预加载下一集前 3 秒。"_qs,
        [state] { return state->settings().preloadEnabled; },
        [state](bool on) { startGuarded(state->playbackSettings().setPreloadEnabled(on)); });
    // Unlike the switches above, this one goes through the controller, which may ask for a
    // confirmation first. Off and on both take that path.
    switchRow(
        rows, u"不限制视频流缓存"_qs, u"开启后在线播放会尽量缓存到结束，容易被误判为下载，请谨慎使用。"_qs,
        [state] { return state->settings().unlimitedStreamCache; },
        [this, c](bool on) {
            startGuarded(c->setUnlimitedStreamCache(on));
            refresh(); // stays off until the confirmation stored it
        });

    auto *plugins = addRow(rows, new SettingsRow(u"插件"_qs, u"安装/管理脚本插件"_qs));
    plugins->setTrailing(settingsChevron());
    connect(plugins, &SettingsRow::clicked, this, [c] { c->open(SettingsSubpage::Plugins); });

    auto *stream = addRow(rows, new SettingsRow(u"清理视频流缓存"_qs, u"删除本地缓存的视频流数据"_qs));
    connect(stream, &SettingsRow::clicked, this, [c] { startGuarded(c->clearStreamCache()); });
    auto *covers = addRow(rows, new SettingsRow(u"清理封面缓存"_qs));
    connect(covers, &SettingsRow::clicked, this, [c] { startGuarded(c->clearCoverCache()); });
    // The size is measured by a task that the constructor starts, so the text is composed again at
    // each refresh and not fixed when the row is made.
    m_refreshers.append([c, covers] {
        covers->setSubtitle(u"删除本地缓存的封面/随机推荐图片\n已缓存"_qs + SettingsPageController::formatMb(c->coverCacheSize()));
    });

    switchRow(
        rows, u"自动更新"_qs, u"启动时自动检查新版本，并在发现更新时提示安装"_qs,
        [state] { return state->settings().autoUpdateEnabled; },
        [c](bool on) { startGuarded(c->setAutoUpdate(on)); });
    auto *check = addRow(rows, new SettingsRow(u"检查更新"_qs));
    // The chevron and the busy ring share the row's trailing place. The refresher below shows
    // exactly one of them, depending on updateBusy().
    auto *trail = new QWidget;
    auto *trailLayout = new QHBoxLayout(trail);
    trailLayout->setContentsMargins(0, 0, 0, 0);
    auto *chevron = settingsChevron();
    auto *busy = new QProgressBar;
    busy->setObjectName(u"updateBusy"_qs);
    // An empty range puts QProgressBar in its indeterminate state, as the length of the check is
    // not known.
    busy->setRange(0, 0);
    busy->setTextVisible(false);
    busy->setFixedSize(20, 20);
    trailLayout->addWidget(chevron);
    trailLayout->addWidget(busy);
    check->setTrailing(trail);
    // The row stays clickable during a check, so the test here is what keeps a second click from
    // starting another one.
    connect(check, &SettingsRow::clicked, this, [c] {
        if (!c->updateBusy())
            startGuarded(c->checkUpdates());
    });
    m_refreshers.append([c, check, chevron, busy] {
        check->setSubtitle(c->checkSubtitle());
        chevron->setVisible(!c->updateBusy());
        busy->setVisible(c->updateBusy());
    });

    // The donation row is left out: this edition has no donation page.
    auto *about = addRow(rows, new SettingsRow(u"关于"_qs, c->aboutSubtitle()));
    auto *external = new QLabel;
    MaterialIcons::set(external, u"open_in_new", MaterialIcons::small);
    about->setTrailing(external);
    connect(about, &SettingsRow::clicked, this, [c] { c->openAbout(); });

    return settingsSection(u"应用"_qs, {}, rows, c->blur());
}

} // namespace tavimo
