/*
 * Turns key presses and mouse side buttons into shortcut actions, and converts the whole set of
 * bindings to and from JSON. A Qt key event first becomes a numeric key id in desktopLogicalKeyId;
 * DesktopKeyBinding then compares that id and four modifiers with its own. DesktopShortcutBindings
 * holds an optional binding for each action and an action for each of two side buttons. Reading
 * JSON starts from the defaults and replaces what the JSON supplies, while changes are made by
 * copying.
 */
#include "prefs/desktop_shortcuts.h"

#include "core/media_server_type.h"
#include "core/trim_text.h"

#include <QHashFunctions>
#include <QJsonArray>
#include <QKeyEvent>

#include <cmath>

namespace tavimo {

namespace {

// Indexed by the value of DesktopShortcutAction, so the order must follow that enum: a swapped
// pair would silently exchange two actions. The ids are also the keys of the saved JSON. After a
// rename, an old entry is skipped as unknown and the action returns to its default.
constexpr QStringView actionIds[desktopShortcutActionCount] = {
    u"playPause",          u"seekBackward",       u"seekForward",        u"levelUp",
    u"levelDown",          u"volumeUp",           u"volumeDown",         u"brightnessUp",
    u"brightnessDown",     u"toggleFullscreen",   u"togglePanelRoute",   u"togglePanelVersion",
    u"togglePanelAudio",   u"togglePanelSubtitle", u"togglePanelDanmaku", u"togglePanelEpisode",
    u"togglePanelAnime4k",
};

// Indexed by the value of DesktopMouseSideButtonAction. "none" has to stay first, because the
// reader starts its search at index 1 and returns None when nothing matches.
constexpr QStringView mouseActionIds[] = {u"none", u"appBack", u"seekBackward", u"seekForward", u"playPause"};

// The named keys of the key table that a desktop keyboard produces. Character keys are not
// listed: their id is their lower-case code point and their label the character.
struct NamedKey
{
    // The number kept in stored bindings. The ids in namedKeys are all above 0xffffffff, so none
    // can equal the code point of a character key.
    qint64 id;
    QStringView label;
    int qtKey;
    bool keypad; // the Qt key counts only with Qt::KeypadModifier
};

// Keypad digits and operators share their Qt key with the main block, which is why their rows set
// keypad. Qt::Key_5 gives 0x200000235 with the keypad modifier, but the character id 0x35 without
// it.
constexpr NamedKey namedKeys[] = {
    {0x100000008, u"Backspace", Qt::Key_Backspace, false},
    {0x100000009, u"Tab", Qt::Key_Tab, false},
    {0x10000000d, u"Enter", Qt::Key_Return, false},
    {0x10000001b, u"Escape", Qt::Key_Escape, false},
    {0x10000007f, u"Delete", Qt::Key_Delete, false},
    {0x100000104, u"Caps Lock", Qt::Key_CapsLock, false},
    {0x10000010a, u"Num Lock", Qt::Key_NumLock, false},
    {0x10000010c, u"Scroll Lock", Qt::Key_ScrollLock, false},
    {0x100000301, u"Arrow Down", Qt::Key_Down, false},
    {0x100000302, u"Arrow Left", Qt::Key_Left, false},
    {0x100000303, u"Arrow Right", Qt::Key_Right, false},
    {0x100000304, u"Arrow Up", Qt::Key_Up, false},
    {0x100000305, u"End", Qt::Key_End, false},
    {0x100000306, u"Home", Qt::Key_Home, false},
    {0x100000307, u"Page Down", Qt::Key_PageDown, false},
    {0x100000308, u"Page Up", Qt::Key_PageUp, false},
    {0x100000407, u"Insert", Qt::Key_Insert, false},
    {0x100000801, u"F1", Qt::Key_F1, false},
    {0x100000802, u"F2", Qt::Key_F2, false},
    {0x100000803, u"F3", Qt::Key_F3, false},
    {0x100000804, u"F4", Qt::Key_F4, false},
    {0x100000805, u"F5", Qt::Key_F5, false},
    {0x100000806, u"F6", Qt::Key_F6, false},
    {0x100000807, u"F7", Qt::Key_F7, false},
    {0x100000808, u"F8", Qt::Key_F8, false},
    {0x100000809, u"F9", Qt::Key_F9, false},
    {0x10000080a, u"F10", Qt::Key_F10, false},
    {0x10000080b, u"F11", Qt::Key_F11, false},
    {0x10000080c, u"F12", Qt::Key_F12, false},
    {0x100000a05, u"Media Play Pause", Qt::Key_MediaTogglePlayPause, false},
    {0x100000a07, u"Media Stop", Qt::Key_MediaStop, false},
    {0x100000a08, u"Media Track Next", Qt::Key_MediaNext, false},
    {0x100000a09, u"Media Track Previous", Qt::Key_MediaPrevious, false},
    {0x100000a0f, u"Audio Volume Down", Qt::Key_VolumeDown, false},
    {0x100000a10, u"Audio Volume Up", Qt::Key_VolumeUp, false},
    {0x100000a11, u"Audio Volume Mute", Qt::Key_VolumeMute, false},
    {0x20000020d, u"Numpad Enter", Qt::Key_Enter, true},
    {0x20000022a, u"Numpad Multiply", Qt::Key_Asterisk, true},
    {0x20000022b, u"Numpad Add", Qt::Key_Plus, true},
    {0x20000022c, u"Numpad Comma", Qt::Key_Comma, true},
    {0x20000022d, u"Numpad Subtract", Qt::Key_Minus, true},
    {0x20000022e, u"Numpad Decimal", Qt::Key_Period, true},
    {0x20000022f, u"Numpad Divide", Qt::Key_Slash, true},
    {0x200000230, u"Numpad 0", Qt::Key_0, true},
    {0x200000231, u"Numpad 1", Qt::Key_1, true},
    {0x200000232, u"Numpad 2", Qt::Key_2, true},
    {0x200000233, u"Numpad 3", Qt::Key_3, true},
    {0x200000234, u"Numpad 4", Qt::Key_4, true},
    {0x200000235, u"Numpad 5", Qt::Key_5, true},
    {0x200000236, u"Numpad 6", Qt::Key_6, true},
    {0x200000237, u"Numpad 7", Qt::Key_7, true},
    {0x200000238, u"Numpad 8", Qt::Key_8, true},
    {0x200000239, u"Numpad 9", Qt::Key_9, true},
    {0x20000023d, u"Numpad Equal", Qt::Key_Equal, true},
};

// Returns a pointer into the constant table, so it stays valid and must not be deleted. Character
// ids have no row and give null.
const NamedKey *namedKeyById(qint64 id)
{
    for (const NamedKey &key : namedKeys) {
        if (key.id == id)
            return &key;
    }
    return nullptr;
}

// Printable ASCII keys other than the upper-case letters, which the table folds into lower case.
bool isCharacterKey(qint64 id)
{
    // An upper-case id such as 0x41 counts as unknown, since key events are folded to lower case
    // and would deliver 0x61 for the same key.
    return (id >= 0x20 && id <= 0x7e) && !(id >= 'A' && id <= 'Z');
}

QString formatKeyId(qint64 id) { return u"0x" + QString::number(id, 16); }

// Integers as they are, other numbers rounded half away from zero, texts in decimal or "0x" hex.
std::optional<qint64> readInt(const QJsonValue &value)
{
    if (value.isDouble()) {
        const double d = value.toDouble();
        // llround has no meaningful result for NaN or infinity, so they count as unreadable.
        if (!std::isfinite(d))
            return std::nullopt;
        return static_cast<qint64>(std::llround(d));
    }
    if (!value.isString())
        return std::nullopt;
    // Lowering the case first lets "0X" pass as a hex prefix too. The whole text must parse:
    // "0x66" and "102" both give 102, while "102.0" gives nothing.
    const QString text = trimText(value.toString()).toLower();
    bool ok = false;
    const qint64 parsed = text.startsWith(u"0x") ? QStringView(text).mid(2).toLongLong(&ok, 16)
                                                 : text.toLongLong(&ok, 10);
    if (!ok)
        return std::nullopt;
    return parsed;
}

// Unlike readInt, this has no failure result: a missing value, null, an object or an unlisted word
// such as "on" reads as false.
bool readBool(const QJsonValue &value)
{
    if (value.isBool())
        return value.toBool();
    if (value.isDouble())
        return value.toDouble() != 0;
    if (value.isString()) {
        const QString text = trimText(value.toString()).toLower();
        return text == u"true" || text == u"1" || text == u"yes" || text == u"y";
    }
    return false;
}

DesktopShortcutBindings::KeyMap defaultKeyMap()
{
    using A = DesktopShortcutAction;
    namespace k = desktop_keys;
    // Actions without a set call below start unbound: VolumeUp, VolumeDown and TogglePanelAnime4k.
    // Level and brightness share the up and down arrows and differ only in Shift, which works
    // because matching compares modifiers exactly.
    DesktopShortcutBindings::KeyMap map;
    auto set = [&map](A action, DesktopKeyBinding binding) { map[static_cast<std::size_t>(action)] = binding; };
    set(A::PlayPause, DesktopKeyBinding(k::space));
    set(A::SeekBackward, DesktopKeyBinding(k::arrowLeft));
    set(A::SeekForward, DesktopKeyBinding(k::arrowRight));
    set(A::LevelUp, DesktopKeyBinding(k::arrowUp));
    set(A::LevelDown, DesktopKeyBinding(k::arrowDown));
    set(A::BrightnessUp, DesktopKeyBinding(k::arrowUp, false, false, true));
    set(A::BrightnessDown, DesktopKeyBinding(k::arrowDown, false, false, true));
    set(A::ToggleFullscreen, DesktopKeyBinding('f'));
    set(A::TogglePanelRoute, DesktopKeyBinding('r'));
    set(A::TogglePanelVersion, DesktopKeyBinding('v'));
    set(A::TogglePanelAudio, DesktopKeyBinding('a'));
    set(A::TogglePanelSubtitle, DesktopKeyBinding('s'));
    set(A::TogglePanelDanmaku, DesktopKeyBinding('d'));
    set(A::TogglePanelEpisode, DesktopKeyBinding('e'));
    return map;
}

QString jsonBool(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }

} // namespace

QString toId(DesktopShortcutAction action) { return actionIds[static_cast<std::size_t>(action)].toString(); }

// The id is trimmed but case-sensitive. The position found in the table is the enum value, so this
// reverses toId.
std::optional<DesktopShortcutAction> desktopShortcutActionTryFromId(QStringView id)
{
    const QString trimmed = trimText(id);
    for (std::size_t i = 0; i < desktopShortcutActionCount; ++i) {
        if (actionIds[i] == trimmed)
            return static_cast<DesktopShortcutAction>(i);
    }
    return std::nullopt;
}

QString toId(DesktopMouseSideButtonAction action)
{
    return mouseActionIds[static_cast<std::size_t>(action)].toString();
}

DesktopMouseSideButtonAction desktopMouseSideButtonActionFromId(QStringView id)
{
    const QString trimmed = trimText(id);
    // "none" is not a stored choice of its own: it is what every unknown id reads as.
    for (std::size_t i = 1; i < std::size(mouseActionIds); ++i) {
        if (mouseActionIds[i] == trimmed)
            return static_cast<DesktopMouseSideButtonAction>(i);
    }
    return DesktopMouseSideButtonAction::None;
}

// The order of the steps decides the result: keypad rows, other named rows, two special cases,
// then plain characters. With the keypad modifier, Qt::Key_Left finds no keypad row and falls
// through to the ordinary Arrow Left.
std::optional<qint64> desktopLogicalKeyId(int qtKey, Qt::KeyboardModifiers modifiers)
{
    // Keypad keys that have ids of their own first; the others (arrows with Num Lock off, for
    // one) are the same keys as on the main block.
    const bool keypad = modifiers.testFlag(Qt::KeypadModifier);
    for (const NamedKey &key : namedKeys) {
        if (key.qtKey == qtKey && key.keypad && keypad)
            return key.id;
    }
    // Keypad rows are skipped here, or the 5 of the main block would be taken for Numpad 5.
    for (const NamedKey &key : namedKeys) {
        if (key.qtKey == qtKey && !key.keypad)
            return key.id;
    }
    switch (qtKey) {
    case Qt::Key_Enter: return desktop_keys::enter; // an Enter key outside the keypad
    // Qt reports Shift+Tab as Key_Backtab. Mapping it to Tab lets a binding of Tab with Shift
    // match, as Shift is compared separately.
    case Qt::Key_Backtab: return desktop_keys::tab;
    default: break;
    }
    // Qt names character keys by the upper-case code point; stored ids use the lower case.
    if (qtKey >= 0x20 && qtKey < 0x110000 && !QChar::isSurrogate(static_cast<char32_t>(qtKey)))
        return static_cast<qint64>(QChar::toLower(static_cast<char32_t>(qtKey)));
    // Reached by special keys without a row, such as Qt::Key_Shift: their Qt values start at
    // 0x01000000, beyond the code point range. Pressing a modifier alone therefore yields no key
    // id.
    return std::nullopt;
}

std::optional<qint64> desktopLogicalKeyId(const QKeyEvent &event)
{
    return desktopLogicalKeyId(event.key(), event.modifiers());
}

bool isKnownDesktopKey(qint64 keyId) { return isCharacterKey(keyId) || namedKeyById(keyId) != nullptr; }

// Gives a short display text, not a unique one: Enter and Numpad Enter both read "Enter". The
// fixed cases come first because they replace the longer table labels, such as "Arrow Left", and
// because a space would be trimmed away to nothing.
QString desktopKeyLabel(qint64 keyId)
{
    namespace k = desktop_keys;
    switch (keyId) {
    case k::arrowLeft: return QStringLiteral("←");
    case k::arrowRight: return QStringLiteral("→");
    case k::arrowUp: return QStringLiteral("↑");
    case k::arrowDown: return QStringLiteral("↓");
    case k::space: return QStringLiteral("Space");
    case k::enter:
    case k::numpadEnter: return QStringLiteral("Enter");
    case k::escape: return QStringLiteral("Esc");
    case k::backspace: return QStringLiteral("Backspace");
    case k::deleteKey: return QStringLiteral("Delete");
    default: break;
    }
    QString label;
    if (isCharacterKey(keyId))
        label = QString(QChar(static_cast<char16_t>(keyId)));
    else if (const NamedKey *key = namedKeyById(keyId))
        label = key->label.toString();
    label = trimText(label);
    // Ids that are neither a character key nor in the table end here and show as hex, for example
    // "0xe9".
    if (label.isEmpty())
        return formatKeyId(keyId);
    // Only single characters are raised, so 0x66 shows as "F" while names such as "Page Up" keep
    // their spelling.
    return label.size() == 1 ? label.toUpper() : label;
}

std::optional<DesktopKeyBinding> DesktopKeyBinding::fromJson(const QJsonValue &value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    // The key id is the one required field. Without a readable number the whole binding is
    // rejected, but whether the id is a known key is not checked here.
    const std::optional<qint64> keyId = readInt(object.value(u"keyId"));
    if (!keyId)
        return std::nullopt;
    // Missing modifiers read as false, so {"keyId": 102} is the F key alone.
    return DesktopKeyBinding(*keyId, readBool(object.value(u"ctrl")), readBool(object.value(u"alt")),
                             readBool(object.value(u"shift")), readBool(object.value(u"meta")));
}

QJsonObject DesktopKeyBinding::toJson() const
{
    return {{u"keyId"_qs, m_keyId}, {u"ctrl"_qs, m_ctrl}, {u"alt"_qs, m_alt}, {u"shift"_qs, m_shift},
            {u"meta"_qs, m_meta}};
}

// Writes the fields in a fixed order, whereas QJsonObject sorts its keys. Numbers and booleans
// need no escaping, so the text can be joined directly.
QString DesktopKeyBinding::toJsonText() const
{
    return u"{\"keyId\":" + QString::number(m_keyId) + u",\"ctrl\":" + jsonBool(m_ctrl) + u",\"alt\":"
        + jsonBool(m_alt) + u",\"shift\":" + jsonBool(m_shift) + u",\"meta\":" + jsonBool(m_meta) + u'}';
}

bool DesktopKeyBinding::matchesKey(qint64 keyId, bool ctrl, bool alt, bool shift, bool meta) const
{
    // Modifiers must be equal, not merely present: a binding for F does not fire on Ctrl+F.
    return keyId == m_keyId && ctrl == m_ctrl && alt == m_alt && shift == m_shift && meta == m_meta;
}

bool DesktopKeyBinding::matchesKeyEvent(const QKeyEvent &event) const
{
    const std::optional<qint64> keyId = desktopLogicalKeyId(event);
    if (!keyId)
        return false;
    // Only these four modifiers are compared. The keypad modifier has already played its part in
    // choosing the key id.
    const Qt::KeyboardModifiers mods = event.modifiers();
    return matchesKey(*keyId, mods.testFlag(Qt::ControlModifier), mods.testFlag(Qt::AltModifier),
                      mods.testFlag(Qt::ShiftModifier), mods.testFlag(Qt::MetaModifier));
}

// Gives the id only when it has a known label. Matching does not depend on this: a binding to 0xe9
// returns nothing here, yet still matches an event that yields 0xe9.
std::optional<qint64> DesktopKeyBinding::key() const
{
    if (!isKnownDesktopKey(m_keyId))
        return std::nullopt;
    return m_keyId;
}

// Joins the modifiers in the fixed order Ctrl, Alt, Shift, Meta with the key last, so the default
// for BrightnessUp reads "Shift+↑".
QString DesktopKeyBinding::format() const
{
    QStringList parts;
    if (m_ctrl)
        parts << QStringLiteral("Ctrl");
    if (m_alt)
        parts << QStringLiteral("Alt");
    if (m_shift)
        parts << QStringLiteral("Shift");
    if (m_meta)
        parts << QStringLiteral("Meta");
    parts << (key() ? desktopKeyLabel(m_keyId) : formatKeyId(m_keyId));
    return parts.join(u'+');
}

size_t qHash(const DesktopKeyBinding &binding, size_t seed)
{
    // Uses the same five values that matchesKey compares, so bindings that agree in all of them
    // hash alike for a given seed.
    return qHashMulti(seed, binding.keyId(), binding.ctrl(), binding.alt(), binding.shift(), binding.meta());
}

const DesktopShortcutBindings &DesktopShortcutBindings::defaults()
{
    // Built once on the first call and kept until the program ends, so callers may hold the
    // reference.
    static const DesktopShortcutBindings instance(defaultKeyMap(), DesktopMouseSideButtonAction::SeekBackward,
                                                  DesktopMouseSideButtonAction::SeekForward);
    return instance;
}

// Never fails: a value that is not an object gives the full defaults, and unusable parts inside an
// object are handled one by one.
DesktopShortcutBindings DesktopShortcutBindings::fromJson(const QJsonValue &value)
{
    if (!value.isObject())
        return defaults();
    const QJsonObject object = value.toObject();
    // Starting from a copy of the defaults means that an action absent from the JSON, such as one
    // added after the settings were saved, keeps its default key.
    KeyMap keys = defaults().m_keys;
    const QJsonValue keysValue = object.value(u"keys");
    if (keysValue.isObject()) {
        const QJsonObject entries = keysValue.toObject();
        for (auto it = entries.begin(); it != entries.end(); ++it) {
            const std::optional<DesktopShortcutAction> action = desktopShortcutActionTryFromId(it.key());
            if (!action)
                continue;
            auto &slot = keys[static_cast<std::size_t>(*action)];
            // Null is a stored choice meaning "no key" and clears the default. A value that cannot
            // be read as a binding leaves the slot as it was.
            if (it.value().isNull()) {
                slot.reset();
            } else if (const auto binding = DesktopKeyBinding::fromJson(it.value())) {
                slot = binding;
            }
        }
    }
    // These defaults survive only when "mouse" is missing or not an object. Once it is an object,
    // both sides are read from it.
    DesktopMouseSideButtonAction back = defaults().m_mouseBack;
    DesktopMouseSideButtonAction forward = defaults().m_mouseForward;
    const QJsonValue mouseValue = object.value(u"mouse");
    if (mouseValue.isObject()) {
        const QJsonObject mouse = mouseValue.toObject();
        // A missing or unknown id means no action here, not the default.
        back = desktopMouseSideButtonActionFromId(mouse.value(u"back").toString());
        forward = desktopMouseSideButtonActionFromId(mouse.value(u"forward").toString());
    }
    return DesktopShortcutBindings(std::move(keys), back, forward);
}

QJsonObject DesktopShortcutBindings::toJson() const
{
    QJsonObject keys;
    // Unbound actions are written as null rather than left out; otherwise fromJson would give them
    // their default key again.
    for (std::size_t i = 0; i < desktopShortcutActionCount; ++i)
        keys.insert(actionIds[i], m_keys[i] ? QJsonValue(m_keys[i]->toJson()) : QJsonValue(QJsonValue::Null));
    const QJsonObject mouse{{u"back"_qs, toId(m_mouseBack)}, {u"forward"_qs, toId(m_mouseForward)}};
    return {{u"keys"_qs, keys}, {u"mouse"_qs, mouse}};
}

// Produces the same content as toJson, but with "keys" before "mouse" and the actions in table
// order. The ids are plain letters and digits, so they go between quotes unescaped.
QString DesktopShortcutBindings::toJsonText() const
{
    QString text = QStringLiteral("{\"keys\":{");
    for (std::size_t i = 0; i < desktopShortcutActionCount; ++i) {
        if (i > 0)
            text += u',';
        text += u'"' + actionIds[i].toString() + u"\":"
            + (m_keys[i] ? m_keys[i]->toJsonText() : QStringLiteral("null"));
    }
    text += u"},\"mouse\":{\"back\":\"" + toId(m_mouseBack) + u"\",\"forward\":\"" + toId(m_mouseForward)
        + u"\"}}";
    return text;
}

std::optional<DesktopKeyBinding> DesktopShortcutBindings::bindingOf(DesktopShortcutAction action) const
{
    return m_keys[static_cast<std::size_t>(action)];
}

// Buttons other than back and forward give None, the same answer as a side button with no action
// assigned.
DesktopMouseSideButtonAction DesktopShortcutBindings::mouseButtonAction(Qt::MouseButton button) const
{
    if (button == Qt::BackButton)
        return m_mouseBack;
    if (button == Qt::ForwardButton)
        return m_mouseForward;
    return DesktopMouseSideButtonAction::None;
}

DesktopShortcutBindings DesktopShortcutBindings::copyWithKeyBinding(DesktopShortcutAction action,
                                                                    std::optional<DesktopKeyBinding> binding) const
{
    KeyMap keys = m_keys;
    // An empty binding unbinds the action. Other actions are not searched for the same key, so two
    // actions can end up with equal bindings.
    keys[static_cast<std::size_t>(action)] = binding;
    return DesktopShortcutBindings(std::move(keys), m_mouseBack, m_mouseForward);
}

// Like the other copyWith methods, this leaves the current object unchanged; the caller has to
// keep the returned one.
DesktopShortcutBindings
DesktopShortcutBindings::copyWithMouseBackButtonAction(DesktopMouseSideButtonAction action) const
{
    return DesktopShortcutBindings(m_keys, action, m_mouseForward);
}

DesktopShortcutBindings
DesktopShortcutBindings::copyWithMouseForwardButtonAction(DesktopMouseSideButtonAction action) const
{
    return DesktopShortcutBindings(m_keys, m_mouseBack, action);
}

} // namespace tavimo
