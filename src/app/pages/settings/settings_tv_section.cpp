/*
 * Builds the widgets for the TV rows of the settings page and for the TV background rows. Widgets
 * are created once; what they show afterwards is pulled from the controller by closures appended
 * to the caller's `refreshers`. Input goes the other way: clicks, toggles and slider moves call
 * the controller and don't write any text or visibility here. The caller therefore has to run the
 * refreshers after building and again whenever the controller's state changes. Those closures hold
 * plain pointers to the controller and the widgets, so they must not run once either is deleted.
 */
#include "app/pages/settings/settings_tv_section.h"
#include "ui/components/material_icons.h"
#include "ui/components/switch.h"

#include "app/pages/settings/settings_row.h"
#include "app/pages/settings/settings_slider_block.h"
#include "app/pages/settings/settings_tv_controller.h"
#include "app/tv/tv_focus_frame.h"
#include "core/guarded_task.h"
#include "state/app_state.h"
#include "ui/app_theme.h"
#include "ui/theme_scope.h"
#include "ui/ui_scale_scope.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace tavimo {

namespace {

// A row with an optional rule above it, shown and hidden as one.
QWidget *unit(QWidget *row, bool ruleAbove)
{
    // Rule and row share one parent, so hiding the box also hides the rule and leaves no stray
    // line behind. The layout takes the row into the box, which then owns it.
    auto *box = new QWidget;
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    if (ruleAbove)
        column->addWidget(settingsDivider());
    column->addWidget(row);
    return box;
}

void clampSubtitle(SettingsRow *row)
{
    // At most two lines; the rest is cut.
    QLabel *label = row->subtitleLabel();
    label->setWordWrap(true);
    // The limit is measured once from the label's present font: with a line spacing of 18 it is 18
    // * 2 + 2 = 38 pixels. A larger font set later needs another call.
    label->setMaximumHeight(label->fontMetrics().lineSpacing() * 2 + 2);
}

class ColorDot : public QWidget
{
public:
    ColorDot() { setFixedSize(24, 24); }
    void setColor(QColor c)
    {
        m_color = c;
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Without this the default pen would draw an outline along the widget's edge, around the
        // filled circle.
        p.setPen(Qt::NoPen);
        p.setBrush(m_color);
        p.drawEllipse(rect());
    }

private:
    QColor m_color;
};

} // namespace

// Outside TV mode the row comes back unwrapped, so callers can lay out the result the same way in
// both cases. Theme colours and interface scale are read from `context` at this moment and copied
// into the options; this function doesn't follow later changes.
QWidget *tvFocusRow(QWidget *row, bool tvMode, const QWidget *context)
{
    if (!tvMode)
        return row;
    const AppTheme &theme = ThemeScope::of(context);
    TvFocusFrame::Options o;
    o.borderRadius = SettingsTvController::focusRadius(uiScale(context));
    o.backgroundColor = Qt::transparent;
    QColor tint = theme.scheme.primary;
    // The tint is the primary colour made mostly transparent, a little stronger on dark themes:
    // 0.22 is an alpha of about 56 of 255, 0.16 about 41.
    tint.setAlphaF(theme.isDark() ? 0.22 : 0.16);
    o.focusedBackgroundColor = tint;
    o.borderColor = Qt::transparent;
    o.focusedBorderColor = theme.scheme.primary;
    o.borderWidth = 1;
    o.focusedBorderWidth = 2;
    o.focusedScale = 1.03;
    return new TvFocusFrame(row, o);
}

