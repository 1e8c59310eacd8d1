#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringView>
#include <Qt>

#include <array>
#include <cstddef>
#include <optional>

class QKeyEvent;

namespace tavimo {

// Bindable actions of the playback pages; the declared order is the order of the stored "keys".
enum class DesktopShortcutAction {
    PlayPause, SeekBackward, SeekForward, LevelUp, LevelDown, VolumeUp, VolumeDown, BrightnessUp,
    BrightnessDown, ToggleFullscreen, TogglePanelRoute, TogglePanelVersion, TogglePanelAudio,
    TogglePanelSubtitle, TogglePanelDanmaku, TogglePanelEpisode, TogglePanelAnime4k
};
inline constexpr std::size_t desktopShortcutActionCount = 17;
QString toId(DesktopShortcutAction action);
// Trimmed, then exact (case-sensitive); none when nothing matches.
std::optional<DesktopShortcutAction> desktopShortcutActionTryFromId(QStringView id);

// What a mouse side button does.
enum class DesktopMouseSideButtonAction { None, AppBack, SeekBackward, SeekForward, PlayPause };
QString toId(DesktopMouseSideButtonAction action);
// Trimmed, then exact; anything else (a null view included) None.
DesktopMouseSideButtonAction desktopMouseSideButtonActionFromId(QStringView id);

// Logical key ids as stored in bindings: a character key has the code point of its lower-case
// character, every other key a fixed id of 0x100000000 or more.
namespace desktop_keys {
inline constexpr qint64 space = 0x20;
inline constexpr qint64 backspace = 0x100000008;
inline constexpr qint64 tab = 0x100000009;
inline constexpr qint64 enter = 0x10000000d;
inline constexpr qint64 escape = 0x10000001b;
inline constexpr qint64 deleteKey = 0x10000007f;
inline constexpr qint64 arrowDown = 0x100000301;
inline constexpr qint64 arrowLeft = 0x100000302;
inline constexpr qint64 arrowRight = 0x100000303;
inline constexpr qint64 arrowUp = 0x100000304;
inline constexpr qint64 numpadEnter = 0x20000020d;
} // namespace desktop_keys

// The logical key of a Qt key press (keypad keys have ids of their own), or none for a key that
// has no logical id.
std::optional<qint64> desktopLogicalKeyId(int qtKey, Qt::KeyboardModifiers modifiers = {});
std::optional<qint64> desktopLogicalKeyId(const QKeyEvent &event);
// Whether the key table knows the id.
bool isKnownDesktopKey(qint64 keyId);
// Short label of a key: arrows as arrows, a single character in upper case, "0x…" for an id that
// has no label.
QString desktopKeyLabel(qint64 keyId);

// One key combination.
class DesktopKeyBinding
{
public:
    explicit DesktopKeyBinding(qint64 keyId, bool ctrl = false, bool alt = false, bool shift = false,
                               bool meta = false)
        : m_keyId(keyId), m_ctrl(ctrl), m_alt(alt), m_shift(shift), m_meta(meta)
    {
    }

    qint64 keyId() const { return m_keyId; }
    bool ctrl() const { return m_ctrl; }
    bool alt() const { return m_alt; }
    bool shift() const { return m_shift; }
    bool meta() const { return m_meta; }

    // None when the value is not an object or has no readable "keyId".
    static std::optional<DesktopKeyBinding> fromJson(const QJsonValue &value);
    QJsonObject toJson() const;
    QString toJsonText() const; // fields in the stored order

    // Exactly this key with exactly these modifiers held.
    bool matchesKey(qint64 keyId, bool ctrl, bool alt, bool shift, bool meta) const;
    bool matchesKeyEvent(const QKeyEvent &event) const;

    // The key, or none when the key table has no key of that id.
    std::optional<qint64> key() const;
    // For example "Shift+↑", "Ctrl+Shift+K" or "Alt+0x1234".
    QString format() const;

    bool operator==(const DesktopKeyBinding &) const = default;

private:
    qint64 m_keyId;
    bool m_ctrl;
    bool m_alt;
    bool m_shift;
    bool m_meta;
};
size_t qHash(const DesktopKeyBinding &binding, size_t seed = 0);

// The desktop key and mouse side-button bindings. Immutable; compare sets by toJsonText().
class DesktopShortcutBindings
{
public:
    using KeyMap = std::array<std::optional<DesktopKeyBinding>, desktopShortcutActionCount>;

    static const DesktopShortcutBindings &defaults();
    // Lenient: anything that is not an object gives the defaults; unreadable entries keep theirs.
    static DesktopShortcutBindings fromJson(const QJsonValue &value);

    QJsonObject toJson() const;
    // Compact JSON with the actions in their declared order; the form that is stored.
    QString toJsonText() const;

    const KeyMap &keyBindings() const { return m_keys; }
    std::optional<DesktopKeyBinding> bindingOf(DesktopShortcutAction action) const;
    DesktopMouseSideButtonAction mouseBackButtonAction() const { return m_mouseBack; }
    DesktopMouseSideButtonAction mouseForwardButtonAction() const { return m_mouseForward; }
    // The action of Qt::BackButton or Qt::ForwardButton; None for any other button.
    DesktopMouseSideButtonAction mouseButtonAction(Qt::MouseButton button) const;

    DesktopShortcutBindings copyWithKeyBinding(DesktopShortcutAction action,
                                               std::optional<DesktopKeyBinding> binding) const;
    DesktopShortcutBindings copyWithMouseBackButtonAction(DesktopMouseSideButtonAction action) const;
    DesktopShortcutBindings copyWithMouseForwardButtonAction(DesktopMouseSideButtonAction action) const;

private:
    DesktopShortcutBindings(KeyMap keys, DesktopMouseSideButtonAction back, DesktopMouseSideButtonAction forward)
        : m_keys(std::move(keys)), m_mouseBack(back), m_mouseForward(forward)
    {
    }

    KeyMap m_keys;
    DesktopMouseSideButtonAction m_mouseBack;
    DesktopMouseSideButtonAction m_mouseForward;
};

} // namespace tavimo
