/*
 * Checks the desktop shortcut set: its defaults, its JSON form, the lenient reading of stored
 * settings, and how bindings match key events and are shown to the user. Fixtures go through a
 * small JSON helper into fromJson, and results are compared as bindings or as the written text.
 * Key ids are 64-bit numbers, and the same ids are used in the stored form, in the mapping from Qt
 * keys and in the display texts. The tests start from the shared defaults and derive changed
 * copies, so none of them depends on another.
 */
#include "prefs/desktop_shortcuts.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QKeyEvent>
#include <QSet>
#include <QTest>

using namespace tavimo;
using A = DesktopShortcutAction;
using M = DesktopMouseSideButtonAction;
namespace k = desktop_keys;

namespace {

// JSON fixtures written with single quotes for readability.
QJsonValue j(const char *text)
{
    // Every single quote is replaced, so a fixture cannot hold an apostrophe inside a text.
    const QByteArray json = QByteArray(text).replace('\'', '"');
    QJsonParseError error{};
    // A JSON document holds an object or a list at its top, so the value is wrapped in a list and
    // taken out again. That lets fixtures be bare numbers, texts or null.
    const QJsonDocument doc = QJsonDocument::fromJson("[" + json + "]", &error);
    // A broken fixture ends the program at once, as it is a mistake in the test and not a result.
    if (error.error != QJsonParseError::NoError)
        qFatal("bad fixture %s", text);
    return doc.array().at(0);
}

// Returns an optional because bindingOf does, which lets rows hold "unbound" as an empty value.
// The flags follow the order Ctrl, Alt, Shift, Meta: bind(k::arrowUp, false, false, true) is
// Shift+↑.
std::optional<DesktopKeyBinding> bind(qint64 key, bool ctrl = false, bool alt = false, bool shift = false,
                                      bool meta = false)
{
    return DesktopKeyBinding(key, ctrl, alt, shift, meta);
}

} // namespace

// Actions travel through the data tables as int and are cast back in the tests. A new row has to
// use the column types declared at the top of its "_data" slot.
class TestDesktopShortcuts : public QObject
{
    Q_OBJECT
private slots:
    void nonObjectsGiveDefaults_data()
    {
        QTest::addColumn<QJsonValue>("value");
        QTest::newRow("list") << j("[1, 2]");
        QTest::newRow("number") << j("7");
        QTest::newRow("null") << j("null");
        QTest::newRow("text") << j("'keys'");
    }
    void nonObjectsGiveDefaults()
    {
        QFETCH(QJsonValue, value);
        // Comparing the written text covers keys and mouse buttons in one step.
        QCOMPARE(DesktopShortcutBindings::fromJson(value).toJsonText(), DesktopShortcutBindings::defaults().toJsonText());
    }

    void defaultsJsonForm()
    {
        const auto &d = DesktopShortcutBindings::defaults();
        const QString text = d.toJsonText();
        // The text has a fixed order of its own, with playPause first, while QJsonObject sorts its
        // members by name. The id 4294968066 is 0x100000302, too large for 32 bits.
        QVERIFY(text.startsWith(u"{\"keys\":{\"playPause\":{\"keyId\":32,\"ctrl\":false,\"alt\":false,"
                                u"\"shift\":false,\"meta\":false},\"seekBackward\":{\"keyId\":4294968066,"));
        QVERIFY(text.endsWith(u"\"togglePanelAnime4k\":null},\"mouse\":{\"back\":\"seekBackward\","
                              u"\"forward\":\"seekForward\"}}"));
        const QJsonObject object = QJsonDocument::fromJson(text.toUtf8()).object();
        // Objects compare by content, so the differing member order does not matter here.
        QCOMPARE(object, d.toJson());
        const QJsonObject keys = object.value(u"keys").toObject();
        // Each action has a member, bound or not: 14 with a key and 3 with null.
        QCOMPARE(keys.size(), 17);
        // A missing member would read as undefined, and isNull is false for that, so this proves
        // that null is really written. Reading needs it, because an absent action falls back to
        // its default.
        for (const char *unbound : {"volumeUp", "volumeDown", "togglePanelAnime4k"})
            QVERIFY2(keys.value(QLatin1String(unbound)).isNull(), unbound);
        QCOMPARE(keys.value(u"brightnessDown").toObject(),
                 (QJsonObject{{"keyId", qint64(0x100000301)}, {"ctrl", false}, {"alt", false}, {"shift", true},
                              {"meta", false}}));
        // Reading the written form gives the same set.
        QCOMPARE(DesktopShortcutBindings::fromJson(object).toJsonText(), text);
    }