// The first `rows()` result decides which widgets exist, their titles, frames and rules; a refresh
// changes only visibility, subtitle, enabled state, switch state and button text. A row that needs
// a switch or text button must therefore report it at build time.
QWidget *buildSettingsTvSection(SettingsTvController *c, const QWidget *context, bool blur,
                                QList<std::function<void()>> &refreshers)
{
    QList<QWidget *> units;
    QHash<int, std::function<void(const SettingsTvRow &)>> updates;
    const QList<SettingsTvRow> initial = c->rows();
    for (const SettingsTvRow &spec : initial) {
        const int n = spec.number;
        if (spec.ruleOnly) {
            // A bare rule gets no entry in `updates`, so refreshes pass over it and it stays as
            // built.
            units.append(settingsDivider());
            continue;
        }
        auto *row = new SettingsRow(spec.title, spec.subtitle);
        row->setObjectName(u"tvRow:"_qs + QString::number(n));
        clampSubtitle(row);
        QCheckBox *box = nullptr;
        QAbstractButton *button = nullptr;
        if (spec.control == TvRowControl::Switch) {
            box = new Switch;
            box->setObjectName(u"switch"_qs);
            row->setTrailing(box);
            // `clicked` comes from the user's action and not from `setChecked`, so a refresh that
            // sets the switch can't call `toggle` again.
            QObject::connect(box, &QCheckBox::clicked, c, [c, n](bool on) { c->toggle(n, on); });
        } else if (spec.control == TvRowControl::Button) {
            auto *push = new QPushButton(spec.controlText);
            push->setObjectName(u"button"_qs);
            row->setTrailing(push);
            button = push;
        } else if (n == 2 || n == 13) {
            auto *icon = new QToolButton;
            icon->setObjectName(u"iconButton"_qs);
            MaterialIcons::set(icon, n == 2 ? u"dashboard" : u"refresh", MaterialIcons::medium);
            icon->setToolTip(spec.controlText);
            row->setTrailing(icon);
            button = icon;
        }
        if (button)
            QObject::connect(button, &QAbstractButton::clicked, c, [c, n] { c->activate(n); });
        if (spec.tappable)
            QObject::connect(row, &SettingsRow::clicked, c, [c, n] { c->activate(n); });
        QWidget *shown = unit(spec.focusFrame ? tvFocusRow(row, true, context) : row, spec.ruleAbove);
        units.append(shown);
        updates.insert(n, [row, box, button, shown](const SettingsTvRow &now) {
            shown->setVisible(now.shown);
            row->setSubtitle(now.subtitle);
            row->setEnabled(now.enabled);
            if (box) {
                // Keeps `toggled` from reaching listeners while the controller's value is copied
                // in. The value overrides whatever a click left on the switch.
                const QSignalBlocker block(box);
                box->setChecked(now.on);
            }
            if (button) {
                button->setVisible(now.control != TvRowControl::None);
                if (qobject_cast<QPushButton *>(button))
                    button->setText(now.controlText);
                else
                    button->setToolTip(now.controlText);
            }
        });
    }
    // The rows are worked out once per refresh and handed to their widgets.
    refreshers.append([c, updates] {
        // For a number without an updater, `value` returns an empty function, which the check
        // skips.
        for (const SettingsTvRow &now : c->rows())
            if (const auto update = updates.value(now.number))
                update(now);
    });
    return settingsSection(u"TV 专区"_qs, u"遥控/扫码输入/内置代理"_qs, units, blur);
}

