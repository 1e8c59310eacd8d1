/*
 * Turns a plugin's JSON schema into a tree of Qt widgets. The constructor walks the schema once:
 * renderNode sorts values by JSON kind, renderObject picks a builder by the node's type, and
 * container builders recurse through renderChildren. Each node gets a key built from its path,
 * under which web views are handed from the previous renderer to this one. Controls send their
 * event objects to the callback given at construction. Colours of the labels and buttons are set
 * later, on show and on theme changes, from the theme scope the renderer then sits in.
 */
#include "app/pages/plugins/plugin_schema_renderer.h"

#include "app/pages/plugins/plugin_decorated_box.h"
#include "app/pages/plugins/plugin_grid_layout.h"
#include "app/pages/plugins/plugin_image_node.h"
#include "app/pages/plugins/plugin_schema_values.h"
#include "app/pages/plugins/plugin_web_view_node.h"
#include "ui/components/action_chip.h"
#include "ui/components/material_icons.h"
#include "ui/color/color_scheme.h"
#include "ui/theme_scope.h"

#include <QAbstractButton>
#include <QBoxLayout>
#include <QFrame>
#include <QJsonArray>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>

#include <algorithm>
#include <cmath>
#include <utility>

namespace tavimo {

using namespace plugin_schema;

namespace {

constexpr QMargins pageInsets{16, 12, 16, 24};
constexpr int cardInset = 12;
constexpr int noticeInset = 12;
constexpr double noticeRadius = 12;
constexpr double sectionHeadingGap = 10;
constexpr double defaultGridGap = 12;
constexpr double defaultSpacer = 12;

// Rounds each side on its own, so 7.5 becomes 8, since layouts take whole pixels.
QMargins toMargins(const QMarginsF &m)
{
    return QMargins(int(std::round(m.left())), int(std::round(m.top())), int(std::round(m.right())),
                    int(std::round(m.bottom())));
}

// Sets the object name to the type behind a common prefix, as in "plugin:card", and returns the
// widget so calls can be nested. A later call replaces an earlier name.
QWidget *named(QWidget *w, const QString &type)
{
    w->setObjectName(u"plugin:"_qs + type);
    return w;
}

// A wrapping text that asks for its whole width on one line: in a row beside a stretch it takes
// the room it needs and wraps only where the row ends (a wrapping label asks for a fixed guess).
class SchemaText : public QLabel
{
public:
    using QLabel::QLabel;