    void lenientReading_data()
    {
        QTest::addColumn<QJsonValue>("value");
        QTest::addColumn<int>("action");
        QTest::addColumn<std::optional<DesktopKeyBinding>>("expected");
        // Null is a choice of the user and removes the key; it must not be taken for "not set".
        QTest::newRow("null unbinds") << j("{'keys':{'playPause':null}}") << int(A::PlayPause)
                                      << std::optional<DesktopKeyBinding>();
        // Texts are read too: "0x..." as a hexadecimal id and "yes" as true. volumeUp has no
        // default key, so the result can come from the fixture alone.
        QTest::newRow("texts read") << j("{'keys':{'volumeUp':{'keyId':'0x100000304','shift':'yes'}}}")
                                    << int(A::VolumeUp) << bind(k::arrowUp, false, false, true);
        // The binding checked is levelUp, where true is not accepted as a number, so its default
        // arrow stays.
        QTest::newRow("unreadable id keeps default")
            << j("{'keys':{'volumeUp':{'keyId':'abc'}, 'levelUp':{'keyId':true}}}") << int(A::LevelUp)
            << bind(k::arrowUp);
        QTest::newRow("number rounded") << j("{'keys':{'volumeUp':{'keyId':102.5}}}") << int(A::VolumeUp) << bind(103);
        // -2.5 becomes -3; rounding half up would give -2.
        QTest::newRow("negative half away from zero")
            << j("{'keys':{'volumeUp':{'keyId':-2.5}}}") << int(A::VolumeUp) << bind(-3);
        // Flags may be numbers or texts: 1 and "Y" are true, 0 is false, and the missing shift
        // counts as false.
        QTest::newRow("decimal text with blanks and sign")
            << j("{'keys':{'volumeUp':{'keyId':' -7 ', 'ctrl':1, 'alt':0, 'meta':'Y'}}}") << int(A::VolumeUp)
            << bind(-7, true, false, false, true);
        QTest::newRow("hex upper case") << j("{'keys':{'volumeUp':{'keyId':'0X1F','shift':'no'}}}") << int(A::VolumeUp)
                                        << bind(0x1f);
        // Blanks around the action's name are trimmed; 102 is the code of "f".
        QTest::newRow("id with blanks") << j("{'keys':{' seekForward ':{'keyId':102}}}") << int(A::SeekForward)
                                        << bind('f');
        // Names are matched by exact case, so this member is ignored and the default right arrow
        // stays.
        QTest::newRow("id in other case ignored")
            << j("{'keys':{'SeekForward':{'keyId':102}}}") << int(A::SeekForward) << bind(k::arrowRight);
        // Only null unbinds. A value that is neither null nor an object leaves the default in
        // place.
        QTest::newRow("not an object keeps default")
            << j("{'keys':{'togglePanelAudio':'x'}}") << int(A::TogglePanelAudio) << bind('a');
        QTest::newRow("keys not an object") << j("{'keys':[1]}") << int(A::PlayPause) << bind(k::space);
    }
    void lenientReading()
    {
        QFETCH(QJsonValue, value);
        QFETCH(int, action);
        QFETCH(std::optional<DesktopKeyBinding>, expected);
        const auto bindings = DesktopShortcutBindings::fromJson(value);
        QCOMPARE(bindings.bindingOf(A(action)), expected);
    }

    void unbindingKeepsEverythingElse()
    {
        const auto b = DesktopShortcutBindings::fromJson(j("{'keys':{'playPause':null}}"));
        const auto &d = DesktopShortcutBindings::defaults();
        // Starts at 1 because action 0 is playPause, the one unbound above.
        for (std::size_t i = 1; i < desktopShortcutActionCount; ++i)
            QCOMPARE(b.bindingOf(A(i)), d.bindingOf(A(i)));
        // The fixture has no "mouse" member, so both buttons keep their defaults.
        QCOMPARE(b.mouseBackButtonAction(), M::SeekBackward);
        QCOMPARE(b.mouseForwardButtonAction(), M::SeekForward);
    }