// The returned widgets have no parent yet. Put them in a layout before running the refreshers,
// since `setVisible(true)` on a parentless widget opens it as a window of its own.
QList<QWidget *> buildTvBackgroundRows(SettingsTvController *c, const QWidget *context,
                                       QList<std::function<void()>> &refreshers)
{
    QList<QWidget *> out;

    // Mode selector (not framed).
    auto *selector = new QWidget;
    selector->setObjectName(u"tvBackgroundMode"_qs);
    auto *segments = new QHBoxLayout(selector);
    segments->setContentsMargins(0, 0, 0, 10);
    segments->setSpacing(0);
    auto *group = new QButtonGroup(selector);
    const QList<std::pair<TvBackgroundMode, QString>> modes{{TvBackgroundMode::None, u"无"_qs},
                                                           {TvBackgroundMode::SolidColor, u"纯色"_qs},
                                                           {TvBackgroundMode::Image, u"图片"_qs},
                                                           {TvBackgroundMode::RandomApi, u"随机 API"_qs}};
    for (const auto &[mode, text] : modes) {
        auto *b = new QPushButton(text);
        b->setCheckable(true);
        b->setProperty("segment", true);
        b->setObjectName(u"tvMode:"_qs + toId(mode));
        // The enum value serves as the button id, so a click can be cast straight back to a mode
        // and a refresh can find the segment of the stored mode.
        group->addButton(b, int(mode));
        segments->addWidget(b, 1);
    }
    QObject::connect(group, &QButtonGroup::idClicked, c,
                     [c](int id) { startGuarded(c->chooseTvBackgroundMode(TvBackgroundMode(id))); });
    out.append(selector);

    // The row of each mode; only the stored mode's shows.
    auto *color = new SettingsRow(u"背景颜色"_qs);
    color->setObjectName(u"row:背景颜色"_qs);
    auto *dot = new ColorDot;
    color->setTrailing(dot);
    QObject::connect(color, &SettingsRow::clicked, c, [c] { startGuarded(c->pickTvBackgroundColor()); });
    QWidget *colorUnit = unit(tvFocusRow(color, true, context), false);

    auto *image = new SettingsRow(u"背景图片"_qs);
    image->setObjectName(u"row:背景图片"_qs);
    clampSubtitle(image);
    auto *setImage = new QPushButton(u"设置"_qs);
    image->setTrailing(setImage);
    const auto editImage = [c] { startGuarded(c->editTvBackgroundImage()); };
    QObject::connect(image, &SettingsRow::clicked, c, editImage);
    QObject::connect(setImage, &QPushButton::clicked, c, editImage);
    QWidget *imageUnit = unit(tvFocusRow(image, true, context), false);

    auto *random = new SettingsRow(u"随机背景 API"_qs);
    random->setObjectName(u"row:随机背景 API"_qs);
    clampSubtitle(random);
    auto *editApi = new QPushButton(u"修改"_qs);
    random->setTrailing(editApi);
    const auto editRandom = [c] { startGuarded(c->editTvBackgroundRandomApi()); };
    QObject::connect(random, &SettingsRow::clicked, c, editRandom);
    QObject::connect(editApi, &QPushButton::clicked, c, editRandom);
    // Built by hand because "换一张" sits below the focus frame yet must appear and vanish with the
    // row.
    auto *randomUnit = new QWidget;
    auto *randomColumn = new QVBoxLayout(randomUnit);
    randomColumn->setContentsMargins(0, 0, 0, 0);
    randomColumn->addWidget(tvFocusRow(random, true, context));
    auto *next = new QPushButton(u"换一张"_qs);
    next->setObjectName(u"nextRandomImage"_qs);
    QObject::connect(next, &QPushButton::clicked, c, [c] { startGuarded(c->nextTvBackgroundImage()); });
    randomColumn->addWidget(next, 0, Qt::AlignRight);

    out.append(colorUnit);
    out.append(imageUnit);
    out.append(randomUnit);

    // The outer lambda captures by reference and is used only during this call. The closures
    // inside it outlive the call, so they copy `c`, `which` and `block`.
    const auto slider = [&](const QString &title, TvBackgroundSlider which, double max, int divisions) {
        auto *row = new SettingsRow(title);
        row->setObjectName(u"row:tv"_qs + title);
        auto *block = new SettingsSliderBlock(0, max, divisions, {}, true);
        block->setObjectName(u"slider:tv"_qs + title);
        row->addBelow(block);
        block->onDrag = [c, which](double v) { c->drag(which, v); };
        block->onRelease = [c, which](double v) { startGuarded(c->release(which, v)); };
        block->onReset = [c, which] { startGuarded(c->reset(which)); };
        refreshers.append([c, block, which] {
            const double v = c->shownValue(which);
            const bool opacity = which == TvBackgroundSlider::Opacity;
            // Rounded, not truncated, because products such as 0.29 * 100 land just below the
            // whole number and would show 28. Opacity runs from 0 to 1 and is shown as a
            // percentage; blur is shown as it is.
            const QString whole = QString::number(std::lround(opacity ? v * 100 : v));
            block->show(v, opacity ? u"当前："_qs + whole + u"%（0-100%）"_qs : u"当前："_qs + whole + u"（0-30）"_qs,
                        opacity ? whole + u'%' : whole, c->resetEnabled(which));
        });
        return unit(tvFocusRow(row, true, context), true);
    };
    QWidget *opacity = slider(u"背景透明度"_qs, TvBackgroundSlider::Opacity, 1, 20);
    QWidget *blurRow = slider(u"背景模糊度"_qs, TvBackgroundSlider::Blur, 30, 30);
    out.append(opacity);
    out.append(blurRow);
    out.append(settingsDivider());

    refreshers.append([c, group, color, dot, image, random, colorUnit, imageUnit, randomUnit, opacity, blurRow] {
        const AppSettings &s = c->appSettings();
        const TvBackgroundMode mode = s.tvBackgroundMode;
        // The group is exclusive, so checking one segment clears the others. A stored mode without
        // a segment yields null and leaves the selection alone.
        if (QAbstractButton *b = group->button(int(mode)))
            b->setChecked(true);
        // With `None` only the selector and the closing rule remain; `SolidColor` shows colour and
        // opacity; `Image` shows its own row, opacity and blur.
        colorUnit->setVisible(mode == TvBackgroundMode::SolidColor);
        imageUnit->setVisible(mode == TvBackgroundMode::Image);
        randomUnit->setVisible(mode == TvBackgroundMode::RandomApi);
        opacity->setVisible(mode != TvBackgroundMode::None);
        blurRow->setVisible(mode == TvBackgroundMode::Image || mode == TvBackgroundMode::RandomApi);
        color->setSubtitle(SettingsTvController::colorText(s.tvBackgroundColor));
        // The cast keeps the low 32 bits, so 0xFF0B0B0B gives alpha 255 and 11 for each channel.
        // `fromRgba` is needed because constructing a `QColor` from the number would ignore the
        // alpha.
        dot->setColor(QColor::fromRgba(quint32(s.tvBackgroundColor)));
        image->setSubtitle(c->tvBackgroundImageSubtitle());
        random->setSubtitle(c->tvBackgroundRandomApiSubtitle());
    });
    return out;
}

} // namespace tavimo
