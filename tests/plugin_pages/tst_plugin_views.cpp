/*
 * Tests how plugin schemas turn into widgets and how plugin slots and pages live in the app. The
 * renderer tests parse JSON text, build a PluginSchemaRenderer off screen, then find the widgets
 * by their "plugin:" object names and compare text, margins and geometry. The slot and page tests
 * install small plugins through a fixture, build a PluginSlotArea or a page in a Navigator, and
 * follow each host's session. Sessions load and handle events asynchronously, so those tests wait
 * for loading or busy to end before they read state, messages or child widgets.
 */
#include "app/pages/plugins/plugin_actions.h"
#include "app/pages/plugins/plugin_grid_layout.h"
#include "app/pages/plugins/plugin_handler_session.h"
#include "app/pages/plugins/plugin_image_node.h"
#include "app/pages/plugins/plugin_page_host_page.h"
#include "app/pages/plugins/plugin_schema_renderer.h"
#include "app/pages/plugins/plugin_schema_values.h"
#include "app/pages/plugins/plugin_slot_area.h"
#include "app/pages/plugins/plugin_slot_host.h"
#include "app/pages/plugins/plugin_slot_instances.h"
#include "app/pages/server/progress_ring.h"
#include "plugin_page_fixture.h"
#include "ui/components/app_bar.h"
#include "ui/components/material_icons.h"
#include "ui/navigator.h"

#include <QAbstractButton>
#include <QBoxLayout>
#include <QBuffer>
#include <QImage>
#include <QJsonDocument>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include <optional>

using namespace tavimo;
using namespace tavimo::test;

namespace {

// Wraps the text in an array before parsing, so bare scalars work as well as objects: "3" becomes
// [3] and its first element is 3. Text that does not parse gives an empty array, and so an
// undefined value.
QJsonValue json(const char *text)
{
    const QJsonDocument d = QJsonDocument::fromJson(QByteArray("[") + text + "]");
    return d.array().first();
}

// A renderer together with the events its controls send. It is kept on the heap because the
// renderer's callback holds a plain pointer to it; the address must stay the same while the view
// lives.
struct Rendered
{
    std::unique_ptr<PluginSchemaRenderer> view;
    QList<QJsonObject> events;
};

// Builds a renderer for the schema without showing it. The defaults match a slot: no scrolling, no
// webview and no network domains; tests that need a page's behaviour pass scrollable as true.
std::unique_ptr<Rendered> render(const QJsonValue &schema, bool scrollable = false, bool allowWebView = false,
                                 QStringList domains = {})
{
    auto r = std::make_unique<Rendered>();
    // Captured in place of the unique_ptr, which is moved out on return while the object it owns
    // stays put.
    Rendered *raw = r.get();
    r->view = std::make_unique<PluginSchemaRenderer>(
        schema, [raw](const QJsonObject &e) { raw->events.append(e); }, scrollable, allowWebView, domains);
    // Gives the hidden view a fixed size; tests that depend on real layout resize it again and
    // show it.
    r->view->resize(400, 600);
    return r;
}

// Collects the text of the labels below root at any depth. Root itself is not included, so a
// caller whose root may be a label has to add that text on its own.
QStringList labelTexts(QWidget *root)
{
    QStringList out;
    for (QLabel *l : root->findChildren<QLabel *>())
        out.append(l->text());
    return out;
}

// The children of a box widget's layout, in order, by object name.
QStringList layoutNames(QWidget *box)
{
    // Items without a widget, such as stretches, are passed over. A widget without an object name
    // still counts and appears as an empty string.
    QStringList out;
    for (int i = 0; i < box->layout()->count(); ++i)
        if (QWidget *w = box->layout()->itemAt(i)->widget())
            out.append(w->objectName());
    return out;
}

// A bar that paints its own colour, as the playback app bars paint their shades.
class PaintedBar : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    // The fill colour is compared pixel by pixel in horizontalSlotDrawsNoPlate, so the two places
    // must change together.
    void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(rect(), QColor(200, 0, 200)); }
};

// Runs the event loop until the predicate holds, which lets sessions, network replies and layouts
// move on. Running out of time is recorded as a failure of the current test.
template<typename Pred>
void waitFor(Pred pred, int ms = 20000)
{
    QVERIFY(QTest::qWaitFor(pred, ms));
}

} // namespace

// Qt Test runs the private slots in the order of their declaration. Tests that need plugins create
// their own fixture inside the function, so installed plugins and script state are not passed on
// through members.
class TestPluginViews : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test pairs a function with the one named the same plus "_data" and runs it once per row,
    // so the two names must stay in step.
    void valueReaders_data();
    void valueReaders();
    void gridColumnsAndCells();
    void iconNames_data();
    void iconNames();
    void nodeKinds_data();
    void nodeKinds();
    void fallbacks_data();
    void fallbacks();
    void controlsAndEvents();
    void gapsAndSections();
    void paddingAndInsets();
    void rowTextTakesTheRoomItNeeds();
    void gridLaysOutCells();
    void imagesLoadWhateverTheDomains();

    void slotOrderAndCaps();
    void slotHostKeepsRuntimeAcrossReloads();
    void horizontalSlotFollowsRenderedHeight();
    void horizontalSlotDrawsNoPlate();
    void slotRenderErrorsAndMissingSchema();
    void slotEventsBusyAndActions();
    void navigateWaitsForPageAndRoutes();
    void paramsComparison();
    void pageHost();
};

// ---- Renderer: value readers

void TestPluginViews::valueReaders_data()
{
    // The first two characters of "value" choose the reader and the rest is JSON. "expected" is
    // the result written as text, with "none" for a reader that gives no value.
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("expected");
    // "n:" number reader, "p:" padding, "e:" event.
    QTest::newRow("number") << "n:12.5" << "12.5";
    // Numbers may come as text with blanks around them: " 7 " is read as 7.
    QTest::newRow("numeric text") << "n:\" 7 \"" << "7";
    QTest::newRow("bad text") << "n:\"x\"" << "none";
    QTest::newRow("bool is no number") << "n:true" << "none";
    QTest::newRow("padding number") << "p:8" << "8,8,8,8";
    // Sides come in the order left, top, right, bottom. A numeric text counts as its number and
    // null as 0, so [1,"2",null,4] gives 1,2,0,4.
    QTest::newRow("padding four") << "p:[1,\"2\",null,4]" << "1,2,0,4";
    // An array needs all four sides; a shorter one is refused as a whole, not filled up with
    // zeros.
    QTest::newRow("padding two ignored") << "p:[1,2]" << "none";
    // In the object form the sides left out are 0, unlike the short array above.
    QTest::newRow("padding left only") << "p:{\"left\":4}" << "4,0,0,0";
    QTest::newRow("padding text") << "p:\"8\"" << "none";
    QTest::newRow("event object") << "e:{\"id\":1}" << "{\"id\":1}";
    // A plain text event is trimmed and wrapped as an object with a "name", so receivers handle
    // just one shape.
    QTest::newRow("event text") << "e:\" go \"" << "{\"name\":\"go\"}";
    QTest::newRow("event blanks") << "e:\"  \"" << "none";
    QTest::newRow("event number") << "e:3" << "none";
}