    QSize sizeHint() const override
    {
        const QSize base = QLabel::sizeHint();
        // Without wrapping, or without text, the label's own hint is already right.
        if (!wordWrap() || text().isEmpty())
            return base;
        // Only explicit line breaks count here: the widest of those lines sets the width wanted.
        int widest = 0;
        for (const QString &line : text().split(u'\n'))
            widest = std::max(widest, fontMetrics().horizontalAdvance(line));
        const QMargins m = contentsMargins();
        // Contents margins and the label's margin on both sides are added, plus one spare pixel: a
        // widest line of 80 without margins asks for 81. The height is then computed for exactly
        // that width.
        const int width = widest + m.left() + m.right() + 2 * margin() + 1;
        return QSize(width, heightForWidth(width));
    }
};

// Plain text format keeps a plugin's strings from being read as rich text; word wrap is what makes
// the size hint above take effect.
QLabel *plainLabel(const QString &text)
{
    auto *label = new SchemaText(text);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

// An explicit size wins over the style's, and with neither the widget keeps its own. Sizes are
// rounded and held to at least 1, as Qt rejects smaller pixel sizes: 13.6 becomes 14 and 0 becomes
// 1.
void setPixelFont(QWidget *w, const TextStyle &style, std::optional<double> size = {}, std::optional<int> weight = {})
{
    QFont f = w->font();
    if (size)
        f.setPixelSize(std::max(1, int(std::round(*size))));
    else if (style.fontSize)
        f.setPixelSize(std::max(1, int(std::round(*style.fontSize))));
    f.setWeight(QFont::Weight(weight.value_or(style.weight)));
    w->setFont(f);
}

constexpr const char *textRoleProperty = "pluginTextRole";

// Marks the label's text colour as a role of the colour scheme; applied once the theme is known.
void setTextRole(QWidget *w, QColor ColorScheme::*role)
{
    // The role's name is stored rather than a colour, so applyTextRoles can look it up again in
    // whichever scheme is current. A member missing from the role list leaves no mark, and the
    // widget is then coloured as ordinary text.
    for (const ColorScheme::Role &r : ColorScheme::roles())
        if (r.member == role)
            w->setProperty(textRoleProperty, QString(r.name));
}

// Fixes the size along the given direction only; across it the box stays free and adds no demand
// of its own.
QWidget *gapBox(double size, Qt::Orientation orientation)
{
    auto *gap = new QWidget;
    gap->setObjectName(QStringLiteral("plugin:gap"));
    const int px = int(std::round(size));
    if (orientation == Qt::Vertical)
        gap->setFixedHeight(px);
    else
        gap->setFixedWidth(px);
    return gap;
}

// Neighbours with an empty box of `gap` between each pair.
void addWithGap(QBoxLayout *layout, const QList<QWidget *> &children, std::optional<double> gap,
                Qt::Orientation orientation)
{
    // Gaps stand only between neighbours, so three children with a gap of 8 give five widgets,
    // with none before the first or after the last. A missing, zero or negative gap adds no boxes.
    const bool gaps = gap && *gap > 0 && children.size() >= 2;
    for (int i = 0; i < children.size(); ++i) {
        if (gaps && i > 0)
            layout->addWidget(gapBox(*gap, orientation));
        layout->addWidget(children.at(i));
    }
}

QWidget *wrapInset(QWidget *inner, QMargins insets, const QString &type)
{
    // Zero insets return the widget itself and save a level of nesting. Otherwise the outer box is
    // named with ":inset" added, so the plain type name stays with the inner widget.
    if (insets.isNull())
        return inner;
    auto *box = named(new QWidget, type + u":inset"_qs);
    auto *l = new QVBoxLayout(box);
    l->setContentsMargins(insets);
    l->addWidget(inner);
    return box;
}

QWidget *centredText(const QString &text, const QString &type)
{
    auto *label = plainLabel(text);
    label->setAlignment(Qt::AlignCenter);
    return named(label, type);
}

QWidget *noticeBox(const QString &text, const QString &type)
{
    // Colours are given as functions of the scheme, not as values, so the box can resolve them
    // against the theme it is drawn in.
    auto *box = new PluginDecoratedBox(noticeRadius, [](const ColorScheme &s) { return s.surfaceContainerHighest; },
                                       [](const ColorScheme &s) { return s.outlineVariant; });
    named(box, type);
    auto *l = new QVBoxLayout(box);
    l->setContentsMargins(noticeInset, noticeInset, noticeInset, noticeInset);
    auto *label = plainLabel(text);
    label->setObjectName(QStringLiteral("plugin:noticeText"));
    l->addWidget(label);
    return box;
}

QString jsonTypeName(const QJsonValue &v)
{
    switch (v.type()) {
    case QJsonValue::Bool:
        return QStringLiteral("bool");
    case QJsonValue::Double:
        // JSON has a single number type, so whole values are told apart by their floor: 3.0 is
        // reported as "int", 3.5 as "double".
        return v.toDouble() == std::floor(v.toDouble()) ? QStringLiteral("int") : QStringLiteral("double");
    case QJsonValue::String:
        return QStringLiteral("String");
    default:
        // Null, arrays and objects would end here, but renderNode deals with those before it asks
        // for a name.
        return QStringLiteral("Object");
    }
}

} // namespace

PluginSchemaRenderer::PluginSchemaRenderer(QJsonValue schema, PluginEventCallback onEvent, bool scrollable,
                                           bool allowWebView, QStringList allowedDomains,
                                           PluginSchemaRenderer *previous, QWidget *parent)
    : ThemedWidget(parent), m_onEvent(std::move(onEvent)), m_scrollable(scrollable), m_allowWebView(allowWebView),
      m_domains(std::move(allowedDomains))
{
    setObjectName(QStringLiteral("pluginSchemaRenderer"));
    // Takes over the old renderer's web views and leaves its map empty. This must come before
    // renderNode, which looks for reusable views while it builds the tree.
    if (previous)
        m_reusable = std::exchange(previous->m_webViews, {});
    auto *l = new QVBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 0);
    l->addWidget(renderNode(schema, QString()));
    // Views not claimed by a key are forgotten here, not deleted; they are still children in the
    // old renderer's widget tree and go with it.
    m_reusable.clear();
}

void PluginSchemaRenderer::showEvent(QShowEvent *event)
{
    // The scope is found through the parents, which may not be in place during construction, so
    // colours are applied when the renderer is about to appear.
    applyTextRoles();
    ThemedWidget::showEvent(event);
}

void PluginSchemaRenderer::themeChanged()
{
    applyTextRoles();
    ThemedWidget::themeChanged();
}

void PluginSchemaRenderer::applyTextRoles()
{
    // The web page node draws its own notice and caption.
    const auto insideWebView = [this](const QWidget *w) {
        // Climbs from the widget towards this renderer and stops there, so web views further out
        // are not considered.
        for (const QWidget *p = w->parentWidget(); p && p != this; p = p->parentWidget())
            if (qobject_cast<const PluginWebViewNode *>(p))
                return true;
        return false;
    };
    const ColorScheme &scheme = ThemeScope::of(this).scheme;
    for (QWidget *w : findChildren<QWidget *>()) {
        // An absent property reads as an empty string, so unmarked widgets take the default
        // branch.
        const QString name = w->property(textRoleProperty).toString();
        if (name.isEmpty()) {
            // Set on each text, not inherited: a style sheet above the renderer (the detail pages
            // have one) would otherwise leave them in the application's palette, which may be
            // the other brightness than the scope the renderer is shown in.
            if ((qobject_cast<QLabel *>(w) || qobject_cast<QAbstractButton *>(w)) && !insideWebView(w)) {
                QPalette pal = w->palette();
                pal.setColor(QPalette::WindowText, scheme.onSurface);
                pal.setColor(QPalette::Text, scheme.onSurface);
                pal.setColor(QPalette::ButtonText, scheme.onSurface);
                pal.setColor(QPalette::Button, scheme.surfaceContainerHighest);
                w->setPalette(pal);
            }
            continue;
        }
        for (const ColorScheme::Role &r : ColorScheme::roles()) {
            if (r.name != name)
                continue;
            QPalette pal = w->palette();
            // Only the two text roles of the palette change, and the rest of the widget's palette
            // is kept.
            pal.setColor(QPalette::WindowText, scheme.*(r.member));
            pal.setColor(QPalette::Text, scheme.*(r.member));
            w->setPalette(pal);
        }
    }
}

// Gives exactly one widget per entry, in order, since even null or unsupported values render as a
// message. The index is part of the key, so a web view that moves from position 1 to 2 is looked
// up under another key and does not keep its view.
QList<QWidget *> PluginSchemaRenderer::renderChildren(const QJsonArray &children, const QString &key)
{
    QList<QWidget *> rendered;
    for (qsizetype i = 0; i < children.size(); ++i)
        rendered.append(renderNode(children.at(i), key + u'/' + QString::number(i)));
    return rendered;
}

// Null and missing values, arrays, objects and other scalars each take their own path, and all of
// them return a widget, so callers need no null check.
QWidget *PluginSchemaRenderer::renderNode(const QJsonValue &node, const QString &key)
{
    if (node.isNull() || node.isUndefined())
        return centredText(QStringLiteral("插件未返回 UI Schema"), QStringLiteral("unsupported"));
    if (node.isArray()) {
        // The "[]" marks an array level in the key, which keeps its children's keys distinct from
        // those of an object node.
        const QList<QWidget *> children = renderChildren(node.toArray(), key + u"[]");
        return named(renderList(children, m_scrollable, pageInsets), QStringLiteral("list"));
    }
    if (node.isObject())
        return renderObject(node.toObject(), key);
    return centredText(u"不支持的 Schema 类型："_qs + jsonTypeName(node), QStringLiteral("unsupported"));
}

QWidget *PluginSchemaRenderer::renderList(const QList<QWidget *> &children, bool scroll, QMargins insets)
{
    auto *column = new QWidget;
    auto *l = new QVBoxLayout(column);
    l->setContentsMargins(insets);
    l->setSpacing(0);
    for (QWidget *child : children)
        l->addWidget(child, 0, Qt::Alignment());
    // Takes up the spare height, so a short list stays at the top instead of being spread out.
    l->addStretch(1);
    if (!scroll)
        return column;
    auto *area = new QScrollArea;
    // The column follows the viewport's width, which lets texts wrap; with the horizontal bar off,
    // content that is too wide could not be scrolled to.
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->viewport()->setAutoFillBackground(false);
    column->setAutoFillBackground(false);
    area->setWidget(column);
    return area;
}

// Picks the builder for a node by its type text. Padding is honoured by page, column, list, row,
// section, card, grid and webview; the other types ignore it.
QWidget *PluginSchemaRenderer::renderObject(const QJsonObject &node, const QString &parentKey)
{
    const QString type = readText(node.value(u"type"));
    // The type belongs to the key, so a web view first in a page has the key ":page/0:webview". A
    // node that changes its type therefore also changes the keys of everything below it.
    const QString key = parentKey + u':' + type;
    const QJsonValue propsValue = node.value(u"props");
    // Props or children of the wrong JSON kind count as empty, so a malformed node still renders
    // with its defaults.
    const QJsonObject props = propsValue.isObject() ? propsValue.toObject() : QJsonObject();
    const QJsonValue childrenValue = node.value(u"children");
    const QJsonArray children = childrenValue.isArray() ? childrenValue.toArray() : QJsonArray();
    const std::optional<QMarginsF> padding = parsePadding(props.value(u"padding"));
    // Given padding replaces the default entirely, even when it is zero. A page without it gets
    // 16, 12, 16, 24, a card gets 12 on each side, and the rest get none.
    const auto inset = [&](QMargins fallback) { return padding ? toMargins(*padding) : fallback; };

    if (type == u"page") {
        const QList<QWidget *> rendered = renderChildren(children, key);
        auto *column = new QWidget;
        auto *cl = new QVBoxLayout(column);
        cl->setContentsMargins(inset(pageInsets));
        cl->setSpacing(0);
        addWithGap(cl, rendered, readNumber(props.value(u"gap")), Qt::Vertical);
        cl->addStretch(1);
        // Without scrolling the bare column is returned, so the surrounding view has to provide
        // the height.
        if (!m_scrollable)
            return named(column, type);
        auto *area = new QScrollArea;
        area->setWidgetResizable(true);
        area->setFrameShape(QFrame::NoFrame);
        area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        area->viewport()->setAutoFillBackground(false);
        area->setWidget(column);
        return named(area, type);
    }
    // The three types share one builder and differ only in direction: a row runs horizontally, the
    // others vertically.
    if (type == u"column" || type == u"list" || type == u"row")
        return wrapInset(named(renderColumnLike(children, props, type == u"row" ? Qt::Horizontal : Qt::Vertical, key), type),
                         inset({}), type);
    if (type == u"section")
        return wrapInset(named(renderSection(children, props, key), type), inset({}), type);
    if (type == u"card") {
        auto *card = new PluginDecoratedBox(12, [](const ColorScheme &s) { return s.surfaceContainerLow; },
                                            [](const ColorScheme &s) { return s.outlineVariant; });
        named(card, type);
        auto *cl = new QVBoxLayout(card);
        // A card puts padding in its own layout, so the space lies inside the border; wrapInset
        // would put it outside.
        cl->setContentsMargins(inset({cardInset, cardInset, cardInset, cardInset}));
        cl->setSpacing(0);
        // An empty card keeps just its insets, by default 12 + 12 = 24 pixels high.
        if (!children.isEmpty())
            cl->addWidget(renderColumnLike(children, props, Qt::Vertical, key));
        return card;
    }
    if (type == u"grid")
        return wrapInset(named(renderGrid(children, props, key), type), inset({}), type);
    if (type == u"divider") {
        auto *line = new PluginDecoratedBox(0, [](const ColorScheme &s) { return s.outlineVariant; });
        line->setFixedHeight(1);
        return named(line, type);
    }
    if (type == u"spacer") {
        // A missing size gives 12 and a negative one 0. An axis other than "horizontal" makes the
        // spacer vertical.
        const double size = readNumber(props.value(u"size")).value_or(defaultSpacer);
        const bool horizontal = readText(props.value(u"axis")).toLower() == u"horizontal";
        auto *box = gapBox(std::max(0.0, size), horizontal ? Qt::Horizontal : Qt::Vertical);
        // Replaces the name gapBox has set, so a spacer asked for by the plugin differs from an
        // automatic gap.
        return named(box, type);
    }
    if (type == u"text" || type == u"markdown")
        return named(renderText(props), type);
    if (type == u"image")
        return renderImage(props);
    if (type == u"webview")
        return wrapInset(renderWebView(props, key), inset({}), type);
    if (type == u"button")
        return named(renderButton(props), type);
    if (type == u"iconbutton")
        return named(renderIconButton(props), type);
    if (type == u"chip")
        return named(renderChip(props), type);
    if (type == u"badge")
        return named(renderBadge(props), type);
    if (type == u"loading") {
        auto *box = new QWidget;
        auto *bl = new QHBoxLayout(box);
        auto *bar = new QProgressBar;
        bar->setRange(0, 0);
        bar->setTextVisible(false);
        bar->setFixedSize(36, 4);
        bl->addWidget(bar, 0, Qt::AlignCenter);
        return named(box, type);
    }
    if (type == u"empty")
        return centredText(readText(props, u"message", QStringLiteral("暂无数据")), type);
    if (type == u"error")
        return centredText(readText(props, u"message", QStringLiteral("发生错误")), type);
    // An unknown type shows a visible notice naming it, and its children are not rendered.
    return noticeBox(u"不支持的组件："_qs + type, QStringLiteral("unsupported"));
}

// Builds the box for column, list and row nodes and the bodies of cards and sections. It takes no
// padding itself; callers add that.
QWidget *PluginSchemaRenderer::renderColumnLike(const QJsonArray &children, const QJsonObject &props,
                                                Qt::Orientation orientation, const QString &key)
{
    const QList<QWidget *> rendered = renderChildren(children, key);
    auto *box = new QWidget;
    QBoxLayout *l = orientation == Qt::Vertical ? static_cast<QBoxLayout *>(new QVBoxLayout(box))
                                                : static_cast<QBoxLayout *>(new QHBoxLayout(box));
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(0);
    addWithGap(l, rendered, readNumber(props.value(u"gap")), orientation);
    // The trailing stretch packs the children at the start, at the top of a column or the left of
    // a row in left-to-right layouts.
    l->addStretch(1);
    return box;
}

QWidget *PluginSchemaRenderer::renderSection(const QJsonArray &children, const QJsonObject &props,
                                             const QString &key)
{
    QWidget *column = renderColumnLike(children, props, Qt::Vertical, key);
    const QString title = readText(props.value(u"title"));
    const QString subtitle = readText(props.value(u"subtitle"));
    // With neither heading the body is returned alone, so no heading gap appears above it.
    if (title.isEmpty() && subtitle.isEmpty())
        return column;
    const TextTheme &text = ThemeScope::of(this).text;
    auto *box = new QWidget;
    auto *l = new QVBoxLayout(box);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(0);
    if (!title.isEmpty()) {
        auto *label = plainLabel(title);
        label->setObjectName(QStringLiteral("plugin:sectionTitle"));
        setPixelFont(label, text.titleMedium, {}, 700);
        l->addWidget(label);
    }
    if (!subtitle.isEmpty()) {
        l->addWidget(gapBox(4, Qt::Vertical));
        auto *label = plainLabel(subtitle);
        label->setObjectName(QStringLiteral("plugin:sectionSubtitle"));
        setPixelFont(label, text.bodySmall);
        setTextRole(label, &ColorScheme::onSurfaceVariant);
        l->addWidget(label);
    }
    // The section's gap is used twice, between the children and between heading and body: 6 gives
    // 6 in both places. Without it the children touch while the heading still keeps 10.
    l->addWidget(gapBox(readNumber(props.value(u"gap")).value_or(sectionHeadingGap), Qt::Vertical));
    l->addWidget(column);
    return box;
}

QWidget *PluginSchemaRenderer::renderGrid(const QJsonArray &children, const QJsonObject &props, const QString &key)
{
    const int columns = gridColumns(props.value(u"columns"));
    const double gap = readNumber(props.value(u"gap")).value_or(defaultGridGap);
    auto *box = new QWidget;
    auto *grid = new PluginGridLayout(columns, gap, box);
    // Cells are added in schema order; the grid layout places them from the column count and gap
    // it was given.
    for (QWidget *cell : renderChildren(children, key))
        grid->addWidget(cell);
    return box;
}

QWidget *PluginSchemaRenderer::renderText(const QJsonObject &props)
{
    auto *label = plainLabel(readText(props, u"text", QString()));
    const TextTheme &text = ThemeScope::of(this).text;
    const std::optional<double> size = readNumber(props.value(u"size"));
    const bool bold = readFlag(props, u"bold", false);
    // Bold selects weight 600 and otherwise the style's weight stays; a size in the props replaces
    // the style's size independently of that.
    setPixelFont(label, text.bodyMedium, size, bold ? std::optional<int>(600) : std::nullopt);
    const QString align = readText(props.value(u"align")).toLower();
    // Other or missing values leave the label's default alignment in place.
    if (align == u"center")
        label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    else if (align == u"right")
        label->setAlignment(Qt::AlignRight | Qt::AlignTop);
    else if (align == u"left")
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    if (readFlag(props, u"selectable", false))
        label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    return label;
}

QWidget *PluginSchemaRenderer::renderImage(const QJsonObject &props)
{
    const QString url = readText(props.value(u"url"));
    // An image without a URL becomes a box of no size rather than a failed picture. It is still a
    // child, so a parent with a gap keeps the gaps around it.
    if (url.isEmpty()) {
        auto *nothing = named(new QWidget, QStringLiteral("image"));
        nothing->setFixedSize(0, 0);
        return nothing;
    }
    return new PluginImageNode(QUrl(url), PluginImageNode::parseFit(readText(props.value(u"fit"))),
                               readNumber(props.value(u"width")), readNumber(props.value(u"height")));
}

// Links a control to its event. The control must be a QAbstractButton, as the cast below is used
// without a check; the three callers pass a push button, a tool button and a chip.
void PluginSchemaRenderer::connectEvent(QWidget *control, const QJsonObject &props, QStringView enabledKey)
{
    const std::optional<QJsonObject> event = readEvent(props.value(u"event"));
    // Needs both the flag, which defaults to true, and a readable event: a control without an
    // event is disabled even when its props say enabled.
    control->setEnabled(readFlag(props, enabledKey, true) && event.has_value());
    if (!event)
        return;
    auto *button = qobject_cast<QAbstractButton *>(control);
    // The event is copied into the connection, so it outlives the props. With the renderer as
    // context, the connection ends when the renderer is destroyed.
    connect(button, &QAbstractButton::clicked, this, [this, event = *event] {
        if (m_onEvent)
            m_onEvent(event);
    });
}

QWidget *PluginSchemaRenderer::renderButton(const QJsonObject &props)
{
    auto *button = new QPushButton(readText(props, u"text", QStringLiteral("按钮")));
    button->setDefault(true);
    button->setAutoDefault(false);
    button->setCursor(Qt::PointingHandCursor);
    connectEvent(button, props, u"enabled");
    return button;
}

QWidget *PluginSchemaRenderer::renderIconButton(const QJsonObject &props)
{
    auto *button = new QToolButton;
    // The plugin's icon name is normalised and then mapped; the mapped name is also kept as a
    // property, since the button itself only shows the glyph.
    const QString icon = iconFor(normalizeIconName(readText(props.value(u"icon"))));
    button->setProperty("pluginIcon", icon);
    MaterialIcons::set(button, iconFontName(icon), MaterialIcons::large);
    button->setAutoRaise(true);
    const QString tooltip = readText(props.value(u"tooltip"));
    if (!tooltip.isEmpty())
        button->setToolTip(tooltip);
    button->setCursor(Qt::PointingHandCursor);
    connectEvent(button, props, u"enabled");
    return button;
}

QWidget *PluginSchemaRenderer::renderChip(const QJsonObject &props)
{
    auto *chip = new ActionChip(readText(props, u"text", QStringLiteral("标签")));
    connectEvent(chip, props, u"enabled");
    return chip;
}

QWidget *PluginSchemaRenderer::renderBadge(const QJsonObject &props)
{
    const QString text = readText(props, u"text", QString());
    // An empty badge takes no room, instead of leaving a pill that consists of padding alone.
    if (text.isEmpty()) {
        auto *nothing = new QWidget;
        nothing->setFixedSize(0, 0);
        return nothing;
    }
    const QString tone = readText(props.value(u"tone")).toLower();
    using Pair = std::pair<QColor ColorScheme::*, QColor ColorScheme::*>;
    // Fill and text colour are chosen as a pair, so the text colour belongs to its background.
    // Unknown tones keep this neutral pair.
    Pair pair{&ColorScheme::surfaceContainerHighest, &ColorScheme::onSurfaceVariant};
    if (tone == u"success")
        pair = {&ColorScheme::tertiaryContainer, &ColorScheme::onTertiaryContainer};
    else if (tone == u"warning")
        pair = {&ColorScheme::secondaryContainer, &ColorScheme::onSecondaryContainer};
    else if (tone == u"danger")
        pair = {&ColorScheme::errorContainer, &ColorScheme::onErrorContainer};
    else if (tone == u"info")
        pair = {&ColorScheme::primaryContainer, &ColorScheme::onPrimaryContainer};
    // Captures which scheme member to use, not its present colour, so the fill is read from
    // whatever scheme the box passes in.
    auto *pill = new PluginDecoratedBox(999, [fill = pair.first](const ColorScheme &s) { return s.*fill; });
    // Records the tone as the plugin gave it, in lower case, so an unknown tone appears here under
    // its own name although it is drawn in neutral colours.
    pill->setProperty("pluginTone", tone.isEmpty() ? QStringLiteral("neutral") : tone);
    // Keeps the pill at the width of its text when the column around it is wider.
    pill->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    auto *l = new QHBoxLayout(pill);
    l->setContentsMargins(8, 4, 8, 4);
    auto *label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    label->setObjectName(QStringLiteral("plugin:badgeText"));
    setPixelFont(label, ThemeScope::of(this).text.labelSmall, {}, 700);
    // The colour itself is set by applyTextRoles; without this mark the label would get the
    // ordinary text colour instead of the tone's.
    setTextRole(label, pair.second);
    l->addWidget(label);
    return pill;
}

QWidget *PluginSchemaRenderer::renderWebView(const QJsonObject &props, const QString &key)
{
    // Returning here also means nothing is recorded under this key, so a later renderer finds no
    // view to take over.
    if (!m_allowWebView)
        return noticeBox(QStringLiteral("当前区域不支持 webview"), QStringLiteral("webviewNotice"));
    // The same place in the tree keeps its view; it restarts only when its inputs differ.
    PluginWebViewNode *node = m_reusable.take(key);
    if (node)
        node->setInputs(props, m_domains);
    else
        node = new PluginWebViewNode(props, m_domains);
    // Reused and new views are both recorded, so the next renderer can take them over in turn.
    m_webViews.insert(key, node);
    return named(node, QStringLiteral("webview"));
}

} // namespace tavimo