    void mouseButtons_data()
    {
        QTest::addColumn<QJsonValue>("value");
        QTest::addColumn<int>("back");
        QTest::addColumn<int>("forward");
        QTest::newRow("missing keeps defaults") << j("{}") << int(M::SeekBackward) << int(M::SeekForward);
        // Unlike for keys, a "mouse" object replaces both buttons as a whole: a side it does not
        // name becomes none, not its default.
        QTest::newRow("empty object gives none") << j("{'mouse':{}}") << int(M::None) << int(M::None);
        QTest::newRow("one given") << j("{'mouse':{'back':'appBack'}}") << int(M::AppBack) << int(M::None);
        // Blanks are trimmed but case counts, so "SeekForward" is unknown and gives none.
        QTest::newRow("trimmed, exact")
            << j("{'mouse':{'back':' playPause ','forward':'SeekForward'}}") << int(M::PlayPause) << int(M::None);
        // A value of the wrong type is treated as if the member were missing.
        QTest::newRow("not an object") << j("{'mouse':'appBack'}") << int(M::SeekBackward) << int(M::SeekForward);
    }
    void mouseButtons()
    {
        QFETCH(QJsonValue, value);
        QFETCH(int, back);
        QFETCH(int, forward);
        const auto b = DesktopShortcutBindings::fromJson(value);
        QCOMPARE(b.mouseBackButtonAction(), M(back));
        QCOMPARE(b.mouseForwardButtonAction(), M(forward));
        QCOMPARE(b.mouseButtonAction(Qt::BackButton), M(back));
        // A button other than the side buttons must not trigger an action.
        QCOMPARE(b.mouseButtonAction(Qt::LeftButton), M::None);
    }

    void copiesLeaveTheOriginal()
    {
        const auto &d = DesktopShortcutBindings::defaults();
        // Each call returns a new set, so the three changes add up along the chain while the
        // defaults stay as they were.
        const auto changed = d.copyWithKeyBinding(A::VolumeUp, bind('k', true))
                                 .copyWithMouseBackButtonAction(M::AppBack)
                                 .copyWithKeyBinding(A::PlayPause, std::nullopt);
        QCOMPARE(changed.bindingOf(A::VolumeUp), bind('k', true));
        QCOMPARE(changed.bindingOf(A::PlayPause), std::nullopt);
        QCOMPARE(changed.mouseBackButtonAction(), M::AppBack);
        QCOMPARE(changed.mouseForwardButtonAction(), M::SeekForward);
        // The same three values are read again from the defaults: a copy that shared its data
        // would show the changes here.
        QCOMPARE(d.bindingOf(A::VolumeUp), std::nullopt);
        QCOMPARE(d.bindingOf(A::PlayPause), bind(k::space));
        QCOMPARE(d.mouseBackButtonAction(), M::SeekBackward);
        // The round trip matters for the unbound playPause: were it left out of the text, reading
        // would bring Space back.
        const auto reread = DesktopShortcutBindings::fromJson(QJsonDocument::fromJson(changed.toJsonText().toUtf8()).object());
        QCOMPARE(reread.toJsonText(), changed.toJsonText());
    }

    void valueEqualityAndHash()
    {
        // The set finds a binding only if equal ones hash alike. The modifiers are part of the
        // value, so the same arrow without Shift or with Meta is another key.
        QSet<DesktopKeyBinding> set{DesktopKeyBinding(k::arrowUp, false, false, true)};
        QVERIFY(set.contains(DesktopKeyBinding(k::arrowUp, false, false, true)));
        QVERIFY(!set.contains(DesktopKeyBinding(k::arrowUp)));
        QVERIFY(!set.contains(DesktopKeyBinding(k::arrowUp, false, false, false, true)));
    }

    void qtKeysMapToStoredIds_data()
    {
        QTest::addColumn<int>("qtKey");
        QTest::addColumn<int>("modifiers");
        // An empty value means that the key has no id to store.
        QTest::addColumn<std::optional<qint64>>("expected");
        using O = std::optional<qint64>;
        QTest::newRow("arrow up") << int(Qt::Key_Up) << 0 << O(0x100000304);
        // A keypad arrow shares the id of the normal arrow, whereas keypad digits and Enter
        // further down have ids of their own.
        QTest::newRow("keypad arrow") << int(Qt::Key_Up) << int(Qt::KeypadModifier) << O(0x100000304);
        QTest::newRow("space") << int(Qt::Key_Space) << 0 << O(32);
        // Letters are stored in lower case: Qt::Key_A is 65, the id is 97. Shift does not change
        // the id, as it is kept as a flag of the binding.
        QTest::newRow("a") << int(Qt::Key_A) << 0 << O(97);
        QTest::newRow("shift a") << int(Qt::Key_A) << int(Qt::ShiftModifier) << O(97);
        QTest::newRow("return") << int(Qt::Key_Return) << 0 << O(0x10000000d);
        QTest::newRow("keypad enter") << int(Qt::Key_Enter) << int(Qt::KeypadModifier) << O(0x20000020d);
        // Digit 5 on the keypad and in the number row stay apart, so they can be bound to
        // different actions.
        QTest::newRow("keypad 5") << int(Qt::Key_5) << int(Qt::KeypadModifier) << O(0x200000235);
        QTest::newRow("digit 5") << int(Qt::Key_5) << 0 << O(0x35);
        QTest::newRow("escape") << int(Qt::Key_Escape) << 0 << O(0x10000001b);
        QTest::newRow("f5") << int(Qt::Key_F5) << 0 << O(0x100000805);
        QTest::newRow("accented letter") << int(Qt::Key_Eacute) << 0 << O(0xe9);
        // A modifier pressed alone cannot be a shortcut.
        QTest::newRow("lone shift") << int(Qt::Key_Shift) << int(Qt::ShiftModifier) << O();
    }
    void qtKeysMapToStoredIds()
    {
        QFETCH(int, qtKey);
        QFETCH(int, modifiers);
        QFETCH(std::optional<qint64>, expected);
        QCOMPARE(desktopLogicalKeyId(qtKey, Qt::KeyboardModifiers(modifiers)), expected);
    }