void TestPluginViews::valueReaders()
{
    QFETCH(QString, value);
    QFETCH(QString, expected);
    // Cuts off the two prefix characters, leaving the JSON: "p:8" becomes 8.
    const QJsonValue v = json(value.mid(2).toUtf8());
    // Stays as it is when the reader returns an empty optional, which is how the refused inputs
    // are matched.
    QString got = "none";
    if (value.startsWith("n:")) {
        if (auto n = plugin_schema::readNumber(v))
            got = QString::number(*n);
    } else if (value.startsWith("p:")) {
        if (auto m = plugin_schema::parsePadding(v))
            got = QStringLiteral("%1,%2,%3,%4").arg(m->left()).arg(m->top()).arg(m->right()).arg(m->bottom());
    } else if (auto e = plugin_schema::readEvent(v)) {
        // Compact output has no blanks or line breaks, so the expected column can hold the exact
        // text.
        got = QString::fromUtf8(QJsonDocument(*e).toJson(QJsonDocument::Compact));
    }
    QCOMPARE(got, expected);
}

void TestPluginViews::gridColumnsAndCells()
{
    // A missing column count falls back to one column, and the 0 below is raised to one as well.
    QCOMPARE(plugin_schema::gridColumns(QJsonValue()), 1);
    QCOMPARE(plugin_schema::gridColumns(0), 1);
    // Rounding would give 8; the result is held to the upper limit of 6.
    QCOMPARE(plugin_schema::gridColumns(7.6), 6);
    // Fractions are rounded, not cut off: 2.5 becomes 3.
    QCOMPARE(plugin_schema::gridColumns(2.5), 3);
    QCOMPARE(plugin_schema::gridColumns("4"), 4);
    // Three columns have two gaps between them: (300 - 2 * 12) / 3 = 92.
    QCOMPARE(plugin_schema::gridCellWidth(300, 3, 12), 92.0);
    // The gaps alone take 24 of the 10 available, so the width would be negative and is held at 0.
    QCOMPARE(plugin_schema::gridCellWidth(10, 3, 12), 0.0);
}

void TestPluginViews::iconNames_data()
{
    // Three stages of one lookup: "name" is what the plugin wrote, "icon" the app's icon name
    // after normalising, and "glyph" the name the icon font draws. The last two can differ, as
    // with favorite_border_outlined and favorite_border.
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("icon");
    QTest::addColumn<QString>("glyph");
    QTest::newRow("snake") << "arrow_back" << "arrow_back" << "arrow_back";
    QTest::newRow("capitals and hyphen") << "ARROW-BACK" << "arrow_back" << "arrow_back";
    // Blanks and capitals are removed before the lookup, and "more" is an alias for a differently
    // named icon.
    QTest::newRow("more") << " More " << "keyboard_control" << "keyboard_control";
    QTest::newRow("favorite") << "favorite" << "favorite_border_outlined" << "favorite_border";
    QTest::newRow("download") << "download" << "download_outlined" << "file_download";
    // A name without a known icon gets the extension icon, as does an empty one, so the button is
    // not left without a picture.
    QTest::newRow("unknown") << "rocket" << "extension_outlined" << "extension";
    QTest::newRow("empty") << "" << "extension_outlined" << "extension";
}

void TestPluginViews::iconNames()
{
    QFETCH(QString, name);
    QFETCH(QString, icon);
    QFETCH(QString, glyph);
    QCOMPARE(plugin_schema::iconFor(plugin_schema::normalizeIconName(name)), icon);
    // Renders a real button as well, so the lookup functions and what the renderer does with their
    // result are checked together.
    auto r = render(QJsonObject{{"type", "iconbutton"}, {"props", QJsonObject{{"icon", name}, {"event", "x"}}}});
    auto *button = r->view->findChild<QToolButton *>("plugin:iconbutton");
    QVERIFY(button);
    QCOMPARE(button->property("pluginIcon").toString(), icon);
    // Drawn by the icon font, not by a symbol character in the button's text.
    QCOMPARE(MaterialIcons::nameOf(button), glyph);
    QVERIFY(button->text().isEmpty());
    QVERIFY(!button->icon().isNull());
}

// ---- Renderer: every node kind

void TestPluginViews::nodeKinds_data()
{
    // "widget" is the object name the renderer gives the node's widget, and the search in
    // nodeKinds depends on it. An empty "text" skips the label check for that row.
    QTest::addColumn<QString>("node");
    QTest::addColumn<QString>("widget");
    QTest::addColumn<QString>("text"); // a label text found under the node, or empty
    QTest::newRow("page") << R"({"type":"page","children":[{"type":"text","props":{"text":"a"}}]})" << "plugin:page" << "a";
    QTest::newRow("column") << R"({"type":"column","children":[{"type":"text","props":{"text":"c"}}]})" << "plugin:column" << "c";
    QTest::newRow("list") << R"({"type":"list","children":[{"type":"text","props":{"text":"l"}}]})" << "plugin:list" << "l";
    QTest::newRow("row") << R"({"type":"row","children":[{"type":"text","props":{"text":"r"}}]})" << "plugin:row" << "r";
    QTest::newRow("section") << R"({"type":"section","props":{"title":"T"}})" << "plugin:section" << "T";
    QTest::newRow("card") << R"({"type":"card","children":[{"type":"text","props":{"text":"in"}}]})" << "plugin:card" << "in";
    QTest::newRow("grid") << R"({"type":"grid","children":[{"type":"text","props":{"text":"g"}}]})" << "plugin:grid" << "g";
    QTest::newRow("divider") << R"({"type":"divider"})" << "plugin:divider" << "";
    QTest::newRow("spacer") << R"({"type":"spacer"})" << "plugin:spacer" << "";
    // Text is trimmed before it is shown, so " hi " appears as "hi".
    QTest::newRow("text") << R"({"type":"text","props":{"text":" hi "}})" << "plugin:text" << "hi";
    QTest::newRow("markdown is plain") << R"({"type":"markdown","props":{"text":"**b**"}})" << "plugin:markdown" << "**b**";
    QTest::newRow("image") << R"({"type":"image","props":{"url":"https://a.example/x.png"}})" << "plugin:image" << "";
    // The view is rendered with allowWebView left at false, so a notice in a label takes the place
    // of the web content.
    QTest::newRow("webview in a slot") << R"({"type":"webview","props":{"src":"https://a.example"}})" << "plugin:webviewNotice" << "当前区域不支持 webview";
    QTest::newRow("button default") << R"({"type":"button"})" << "plugin:button" << "";
    QTest::newRow("iconbutton") << R"({"type":"iconbutton","props":{"icon":"play"}})" << "plugin:iconbutton" << "";
    QTest::newRow("chip default") << R"({"type":"chip"})" << "plugin:chip" << "";
    QTest::newRow("badge") << R"({"type":"badge","props":{"text":"NEW","tone":"success"}})" << "plugin:badge" << "NEW";
    QTest::newRow("loading") << R"({"type":"loading"})" << "plugin:loading" << "";
    QTest::newRow("empty default") << R"({"type":"empty"})" << "plugin:empty" << "暂无数据";
    // With an empty text column this row checks that the error widget exists, not what it says;
    // the default message is covered by the next row.
    QTest::newRow("error blanks") << R"({"type":"error","props":{"message":"  "}})" << "plugin:error" << "";
    QTest::newRow("error default") << R"({"type":"error"})" << "plugin:error" << "发生错误";
}

