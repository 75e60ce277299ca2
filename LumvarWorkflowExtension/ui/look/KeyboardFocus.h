#pragma once

class QFocusEvent;

namespace lumvar {

/// Tells a focus change the keyboard made from one made otherwise. Qt gives Tab and Backtab as
/// the reason also when it passes the focus on because the control that had it went away (hidden,
/// disabled, its page closed), which no key asked for; the keyboard's own moves happen while a key
/// is being handled.
class KeyboardFocus final
{
public:
    /// Starts following the keys, if not yet; whoever asks below calls this when it is made, so
    /// the first key press is seen.
    static void follow();
    /// Whether a key (a press or a shortcut) is being handled now: set as it arrives, over once
    /// the event loop turns again.
    [[nodiscard]] static bool isHandlingKeys();
    /// Whether the focus `event` reports was moved by a key: Tab, Backtab or a shortcut, while a
    /// key is being handled.
    [[nodiscard]] static bool movedByKeys(const QFocusEvent &event);
};

} // namespace lumvar