    void matchingKeyEvents()
    {
        const auto &d = DesktopShortcutBindings::defaults();
        const QKeyEvent shiftUp(QEvent::KeyPress, Qt::Key_Up, Qt::ShiftModifier);
        // Modifiers must match exactly. Both actions use the up arrow, so if Shift were ignored,
        // one key press would fit both.
        QVERIFY(d.bindingOf(A::BrightnessUp)->matchesKeyEvent(shiftUp));
        QVERIFY(!d.bindingOf(A::LevelUp)->matchesKeyEvent(shiftUp));
        const QKeyEvent up(QEvent::KeyPress, Qt::Key_Up, Qt::NoModifier);
        QVERIFY(d.bindingOf(A::LevelUp)->matchesKeyEvent(up));
        QVERIFY(!d.bindingOf(A::BrightnessUp)->matchesKeyEvent(up));
        const QKeyEvent ctrlF(QEvent::KeyPress, Qt::Key_F, Qt::ControlModifier, QStringLiteral("f"));
        // The key fits but Ctrl is held as well, so the plain F binding must not fire.
        QVERIFY(!d.bindingOf(A::ToggleFullscreen)->matchesKeyEvent(ctrlF));
        QVERIFY(DesktopKeyBinding('f', true).matchesKeyEvent(ctrlF));
        QVERIFY(DesktopKeyBinding(k::space).matchesKey(0x20, false, false, false, false));
        QVERIFY(!DesktopKeyBinding(k::space).matchesKey(0x20, false, false, false, true));
    }

    void displayText_data()
    {
        QTest::addColumn<std::optional<DesktopKeyBinding>>("binding");
        QTest::addColumn<QString>("expected");
        QTest::newRow("ctrl shift k") << bind('k', true, false, true) << "Ctrl+Shift+K";
        // An id without a known name is shown in hexadecimal, after its modifiers.
        QTest::newRow("unknown id") << bind(0x1234, false, true) << "Alt+0x1234";
        // The modifiers appear in this fixed order, the same as that of the constructor's flags.
        QTest::newRow("all modifiers in order") << bind(k::escape, true, true, true, true) << "Ctrl+Alt+Shift+Meta+Esc";
        QTest::newRow("numpad enter") << bind(k::numpadEnter) << "Enter";
        QTest::newRow("function key") << bind(0x100000805) << "F5";
        QTest::newRow("page up") << bind(0x100000308) << "Page Up";
        QTest::newRow("punctuation") << bind(',') << ",";
        // Letter ids are lower case, so 'k' is shown as K, while the code of 'K' itself, 0x4b, has
        // no name.
        QTest::newRow("upper-case id is not a key") << bind('K') << "0x4b";
        QTest::newRow("non-ascii id") << bind(0xe9, true) << "Ctrl+0xe9";
    }
    void displayText()
    {
        QFETCH(std::optional<DesktopKeyBinding>, binding);
        QFETCH(QString, expected);
        QCOMPARE(binding->format(), expected);
    }

    void defaultsDisplay()
    {
        const auto &d = DesktopShortcutBindings::defaults();
        QStringList shown;
        for (const auto &binding : d.keyBindings()) {
            // Unbound actions hold no binding to format, so they are skipped and leave no gap in
            // the text.
            if (binding)
                shown << binding->format();
        }
        // Pins the default keys together with the order of the actions. Three of the 17 have no
        // key, which leaves 14 texts.
        QCOMPARE(shown.join(u", "), u"Space, ←, →, ↑, ↓, Shift+↑, Shift+↓, F, R, V, A, S, D, E");
    }
};

// Unlike the guiless variant, this creates a GUI application before the tests run, which suits
// their use of key events.
QTEST_MAIN(TestDesktopShortcuts)
#include "tst_desktop_shortcuts.moc"