void TestPluginViews::nodeKinds()
{
    QFETCH(QString, node);
    QFETCH(QString, widget);
    QFETCH(QString, text);
    auto r = render(json(node.toUtf8()));
    QWidget *found = r->view->findChild<QWidget *>(widget);
    QVERIFY2(found, qPrintable(widget));
    // The search covers only descendants, while for text nodes the found widget may itself be the
    // label. Its own text is therefore put in front.
    QStringList texts = labelTexts(found);
    if (auto *label = qobject_cast<QLabel *>(found))
        texts.prepend(label->text());
    if (!text.isEmpty())
        QVERIFY2(texts.contains(text), qPrintable(texts.join('|')));
    // Button and chip captions are not labels, so their defaults are checked here and not through
    // the text column.
    if (widget == "plugin:button")
        QCOMPARE(static_cast<QPushButton *>(found)->text(), QString("按钮"));
    if (widget == "plugin:chip")
        QCOMPARE(static_cast<QPushButton *>(found)->text(), QString("标签"));
    // The spacer row gives no size, so this is the default height.
    if (widget == "plugin:spacer")
        QCOMPARE(found->maximumHeight(), 12);
    if (widget == "plugin:divider")
        QCOMPARE(found->maximumHeight(), 1);
    if (widget == "plugin:badge")
        QCOMPARE(found->property("pluginTone").toString(), QString("success"));
}

void TestPluginViews::fallbacks_data()
{
    // "text" is the message a label must show for a schema that cannot be rendered. Empty means
    // that building the view without a message is enough.
    QTest::addColumn<QString>("schema");
    QTest::addColumn<QString>("text");
    QTest::newRow("null") << "null" << "插件未返回 UI Schema";
    // A value that is neither an object, a list nor null is reported by its type name; the names
    // expected here are int, String and bool.
    QTest::newRow("number") << "3" << "不支持的 Schema 类型：int";
    QTest::newRow("text") << "\"x\"" << "不支持的 Schema 类型：String";
    QTest::newRow("no type") << "{}" << "不支持的组件：";
    // Node types are matched with their exact capitals, unlike icon names, image fits and action
    // types.
    QTest::newRow("capitalised type") << R"({"type":"Text"})" << "不支持的组件：Text";
    QTest::newRow("camel case type") << R"({"type":"iconButton"})" << "不支持的组件：iconButton";
    // Props and children of the wrong kind do not make the node itself fail; the column is still
    // built.
    QTest::newRow("bad props and children") << R"({"type":"column","props":3,"children":{"a":1}})" << "";
    // A bad child is reported in its own place inside the parent, which is still rendered.
    QTest::newRow("scalar child") << R"({"type":"column","children":[true]})" << "不支持的 Schema 类型：bool";
}

void TestPluginViews::fallbacks()
{
    QFETCH(QString, schema);
    QFETCH(QString, text);
    auto r = render(json(schema.toUtf8()));
    if (!text.isEmpty())
        QVERIFY2(labelTexts(r->view.get()).contains(text), qPrintable(labelTexts(r->view.get()).join('|')));
}

void TestPluginViews::controlsAndEvents()
{
    // The first two buttons have no usable event, and the fifth node has one but is switched off.
    // The other three can be clicked, which is where the three events below come from.
    auto r = render(json(R"([
        {"type":"button","props":{"text":"none"}},
        {"type":"button","props":{"text":"blank","event":"  "}},
        {"type":"button","props":{"text":"named","event":" play "}},
        {"type":"chip","props":{"text":"obj","event":{"id":7,"x":[1]}}},
        {"type":"chip","props":{"text":"off","event":"x","enabled":false}},
        {"type":"iconbutton","props":{"icon":"close","tooltip":"  ","event":"close"}}
    ])"));
    // Finds a button by its caption and gives null when there is none. Captions in the schema
    // above must therefore stay unique and match the names used below.
    const auto button = [&](const QString &text) {
        for (QPushButton *b : r->view->findChildren<QPushButton *>())
            if (b->text() == text)
                return b;
        // The cast gives both return statements the same type, which a lambda without a declared
        // return type requires.
        return static_cast<QPushButton *>(nullptr);
    };
    QVERIFY(!button("none")->isEnabled());
    QVERIFY(!button("blank")->isEnabled());
    QVERIFY(!button("off")->isEnabled());
    QVERIFY(button("named")->isEnabled());
    button("named")->click();
    button("obj")->click();
    auto *icon = r->view->findChild<QToolButton *>("plugin:iconbutton");
    // A tooltip made only of blanks is treated as no tooltip.
    QVERIFY(icon->toolTip().isEmpty());
    icon->click();
    // One event per click, in click order. A text event arrives trimmed and wrapped, while an
    // object passes through unchanged, nested array included.
    QCOMPARE(r->events.size(), 3);
    QCOMPARE(r->events[0], (QJsonObject{{"name", "play"}}));
    QCOMPARE(r->events[1], json(R"({"id":7,"x":[1]})").toObject());
    QCOMPARE(r->events[2], (QJsonObject{{"name", "close"}}));
}

