/*
 * Builds the appearance sheet and keeps its controls in step with the stored preferences. A user's
 * choice goes out through a setter in the bindings, and rebuild() reads the getters back into the
 * controls, at construction, on each AppState change and after a segment click. The controls thus
 * hold no setting of their own. showThemeSheet() runs the sheet as a dialog and disposes of it
 * afterwards.
 */
#include "app/theme_sheet.h"

#include "core/guarded_task.h"
#include "state/app_state.h"
#include "ui/components/exec_dialog.h"
#include "ui/components/material_icons.h"
#include "ui/components/segment_button.h"
#include "ui/components/switch.h"
#include "ui/theme_scope.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>

namespace tavimo {

namespace {
// The order is that of the combo box entries: a chosen index is looked up here directly, so index
// 2 stores NeonHud.
constexpr UiTemplate templates[] = {UiTemplate::CandyGlass,      UiTemplate::StickerJournal, UiTemplate::NeonHud,
                                    UiTemplate::MinimalCovers,   UiTemplate::WashiWatercolor, UiTemplate::PixelArcade,
                                    UiTemplate::MangaStoryboard, UiTemplate::ProTool};
} // namespace

ThemeSheet::ThemeSheet(AppState &state, ThemeSheetBindings bindings, QWidget *parent)
    : BottomSheet(parent), m_bindings(std::move(bindings))
{
    body()->addWidget(new QLabel(u"主题"_qs, this));

    auto *segments = new QHBoxLayout;
    segments->setSpacing(0);
    m_light = new SegmentButton(u"浅色"_qs, this);
    m_dark = new SegmentButton(u"深色"_qs, this);
    auto *group = new QButtonGroup(this);
    for (QPushButton *b : {m_light, m_dark}) {
        group->addButton(b);
        segments->addWidget(b);
    }
    group->setExclusive(true);
    body()->addLayout(segments);

    m_dynamic = new Switch(u"动态取色（Material You）"_qs, this);
    body()->addWidget(m_dynamic);
    body()->addWidget(new QLabel(u"Android 12+ 生效，其他平台自动回退。"_qs, this));

    auto *divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    body()->addWidget(divider);

    auto *templateRow = new QHBoxLayout;
    auto *icon = new QLabel(this);
    MaterialIcons::set(icon, u"dashboard", MaterialIcons::large);
    templateRow->addWidget(icon);
    auto *texts = new QVBoxLayout;
    texts->addWidget(new QLabel(u"UI 模板"_qs, this));
    texts->addWidget(new QLabel(u"切换整体风格与布局"_qs, this));
    templateRow->addLayout(texts, 1);
    m_template = new QComboBox(this);
    m_template->setFixedWidth(templateChoiceWidth);
    m_template->setFrame(false);
    for (UiTemplate t : templates)
        m_template->addItem(label(t), QVariant::fromValue(int(t)));
    templateRow->addWidget(m_template);
    body()->addLayout(templateRow);

    // Choosing the segment already selected changes nothing; the other one stores its mode.
    connect(m_light, &QPushButton::clicked, this, [this] {
        // Compared with the theme on show, not the stored mode: under System with a dark theme,
        // clicking dark stores nothing and System stays.
        if (!m_rebuilding && showsDark())
            startGuarded(m_bindings.setThemeMode(ThemeMode::Light));
        // The click has already moved the checked segment, so it is set again from what the getter
        // reports.
        rebuild();
    });
    connect(m_dark, &QPushButton::clicked, this, [this] {
        if (!m_rebuilding && !showsDark())
            startGuarded(m_bindings.setThemeMode(ThemeMode::Dark));
        rebuild();
    });
    connect(m_dynamic, &QCheckBox::toggled, this, [this](bool on) {
        if (!m_rebuilding)
            startGuarded(m_bindings.setUseDynamicColor(on));
    });
    // activated fires for user choices only, so setCurrentIndex() in rebuild() needs no
    // m_rebuilding guard here.
    connect(m_template, &QComboBox::activated, this, [this](int index) {
        if (index >= 0 && index < int(std::size(templates)))
            startGuarded(m_bindings.setUiTemplate(templates[index]));
    });
    connect(&state, &AppState::changed, this, &ThemeSheet::rebuild);
    rebuild();
}

bool ThemeSheet::showsDark() const
{
    switch (m_bindings.themeMode()) {
    case ThemeMode::Dark: return true;
    case ThemeMode::Light: return false;
    case ThemeMode::System: return ThemeScope::of(parentWidget() ? parentWidget() : this).isDark();
    }
    return false;
}

void ThemeSheet::rebuild()
{
    // setChecked() on the switch emits toggled; without this flag, showing a stored value would
    // write it back.
    m_rebuilding = true;
    const bool dark = showsDark();
    // An exclusive group ignores unchecking its checked button, so the change comes from whichever
    // call passes true.
    m_dark->setChecked(dark);
    m_light->setChecked(!dark);
    m_dynamic->setChecked(m_bindings.useDynamicColor());
    const UiTemplate current = m_bindings.uiTemplate();
    // A template that is not in the list leaves the selection as it was.
    for (int i = 0; i < int(std::size(templates)); ++i)
        if (templates[i] == current)
            m_template->setCurrentIndex(i);
    m_rebuilding = false;
}

QCoro::Task<> showThemeSheet(QWidget *context, AppState &state, ThemeSheetBindings bindings)
{
    // The context owns the sheet and may be destroyed while the dialog is open; the pointer is
    // then null and nothing is deleted twice.
    QPointer<ThemeSheet> sheet = new ThemeSheet(state, std::move(bindings), context);
    co_await execDialog(sheet);
    if (sheet)
        sheet->deleteLater();
}

} // namespace tavimo