void TestPluginViews::gapsAndSections()
{
    // Covers a gap of zero, a gap with a single child, a gap given as text, and sections without
    // and with a heading. The lists below are indexed in this order.
    auto r = render(json(R"([
        {"type":"row","props":{"gap":0},"children":[{"type":"text"},{"type":"text"}]},
        {"type":"column","props":{"gap":8},"children":[{"type":"text"}]},
        {"type":"column","props":{"gap":"8"},"children":[{"type":"text"},{"type":"text"},{"type":"text"}]},
        {"type":"section","children":[{"type":"text"},{"type":"text"}]},
        {"type":"section","props":{"subtitle":"S"},"children":[{"type":"text"}]}
    ])"));
    const QList<QWidget *> rows = r->view->findChildren<QWidget *>("plugin:row");
    // A gap of 0 adds no gap widget at all, not one of height 0.
    QCOMPARE(layoutNames(rows[0]), (QStringList{"plugin:text", "plugin:text"}));
    const QList<QWidget *> columns = r->view->findChildren<QWidget *>("plugin:column");
    // Gaps stand only between children, so a single child has none despite the gap of 8.
    QCOMPARE(layoutNames(columns[0]), (QStringList{"plugin:text"}));
    // Three children give two gaps, and "8" as text works like the number.
    QCOMPARE(layoutNames(columns[1]), (QStringList{"plugin:text", "plugin:gap", "plugin:text", "plugin:gap", "plugin:text"}));
    QCOMPARE(columns[1]->findChild<QWidget *>("plugin:gap")->maximumHeight(), 8);
    const QList<QWidget *> sections = r->view->findChildren<QWidget *>("plugin:section");
    // Without a heading the section is its children's column, without gaps.
    QCOMPARE(layoutNames(sections[0]), (QStringList{"plugin:text", "plugin:text"}));
    // Subtitle only: 4 above it, 10 below the heading.
    const QStringList heading = layoutNames(sections[1]);
    // The last, unnamed widget is what follows the heading's lower gap; layoutNames reports it as
    // an empty string.
    QCOMPARE(heading, (QStringList{"plugin:gap", "plugin:sectionSubtitle", "plugin:gap", ""}));
    QList<QWidget *> gaps;
    // Walks the section's own layout and not all descendants, so a gap inside the content could
    // not be taken for one of the heading's.
    for (int i = 0; i < sections[1]->layout()->count(); ++i)
        if (QWidget *w = sections[1]->layout()->itemAt(i)->widget(); w && w->objectName() == "plugin:gap")
            gaps.append(w);
    QCOMPARE(gaps[0]->maximumHeight(), 4);
    QCOMPARE(gaps[1]->maximumHeight(), 10);
}

// A text beside a badge in a card's row takes the width it needs up to the card's end and wraps
// only there: a card as wide as a detail page shows the line whole, a narrow one wraps it inside.
void TestPluginViews::rowTextTakesTheRoomItNeeds()
{
    // Long enough to need two lines in a narrow card, yet short enough for one line at the width
    // of 1230 set below.
    const QString line = u"喜欢《侦探》的人也在看：海港旧事，还有北方之光与星际归途"_qs;
    auto r = render(json(qPrintable(uR"({"type":"card","children":[{"type":"row","props":{"gap":8},"children":[
        {"type":"badge","props":{"text":"片单助手","tone":"info"}},{"type":"text","props":{"text":"%1"}}]}]})"_qs.arg(line))));
    r->view->resize(1230, 200);
    r->view->show();
    // Widths and heights are final only once the window is laid out, so this test shows the view,
    // unlike most renderer tests here.
    QVERIFY(QTest::qWaitForWindowExposed(r->view.get()));
    auto *text = r->view->findChild<QLabel *>("plugin:text");
    QVERIFY(text);
    // Retries because layout passes may still be pending. The label has to be at least as wide as
    // the whole line drawn unbroken.
    QTRY_VERIFY(text->width() >= text->fontMetrics().horizontalAdvance(line));
    // A height below two line spacings means the text stands on a single line.
    QVERIFY(text->heightForWidth(text->width()) < 2 * text->fontMetrics().lineSpacing());

    r->view->resize(260, 400);
    auto *card = r->view->findChild<QWidget *>("plugin:card");
    // Maps the label's right edge into the card's coordinates, since the two have different
    // parents, and checks that it does not pass the card's end.
    QTRY_VERIFY(text->mapTo(card, QPoint(text->width(), 0)).x() <= card->width());
    // The label must also have received the height its wrapped text needs, or the lower lines
    // would be cut off.
    QTRY_VERIFY(text->height() >= text->heightForWidth(text->width()));
    QVERIFY(text->heightForWidth(text->width()) >= 2 * text->fontMetrics().lineSpacing());
}

void TestPluginViews::paddingAndInsets()
{
    // A list of nodes: 16, 12, 16, 24, scrolling on pages.
    auto page = render(json(R"([{"type":"text","props":{"text":"a"}}])"), true);
    // On pages the "plugin:list" name belongs to the scroll area, and the margins sit on the
    // layout of the widget inside it. In a slot the same name is on the plain box.
    auto *scroll = page->view->findChild<QScrollArea *>("plugin:list");
    QVERIFY(scroll);
    QCOMPARE(scroll->widget()->layout()->contentsMargins(), QMargins(16, 12, 16, 24));
    auto slot = render(json(R"([{"type":"text","props":{"text":"a"}}])"), false);
    QVERIFY(!slot->view->findChild<QScrollArea *>());
    QCOMPARE(slot->view->findChild<QWidget *>("plugin:list")->layout()->contentsMargins(), QMargins(16, 12, 16, 24));

    auto r = render(json(R"([
        {"type":"card","props":{"padding":[1,2]}},
        {"type":"card","props":{"padding":8}},
        {"type":"row","props":{"padding":{"left":4}}},
        {"type":"page","props":{"padding":[1,2,3,4]}}
    ])"));
    const QList<QWidget *> cards = r->view->findChildren<QWidget *>("plugin:card");
    // Two values are no valid padding, so the card keeps its default of 12 on each side.
    QCOMPARE(cards[0]->layout()->contentsMargins(), QMargins(12, 12, 12, 12));
    QCOMPARE(cards[1]->layout()->contentsMargins(), QMargins(8, 8, 8, 8));
    // Padding on a row sits on a separate widget around it, named with ":inset"; the side left out
    // of the object stays 0.
    QCOMPARE(r->view->findChild<QWidget *>("plugin:row:inset")->layout()->contentsMargins(), QMargins(4, 0, 0, 0));
    QCOMPARE(r->view->findChild<QWidget *>("plugin:page")->layout()->contentsMargins(), QMargins(1, 2, 3, 4));
}

void TestPluginViews::gridLaysOutCells()
{
    auto r = render(json(R"({"type":"grid","props":{"columns":3},"children":[
        {"type":"text","props":{"text":"1"}},{"type":"text","props":{"text":"2"}},
        {"type":"text","props":{"text":"3"}},{"type":"text","props":{"text":"4"}}]})"));
    auto *grid = r->view->findChild<QWidget *>("plugin:grid");
    // The cast relies on the renderer giving grid nodes this layout class; it is needed to read
    // the column count and the gap.
    auto *layout = static_cast<PluginGridLayout *>(grid->layout());
    QCOMPARE(layout->columns(), 3);
    QCOMPARE(layout->gap(), 12.0);
    // Placing the layout directly puts the cells where they belong without showing a window.
    layout->setGeometry(QRect(0, 0, 300, 400));
    QList<QRect> cells;
    for (int i = 0; i < layout->count(); ++i)
        cells.append(layout->itemAt(i)->geometry());
    // With the default gap of 12 a cell is (300 - 24) / 3 = 92 wide, so the next ones start at 92
    // + 12 = 104 and 208. The fourth cell wraps back to 0.
    QCOMPARE(cells[0].width(), 92);
    QCOMPARE(cells[1].x(), 104);
    QCOMPARE(cells[2].x(), 208);
    QCOMPARE(cells[3].x(), 0);
    // QRect::bottom() is the last row inside the rectangle, one less than the edge. Adding 1 gives
    // the edge, and 12 is the gap between rows.
    QCOMPARE(cells[3].y(), cells[0].bottom() + 1 + 12);
}

void TestPluginViews::imagesLoadWhateverTheDomains()
{
    TempAppDirs dirs;
    FakeHttpServer server;
    // Encodes a small picture in memory and serves it from the local server, so the test needs no
    // image file and no outside network.
    QImage picture(8, 4, QImage::Format_RGB32);
    picture.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    server.on("GET", "/a.png", FakeResponse::text(200, png, "image/png"));
    const QString allowed = server.url("/a.png").toString();
    // Images are not held to the plugin's network domains: another host name loads too.
    const QString elsewhere = QString(allowed).replace("127.0.0.1", "localhost");
    auto r = render(json(QStringLiteral(R"([
        {"type":"image","props":{"url":"%1","fit":"CONTAIN"}},
        {"type":"image","props":{"url":"%2"}},
        {"type":"image","props":{"url":"file:///etc/passwd"}},
        {"type":"image","props":{"url":"  "}}
    ])").arg(allowed, elsewhere).toUtf8()), false, false, {"127.0.0.1"});
    const QList<PluginImageNode *> images = r->view->findChildren<PluginImageNode *>();
    // The blank address gets no PluginImageNode, though it does get a widget, as the count of four
    // further down shows.
    QCOMPARE(images.size(), 3);
    // A load in progress shows a small spinning ring, gone once the picture is there.
    auto *ring = images[0]->findChild<ProgressRing *>();
    QVERIFY(ring);
    QVERIFY(ring->width() >= 16 && ring->height() >= 16);
    // The picture may already have arrived, so either state is accepted. isHidden() is used
    // because the view is not shown, and isVisible() would be false for the ring in any case.
    QVERIFY(images[0]->phase() == PluginImageNode::Phase::Shown || !ring->isHidden());
    waitFor([&] { return images[0]->phase() == PluginImageNode::Phase::Shown; });
    QVERIFY(ring->isHidden());
    // The fit name is read without regard to capitals.
    QCOMPARE(images[0]->fit(), PluginImageNode::Fit::Contain);
    // Waits for the load to end either way, so a failed load shows up at once in the next
    // comparison instead of using up the whole waiting time.
    waitFor([&] { return images[1]->phase() != PluginImageNode::Phase::Loading; });
    QCOMPARE(images[1]->phase(), PluginImageNode::Phase::Shown);
    // Addresses with the file scheme are not loaded, even though the domain list does not hold
    // images back.
    QCOMPARE(images[2]->phase(), PluginImageNode::Phase::Failed);
    // An empty URL draws nothing.
    const QList<QWidget *> nodes = r->view->findChildren<QWidget *>("plugin:image");
    QCOMPARE(nodes.size(), 4);
    QVERIFY(std::any_of(nodes.begin(), nodes.end(), [](QWidget *w) { return w->maximumHeight() == 0; }));
}

// ---- Slots

void TestPluginViews::slotOrderAndCaps()
{
    PluginPageFixture f;
    const QString hero = "detail.hero.actions";
    const QString bottom = "detail.sections.bottom";
    // Together with com.a this makes seven entries for the bottom slot, one more than it shows,
    // and gives the hero slot more candidates than its three places.
    f.install("com.b", "1.0.0", {slotEntry("x", hero, 5), slotEntry("y", hero, -1), slotEntry("b1", bottom), slotEntry("b2", bottom),
                                 slotEntry("b3", bottom), slotEntry("b4", bottom)});
    // The "tv" entry has the highest priority of all, so it would come first if its targets were
    // not taken into account.
    f.install("com.a", "1.0.0", {slotEntry("z", hero, 5), slotEntry("w", hero), slotEntry("b5", bottom), slotEntry("b6", bottom),
                                 slotEntry("b7", bottom), QJsonObject{{"id", "tv"}, {"slotId", hero}, {"render", "render"},
                                 {"title", "Tv"}, {"onEvent", "onEvent"}, {"priority", 99}, {"targets", QJsonArray{"tv"}}}}, {}, "Demo", true);
    f.install("com.c", "1.0.0", {slotEntry("top", hero, 10)});
    // Loads the instances anew on each call, so it reflects plugins switched on or off since the
    // last one.
    const auto keys = [&](const QString &slot) {
        QStringList out;
        for (const PluginSlotInstance &i : loadPluginSlotInstances(f.manager, slot))
            out.append(i.installed.id + "/" + i.contribution.id);
        return out;
    };
    // Priority 10, then the two of 5 by "id@contribution", then 0; the negative one and the
    // tv-only one are not shown.
    QCOMPARE(keys(hero), (QStringList{"com.c/top", "com.a/z", "com.b/x"}));
    // Seven entries share one priority and the last one is cut. Sorted by plugin and then
    // contribution, the com.a entries come first and b4 of com.b ends up seventh.
    QCOMPARE(keys(bottom).size(), 6);
    QVERIFY(!keys(bottom).contains("com.b/b4"));
    f.manager.setEnabled("com.c", false);
    // With com.c gone a place is free, and the entry of priority 0 that was cut before moves up.
    QCOMPARE(keys(hero), (QStringList{"com.a/z", "com.b/x", "com.a/w"}));

    // The area: a gap of 8 between neighbours, none for a single host.
    PluginSlotArea area(f.services(), hero, {}, Qt::Horizontal, 8);
    QCOMPARE(area.hosts().size(), 3);
    // Three hosts have two gaps between them.
    QCOMPARE(area.findChildren<QWidget *>("pluginSlotGap").size(), 2);
    PluginSlotArea single(f.services(), "player.appbar.trailing", {}, Qt::Horizontal, 6);
    // A slot without any contribution hides its whole area, so it takes no room in the layout
    // around it.
    QVERIFY(single.isHidden());
    QCOMPARE(single.hosts().size(), 0);
}

void TestPluginViews::slotHostKeepsRuntimeAcrossReloads()
{
    PluginPageFixture f;
    const QString slot = "detail.sections.bottom";
    f.install("com.demo", "1.0.0", {slotEntry("s", slot)});
    f.install("com.other", "1.0.0", {slotEntry("o", slot)});
    QWidget window;
    // The area is a child of the window, which deletes it, so the test has no delete of its own.
    auto *area = new PluginSlotArea(f.services(), slot, {}, Qt::Vertical, 12, {}, &window);
    window.show();
    QCOMPARE(area->hosts().size(), 2);
    PluginSlotHost *host = area->hosts().first();
    // The key joins plugin id, version and contribution id. It decides whether a host survives a
    // reload, as the steps below show.
    QCOMPARE(host->key(), QString("com.demo@1.0.0@s"));
    waitFor([&] { return !host->session()->loading(); });
    QVERIFY2(host->session()->error().isEmpty(), qPrintable(host->session()->error()));
    host->findChild<QPushButton *>(QString(), Qt::FindChildrenRecursively);
    QPushButton *inc = nullptr;
    for (QPushButton *b : host->findChildren<QPushButton *>())
        if (b->text() == "inc")
            inc = b;
    // Raises the counter in the script's state. That count is the mark that tells a kept runtime
    // from a new one.
    inc->click();
    waitFor([&] { return host->session()->state().value("count").toInt() == 1; });

    // Another plugin switched off: the revision reloads, this host and its script state stay.
    f.manager.setEnabled("com.other", false);
    // Compares pointers, so an equal but newly built host would fail here. The reload is done by
    // the time setEnabled returns, as there is no wait in between.
    QCOMPARE(area->hosts(), QList<PluginSlotHost *>{host});
    QCOMPARE(host->session()->state().value("count").toInt(), 1);

    // Switched off and on again: a fresh host with a fresh runtime.
    f.manager.setEnabled("com.demo", false);
    QVERIFY(area->hosts().isEmpty());
    QVERIFY(area->isHidden());
    f.manager.setEnabled("com.demo", true);
    QCOMPARE(area->hosts().size(), 1);
    // The earlier host pointer must not be used from here on, since its host left the area when
    // the plugin was switched off.
    PluginSlotHost *fresh = area->hosts().first();
    waitFor([&] { return !fresh->session()->loading(); });
    // The count is back at 0, so the state was not carried over from the earlier runtime.
    QCOMPARE(fresh->session()->state().value("count").toInt(), 0);

    // A new version is a new key.
    f.install("com.demo", "1.1.0", {slotEntry("s", slot)});
    // Installing over an enabled plugin reloads the area by itself; the changed version in the key
    // brings a new host.
    QCOMPARE(area->hosts().first()->key(), QString("com.demo@1.1.0@s"));
}

void TestPluginViews::horizontalSlotFollowsRenderedHeight()
{
    // The row's scroll area was sized once per load; a host whose schema grows later (here after
    // an event) must not be clipped by it.
    PluginPageFixture f;
    const QString slot = "detail.hero.actions";
    f.install("com.tall", "1.0.0", {slotEntry("t", slot, 0, "renderTall")});
    QWidget window;
    auto *outer = new QVBoxLayout(&window);
    auto *area = new PluginSlotArea(f.services(), slot, {}, Qt::Horizontal, 8, {}, &window);
    outer->addWidget(area);
    window.resize(600, 600);
    window.show();
    // value(0) gives null for an empty list where first() would not, so the check below can report
    // a missing host.
    PluginSlotHost *host = area->hosts().value(0);
    QVERIFY(host);
    waitFor([&] { return !host->session()->loading(); });
    QVERIFY2(host->session()->error().isEmpty(), qPrintable(host->session()->error()));
    auto *scroll = area->findChild<QScrollArea *>();
    // The height after the first load, before the content grows; it is the base for the comparison
    // below.
    const int before = scroll->height();
    QPushButton *grow = nullptr;
    for (QPushButton *b : host->findChildren<QPushButton *>())
        if (b->text() == "grow")
            grow = b;
    QVERIFY(grow);
    grow->click();
    // The new count alone is not enough; the session must also have finished the event.
    waitFor([&] { return host->session()->state().value("count").toInt() == 1 && !host->session()->busy(); });
    // The host must first ask for more height. Without this step the next wait could succeed at
    // once with the old size hint, and the test would prove nothing.
    waitFor([&] { return host->sizeHint().height() > before; });
    waitFor([&] { return scroll->height() >= host->sizeHint().height(); });
    QCOMPARE(host->height(), host->sizeHint().height());
}

void TestPluginViews::horizontalSlotDrawsNoPlate()
{
    // Beside its plugin's content, and where a plugin draws nothing, the slot shows the bar it
    // stands in, not a box of the window colour.
    PluginPageFixture f;
    const QString slot = "player.appbar.trailing";
    f.install("com.tall", "1.0.0", {slotEntry("t", slot, 0, "renderTall")});
    PaintedBar bar;
    auto *row = new QHBoxLayout(&bar);
    // Without margins the area fills the bar, so the sampled point lies inside the area and not in
    // a border of the bar.
    row->setContentsMargins(0, 0, 0, 0);
    auto *area = new PluginSlotArea(f.services(), slot, {}, Qt::Horizontal, 6, {}, &bar);
    row->addWidget(area, 1);
    bar.resize(600, 120);
    bar.show();
    QVERIFY(QTest::qWaitForWindowExposed(&bar));
    PluginSlotHost *host = area->hosts().value(0);
    QVERIFY(host);
    waitFor([&] { return !host->session()->loading(); });
    // The area must be more than 20 wider than its host, so that the point 8 from its right edge,
    // taken below, can lie beside the plugin's content.
    waitFor([&] { return area->isVisible() && area->width() > host->width() + 20; });
    const QImage shot = bar.grab().toImage();
    const QPoint beside(area->mapTo(&bar, QPoint(area->width() - 8, area->height() / 2)));
    // The grabbed image is in device pixels, so the point is scaled by the image's pixel ratio
    // before it is read.
    QCOMPARE(QColor(shot.pixel(beside * shot.devicePixelRatio())), QColor(200, 0, 200));
}

void TestPluginViews::slotRenderErrorsAndMissingSchema()
{
    PluginPageFixture f;
    const QString slot = "detail.sections.bottom";
    // The priorities 3, 2 and 1 fix the order of the hosts, which the indexes below depend on.
    f.install("com.num", "1.0.0", {slotEntry("n", slot, 3, "renderNumber")});
    f.install("com.none", "1.0.0", {slotEntry("m", slot, 2, "renderNoSchema")});
    f.install("com.tv", "1.0.0", {slotEntry("t", slot, 1)});
    QWidget window;
    auto *area = new PluginSlotArea(f.services(), slot, {}, Qt::Vertical, 12, {}, &window);
    const QList<PluginSlotHost *> hosts = area->hosts();
    QCOMPARE(hosts.size(), 3);
    // The sessions load independently, so each host is waited for on its own.
    for (PluginSlotHost *h : hosts)
        waitFor([&] { return !h->session()->loading(); });
    const auto *error = hosts[0]->findChild<QLabel *>("pluginSlotError");
    QVERIFY(error);
    QCOMPARE(error->text(), QString("render 返回格式错误（不是对象）"));
    QVERIFY(labelTexts(hosts[1]).contains("插件未返回 UI Schema"));
    // State returned by the render call is kept even when it brings no schema to show.
    QCOMPARE(hosts[1]->session()->state(), (QJsonObject{{"kept", true}}));
    // The two failing neighbours leave this host without an error.
    QVERIFY(hosts[2]->session()->error().isEmpty());
}

void TestPluginViews::slotEventsBusyAndActions()
{
    PluginPageFixture f;
    const QString slot = "detail.sections.bottom";
    f.install("com.demo", "1.0.0", {slotEntry("s", slot)});
    SnackRecorder snacks;
    QWidget window;
    window.resize(600, 400);
    // The map passed here reaches the plugin's render call, whose result asks for a toast with
    // that text.
    auto *area = new PluginSlotArea(f.services(), slot, QJsonObject{{"toast", "hello"}}, Qt::Vertical, 12, {}, &window);
    new QVBoxLayout(&window);
    window.layout()->addWidget(area);
    window.show();
    PluginSlotHost *host = area->hosts().first();
    waitFor([&] { return !host->session()->loading(); });
    // The render result's toast runs in a slot.
    QCOMPARE(snacks.texts, QStringList{"hello"});
    // Clicks a visible button by its caption, which works only while the window is shown. Buttons
    // are looked up again on each call, since a new render may replace them.
    const auto press = [&](const QString &text) {
        for (QPushButton *b : host->findChildren<QPushButton *>())
            if (b->text() == text && b->isVisible()) {
                // Returns straight after the click, as it may change the host's widgets while the
                // list still holds the old pointers.
                b->click();
                return;
            }
        QFAIL(qPrintable("no button " + text));
    };
    // A press while the slow event runs is dropped.
    press("slow");
    // The session is busy as soon as the click returns, so no wait is needed before the second
    // press.
    QVERIFY(host->session()->busy());
    press("inc");
    waitFor([&] { return !host->session()->busy(); });
    QCOMPARE(host->session()->state().value("slow").toBool(), true);
    // Still 0, so the press of "inc" was discarded and not kept for later.
    QCOMPARE(host->session()->state().value("count").toInt(), 0);

    // openUrl in any capitals; a type with an underscore is skipped; only http(s) is opened.
    snacks.texts.clear();
    press("link");
    waitFor([&] { return !host->session()->busy(); });
    // The fake browser records what it is asked to open. Only the https address got there; the
    // mailto one ended as a message.
    QCOMPARE(f.browser.opened, QList<QUrl>{QUrl("https://example.com/x")});
    QVERIFY(snacks.texts.contains("不支持的外链：mailto:a@b.c"));
    // Makes the browser report failure, so the same button now leads to the message about a link
    // that cannot be opened.
    f.browser.succeed = false;
    press("link");
    waitFor([&] { return !host->session()->busy(); });
    QVERIFY(snacks.texts.contains("无法打开链接，请检查系统浏览器/网络设置"));

    // A result that is not an object.
    press("bad");
    waitFor([&] { return !host->session()->busy(); });
    QCOMPARE(host->findChild<QLabel *>("pluginSlotError")->text(), QString("onEvent 返回格式错误（不是对象）"));
}

void TestPluginViews::navigateWaitsForPageAndRoutes()
{
    PluginPageFixture f;
    const QString slot = "detail.sections.bottom";
    // Both plugins offer /plugin/demo, so the test can tell whether the calling plugin's own page
    // is preferred.
    f.install("com.demo", "1.0.0", {slotEntry("s", slot)}, {pageEntry("p", "/plugin/demo")});
    f.install("com.other", "1.0.0", {}, {pageEntry("o", "/plugin/other"), pageEntry("d", "/plugin/demo")});
    SnackRecorder snacks;
    auto *home = new QWidget;
    auto *area = new PluginSlotArea(f.services(), slot, {}, Qt::Vertical, 12, {}, home);
    new QVBoxLayout(home);
    home->layout()->addWidget(area);
    // The slot's widget is the bottom page of the navigator, so the host's navigate action has a
    // stack to open its page on.
    Navigator navigator(home);
    navigator.resize(600, 400);
    navigator.show();
    PluginSlotHost *host = area->hosts().first();
    waitFor([&] { return !host->session()->loading(); });
    for (QPushButton *b : host->findChildren<QPushButton *>())
        if (b->text() == "go")
            b->click();
    // The caller's own page opens, with "params" that is not an object as an empty map; the
    // slot stays busy and the next action waits until the page is closed.
    waitFor([&] { return navigator.depth() == 2; });
    auto *page = qobject_cast<PluginPageHostPage *>(navigator.top());
    QVERIFY(page);
    QCOMPARE(page->session()->installed().id, QString("com.demo"));
    QCOMPARE(page->session()->params(), QJsonObject());
    // The event counts as running for as long as the page it opened stays on the stack.
    QVERIFY(host->session()->busy());
    QVERIFY(!snacks.texts.contains("back from page"));
    // Closing the page lets the waiting action list go on to its next entry, the toast checked
    // below.
    navigator.maybePop();
    waitFor([&] { return !host->session()->busy(); });
    QCOMPARE(snacks.texts.last(), QString("back from page"));

    // Routes run directly through the action list.
    const PluginManifestV1 manifest = f.manager.loadManifest(f.manager.listInstalled().first());
    const InstalledPluginV1 installed = f.manager.listInstalled().first();
    // Runs a list of actions to its end. It cannot be used for a route that opens a page, since
    // that ends only when the page is closed.
    const auto run = [&](const char *actions) {
        await(executePluginActionsV1(host, json(actions), f.services(), manifest, installed));
    };
    run(R"([{"type":"navigate","route":"demo"}])");
    // A text that is no plugin route is refused as unsupported, while a well-formed route that no
    // plugin offers is reported as not found, as in the next case.
    QCOMPARE(snacks.texts.last(), QString("不支持的插件路由：demo"));
    run(R"([{"type":"navigate","route":"/plugin/none"}])");
    QCOMPARE(snacks.texts.last(), QString("找不到插件路由：/plugin/none"));
    snacks.texts.clear();
    // A lone object, a text and an empty list run nothing, because actions are taken only from a
    // list.
    run(R"({"type":"toast","message":"x"})");
    run(R"("toast")");
    run(R"([])");
    // The blank message and the number are skipped without stopping the list. The last entry runs,
    // with its type read in any capitals and its message trimmed.
    run(R"([{"type":"toast","message":"  "}, 3, {"type":"TOAST","message":" ok "}])");
    QCOMPARE(snacks.texts, QStringList{"ok"});

    // A route only another enabled plugin offers opens with that plugin's record.
    auto running = executePluginActionsV1(host, json(R"([{"type":"navigate","route":"/plugin/other","params":{"a":1}}])"),
                                          f.services(), manifest, installed);
    waitFor([&] { return navigator.depth() == 2; });
    page = qobject_cast<PluginPageHostPage *>(navigator.top());
    QCOMPARE(page->session()->installed().id, QString("com.other"));
    QCOMPARE(page->session()->params(), (QJsonObject{{"a", 1}}));
    navigator.maybePop();
    await(std::move(running));
    f.manager.setEnabled("com.other", false);
    // Routes of a plugin that is switched off are treated as if they did not exist.
    run(R"([{"type":"navigate","route":"/plugin/other"}])");
    QCOMPARE(snacks.texts.last(), QString("找不到插件路由：/plugin/other"));
}

void TestPluginViews::paramsComparison()
{
    const QJsonObject a{{"page", "player"}, {"itemId", "1"}};
    QVERIFY(PluginSlotHost::sameParams(a, QJsonObject{{"page", "player"}, {"itemId", "1"}}));
    QVERIFY(!PluginSlotHost::sameParams(a, QJsonObject{{"page", "player"}, {"itemId", "2"}}));
    // A missing key makes the maps differ, even though the values they share are equal.
    QVERIFY(!PluginSlotHost::sameParams(a, QJsonObject{{"page", "player"}}));
    // Nested maps are rebuilt by the page each time and never count as equal.
    const QJsonObject nested{{"playback", QJsonObject{{"itemId", "1"}}}};
    // Even the same object compared with itself is unequal once it holds a nested map.
    QVERIFY(!PluginSlotHost::sameParams(nested, nested));

    QCOMPARE(PluginSlotArea::yearOf("2019-05-01T00:00:00.0000000Z"), std::optional<int>(2019));
    // Only the year is read, after trimming; month 13 and day 45 are not checked.
    QCOMPARE(PluginSlotArea::yearOf(" 2021-13-45 "), std::optional<int>(2021));
    QCOMPARE(PluginSlotArea::yearOf("abc"), std::nullopt);
    QCOMPARE(PluginSlotArea::yearOf("abcd-1"), std::nullopt);
    // The year is taken from the date, 2020-01-02 giving 2020. The series id is blank here, so the
    // "series" entry is left out and five keys remain.
    const QJsonObject detail = PluginSlotArea::detailParams("9", "Film", "Movie", "2020-01-02", " ", "S");
    QCOMPARE(detail.keys().size(), 5);
    QCOMPARE(detail.value("media").toObject().value("year").toInt(), 2020);
    QVERIFY(!detail.contains("series"));
    // With a series id the entry is there, and an empty date does not prevent it.
    QVERIFY(PluginSlotArea::detailParams("9", "E", "Episode", "", "s1", "Show").contains("series"));

    // A host renders again only when its map differs.
    PluginPageFixture f;
    f.install("com.demo", "1.0.0", {slotEntry("s", "detail.sections.bottom")});
    QWidget window;
    auto *area = new PluginSlotArea(f.services(), "detail.sections.bottom", a, Qt::Vertical, 12, {}, &window);
    PluginSlotHost *host = area->hosts().first();
    waitFor([&] { return !host->session()->loading(); });
    // The script counts its render calls in its state, which makes an extra render visible.
    QCOMPARE(host->session()->state().value("renders").toInt(), 1);
    area->setParams(a);
    // Gives the event loop a turn, so that a render queued by mistake could start before the count
    // is read.
    QTest::qWait(0);
    QCOMPARE(host->session()->state().value("renders").toInt(), 1);
    area->setParams(QJsonObject{{"page", "player"}, {"itemId", "2"}});
    waitFor([&] { return host->session()->state().value("renders").toInt() == 2; });
}

// ---- Plugin page host

void TestPluginViews::pageHost()
{
    PluginPageFixture f;
    const InstalledPluginV1 installed = f.install("com.demo", "1.0.0", {}, {pageEntry("p", "/plugin/demo")});
    const PluginManifestV1 manifest = f.manager.loadManifest(installed);
    SnackRecorder snacks;
    Navigator navigator(new QWidget);
    navigator.resize(600, 400);
    navigator.show();
    // Takes the record and manifest of version 1.0.0 as they were at installation; the page keeps
    // working with these.
    auto *page = new PluginPageHostPage(f.services(), installed, manifest, manifest.contributions.pages.first(), {});
    // The result completes when the page is closed, so it is awaited only after maybePop().
    auto pushed = navigator.open(page);
    waitFor([&] { return !page->session()->loading(); });
    // A title of blanks shows the contribution's title; render actions never run.
    QCOMPARE(page->appBar()->title(), QString("Page p"));
    QVERIFY(snacks.texts.isEmpty());
    // The script shows the params it received, here the empty map passed to the page.
    QVERIFY(labelTexts(page).contains("params {}"));
    // A page renders its node list inside a scroll area, unlike a slot.
    QVERIFY(page->findChild<QScrollArea *>("plugin:list"));
    QPushButton *press = nullptr;
    for (QPushButton *b : page->findChildren<QPushButton *>())
        if (b->text() == "press")
            press = b;
    press->click();
    waitFor([&] { return !page->session()->busy(); });
    // Toasts from an event do run on a page; only those of the render result are left out.
    QCOMPARE(snacks.texts, QStringList{"page toast"});
    QCOMPARE(page->appBar()->title(), QString("Pressed"));

    // Switched off while open: the runtime ends and the notice stays after enabling again.
    f.manager.setEnabled("com.demo", false);
    // The notice is there as soon as setEnabled returns, without a wait.
    QCOMPARE(page->session()->error(), QString("插件已被禁用或卸载"));
    QVERIFY(!page->session()->hasRuntime());
    f.manager.setEnabled("com.demo", true);
    // Enabling again does not revive an open page; it has to be opened anew to get a runtime.
    QCOMPARE(page->findChild<QLabel *>("pluginPageError")->text(), QString("插件已被禁用或卸载"));
    navigator.maybePop();
    await(std::move(pushed));

    // Updating to a new version ends an open page too.
    auto *second = new PluginPageHostPage(f.services(), installed, manifest, manifest.contributions.pages.first(), {});
    auto again = navigator.open(second);
    waitFor([&] { return !second->session()->loading(); });
    // Replaces the version under the open page while the plugin stays enabled, so it is the change
    // of version that ends the session.
    f.install("com.demo", "1.1.0", {}, {pageEntry("p", "/plugin/demo")});
    QCOMPARE(second->session()->error(), QString("插件已被禁用或卸载"));
    navigator.maybePop();
    await(std::move(again));
}

// Provides main() with the application object that widgets need. The moc include after it is
// required because the Q_OBJECT class is declared in a source file and not in a header.
QTEST_MAIN(TestPluginViews)
#include "tst_plugin_views.moc"
