// Global shortcuts, the menu key equivalents and the local key monitor.
#include "app/AppDelegate.h"

#include "app/AppShell.h"
#include "app/LocalizedString.h"
#include "app/ShortcutKey.h"
#include "platform/HotKeys.h"
#include "platform/KeyMapping.h"
#include "platform/Pasteboard.h"
#include "platform/UserDefaults.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QThread>
#include <QWindow>

namespace tarnwick {

namespace {

// Ties stored shortcuts and key presses to the delegate's actions. Global shortcuts are registered
// under their settings key, and the same string comes back as the id when one fires, which
// performShortcutAction turns into a command. Menu shortcuts are handed to the shell as key
// equivalents. A change to a stored shortcut rebuilds the whole registration. Apart from that, an
// application-wide event filter runs while the store is ready and monitoring is on, and
// handleKeyEvent decides for each event whether it goes on to the widgets.
const ShortcutKey kGlobalShortcuts[] = {ShortcutKey::showInterface, ShortcutKey::emptyClipboard, ShortcutKey::emptyItems,
                                        ShortcutKey::pasteAsPlainText};
// Not registered globally: performShortcutAction ignores these four, and they work through their
// menu entries.
const ShortcutKey kMenuShortcuts[] = {ShortcutKey::resetState, ShortcutKey::showPreviousList, ShortcutKey::showNextList,
                                      ShortcutKey::quickSelectList};

// Refuses each grab, so without a hot key service the shortcuts stay unregistered while callers
// can use hotKeys() without a null check.
class NoHotKeys final : public HotKeys {
protected:
    bool grab(const KeyStroke&) override { return false; }
    void ungrab(const KeyStroke&) override {}
};

// Keys listed here are reported as flagsChanged on press and on release. One left out would count
// as an ordinary key, and its release would be dropped.
bool isModifierKey(int key)
{
    switch (key) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Meta:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_Hyper_L:
    case Qt::Key_Hyper_R:
        return true;
    default:
        return false;
    }
}

// The application-wide filter behind the local key monitor. It looks at key
// events when they reach a window, before any widget sees them, so each
// press is handled once.
class KeyEventMonitor final : public QObject {
public:
    KeyEventMonitor(std::function<bool(const KeyEvent&)> handler, QObject* parent)
        : QObject(parent)
        , m_handler(std::move(handler))
    {
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if ((event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease) || !qobject_cast<QWindow*>(watched))
            return false;
        const auto* keyEvent = static_cast<QKeyEvent*>(event);
        KeyEvent converted;
        converted.modifierFlags = KeyMapping::modifierFlagsForQt(keyEvent->modifiers());
        if (isModifierKey(keyEvent->key())) {
            converted.type = KeyEvent::Type::flagsChanged;
        } else if (event->type() == QEvent::KeyPress) {
            const auto stroke = KeyMapping::keyStrokeForQt(QKeyCombination(keyEvent->modifiers(), Qt::Key(keyEvent->key())));
            // A key without a mapping is still reported, with 0xFFFF as its code, so the handler
            // sees the press and can pass it on.
            converted.keyCode = stroke ? stroke->keyCode : kUnknownKey;
            converted.charactersIgnoringModifiers = keyEvent->text();
        } else {
            // Releases of ordinary keys go straight on, so the handler gets one call per press.
            return false;
        }
        // The two conventions are opposite: the handler returns true to let an event through,
        // while an event filter returns true to stop it.
        return !m_handler(converted);
    }

private:
    static constexpr quint16 kUnknownKey = 0xFFFF;
    std::function<bool(const KeyEvent&)> m_handler;
};

} // namespace

HotKeys& AppDelegate::hotKeys() const
{
    static NoHotKeys none;
    return m_services.hotKeys ? *m_services.hotKeys : none;
}

// Falls back to a shared NullAppShell, so callers never test for a missing shell.
AppShell& AppDelegate::shell() const
{
    static NullAppShell none;
    return m_services.shell ? *m_services.shell : none;
}

QStringList AppDelegate::shortcutsDefaultKeys()
{
    QStringList keys;
    for (ShortcutKey shortcut : ShortcutKey::allCases())
        keys.append(shortcut.rawValue());
    return keys;
}

// Has three outcomes: neither shortcut nor error when nothing is recorded, a shortcut when it can
// be read, and an error text otherwise. registerGlobalShortcuts relies on this to tell an unset
// shortcut from a broken one.
Shortcut::Parsed AppDelegate::storedShortcut(const QString& rawValue) const
{
    const QVariant stored = m_services.settings.objectForKey(rawValue);
    // Nothing recorded (or a cleared recording): no shortcut, and nothing to report.
    if (!stored.isValid() || (stored.typeId() == QMetaType::QVariantMap && stored.toMap().isEmpty()))
        return {};
    Shortcut::Parsed parsed = stored.typeId() == QMetaType::QVariantMap
        ? Shortcut::fromDictionary(stored.toMap())
        : Shortcut::Parsed{std::nullopt, QStringLiteral("not a dictionary")};
    if (!parsed.shortcut)
        m_log.error("Stored shortcut %{public}s is not usable: %{public}s", {rawValue, parsed.error});
    return parsed;
}

void AppDelegate::observeShortcutKeys()
{
    connect(&hotKeys(), &HotKeys::activated, this, [this](const QString& id) {
        // Stored before the action runs, because the action may paste straight away and pasteOnce
        // reads these flags.
        if (const auto it = m_registeredShortcuts.constFind(id); it != m_registeredShortcuts.cend())
            m_hotKeyModifierFlags = it->modifierFlags;
        performShortcutAction(id);
    });
    UserDefaults& settings = m_services.settings;
    for (const QString& rawValue : shortcutsDefaultKeys()) {
        settings.observe(rawValue, this, [this, rawValue] {
            // Registration touches the shell and the hot keys, so it goes through onGuiThread
            // whichever thread reports the change.
            onGuiThread([this, rawValue] {
                if (ShortcutKey::fromRawValue(rawValue))
                    registerGlobalShortcuts();
            });
        });
    }
}

// Returns the settings keys of shortcuts that are recorded but unreadable or refused. Those that
// were never set or were cleared are left out.
QStringList AppDelegate::registerGlobalShortcuts()
{
    updateMenuKeyEquivalents();
    // All old registrations go before the first new one. If two shortcuts swap keys, registering
    // one by one would find the key still held by the other.
    hotKeys().unregisterAll();
    m_registeredShortcuts.clear();
    QStringList notRegistered;
    for (ShortcutKey shortcutKey : kGlobalShortcuts) {
        const QString rawValue = shortcutKey.rawValue();
        const Shortcut::Parsed stored = storedShortcut(rawValue);
        if (!stored.shortcut) {
            if (!stored.error.isEmpty())
                notRegistered.append(rawValue);
            continue;
        }
        if (!hotKeys().registerHotKey(rawValue, stored.shortcut->keyCode, stored.shortcut->modifierFlags)) {
            m_log.error("Global shortcut %{public}s is not registered: the key is taken or has no key here", {rawValue});
            notRegistered.append(rawValue);
            continue;
        }
        // Filled after a successful registration, so the activated handler finds modifiers just
        // for shortcuts that are really active.
        m_registeredShortcuts.insert(rawValue, *stored.shortcut);
    }
    return notRegistered;
}

void AppDelegate::updateMenuKeyEquivalents()
{
    for (ShortcutKey menuItem : kMenuShortcuts) {
        const Shortcut::Parsed stored = storedShortcut(menuItem.rawValue());
        // Each entry is set on every pass, with nullopt when it has no usable shortcut, instead of
        // being skipped and left with its earlier equivalent.
        shell().setMenuKeyEquivalent(menuItem, stored.shortcut ? stored.shortcut->menuKeyEquivalent() : std::nullopt);
    }
}

void AppDelegate::performShortcutAction(const QString& rawValue)
{
    const std::optional<ShortcutKey> shortcutKey = ShortcutKey::fromRawValue(rawValue);
    if (!shortcutKey)
        return;
    switch (*shortcutKey) {
    case ShortcutKey::showInterface: {
        const qint64 stored = m_services.settings.integerForKey(SettingsKey(SettingsKey::appearPosition).rawValue());
        // 1 means the cursor and 2 the last position; any other number falls back to the status
        // item.
        const AppShell::AppearPosition position = stored == 1 ? AppShell::AppearPosition::cursor
            : stored == 2                                     ? AppShell::AppearPosition::lastPosition
                                                              : AppShell::AppearPosition::statusItem;
        // Comes before the panel checks: the standalone window is brought to the front and not
        // toggled, whereas a second press of the shortcut hides a visible panel.
        if (m_windowViewModel.isStandaloneWindow()) {
            shell().orderStandaloneWindowFront(position == AppShell::AppearPosition::cursor);
            return;
        }
        if (shell().isFloatPanelVisible()) {
            shell().hidePanel(true);
            return;
        }
        if (position == AppShell::AppearPosition::statusItem)
            shell().highlightStatusItemButton();
        shell().showPanel(position);
        return;
    }
    case ShortcutKey::emptyClipboard:
        // Our own write: the capture loop need not look at the empty board.
        setPasteboardCurrentChangeCount(m_services.generalPasteboard.clearContents());
        shell().showHUD(localizedString("tarnwick.clipboard-is-emptied"));
        return;
    case ShortcutKey::emptyItems:
        shell().showRemoveAllItemsAlert();
        return;
    case ShortcutKey::pasteAsPlainText:
        Q_EMIT m_windowViewModel.pasteAsPlainText();
        return;
    // Spelled out instead of a default case, so compilers that check switches can point out a
    // newly added shortcut.
    case ShortcutKey::resetState:
    case ShortcutKey::showPreviousList:
    case ShortcutKey::showNextList:
    case ShortcutKey::quickSelectList:
        return;
    }
}

void AppDelegate::bindKeyEventMonitor()
{
    connect(&m_windowViewModel, &WindowViewModel::coreDataIsReadyChanged, this, [this] { keyEventMonitoringChanged(); });
    connect(&m_windowViewModel, &WindowViewModel::monitorPasteboardChanged, this, [this] { keyEventMonitoringChanged(); });
    // The signals report later changes only, so the state that already holds is applied once here.
    keyEventMonitoringChanged();
}

void AppDelegate::keyEventMonitoringChanged()
{
    if (m_windowViewModel.coreDataIsReady() && m_windowViewModel.monitorPasteboard())
        startKeyEventMonitor();
    else
        stopKeyEventMonitor();
}

void AppDelegate::startKeyEventMonitor()
{
    shell().setStatusItemButtonAlpha(1.0);
    // Both signals can lead here while the monitor is running. A second filter would pass the same
    // key press to handleKeyEvent twice.
    if (m_keyEventMonitor)
        return;
    m_keyEventMonitor = new KeyEventMonitor([this](const KeyEvent& event) { return handleKeyEvent(event); }, this);
    if (QCoreApplication* application = QCoreApplication::instance())
        application->installEventFilter(m_keyEventMonitor);
}

void AppDelegate::stopKeyEventMonitor()
{
    // Dimmed while monitoring is paused.
    shell().setStatusItemButtonAlpha(0.3);
    if (!m_keyEventMonitor)
        return;
    // The monitor may be the caller (a key that pauses monitoring): it goes later.
    if (QCoreApplication* application = QCoreApplication::instance())
        application->removeEventFilter(m_keyEventMonitor);
    m_keyEventMonitor->deleteLater();
    // Cleared at once, although the object is deleted later, so startKeyEventMonitor can already
    // create a new one.
    m_keyEventMonitor = nullptr;
}

// True lets the event go on to the widgets, false swallows it. Events are left alone unless the
// panel or the standalone window has the keyboard.
bool AppDelegate::handleKeyEvent(const KeyEvent& event)
{
    if (!shell().isFloatPanelKeyWindow() && !shell().isStandaloneWindowKeyWindow())
        return true;

    const qint64 mask = m_services.settings.integerForKey(SettingsKey(SettingsKey::quickPaste).rawValue());
    // Drops the low 16 bits, then asks whether all bits of the mask are set. With flags 0x140000
    // and mask 0x100000 the OR is still 0x140000, so the modifier is held, and extra modifiers do
    // no harm. With flags 0x40000 the OR gives 0x140000, so it is not.
    const quint64 flags = event.modifierFlags & ~quint64(0xFFFF);
    // A negative mask is no set of modifier bits: never held.
    const bool held = mask >= 0 && (flags | quint64(mask)) == flags;

    const auto pass = [this] {
        m_log.debug("Pass event to first responder to handle");
        return true;
    };
    if (event.type == KeyEvent::Type::flagsChanged) {
        // Updated on each modifier press and release, so quick insert mode lasts as long as the
        // modifier is down. The event is passed on either way.
        m_windowViewModel.setQuickInsertMode(held ? QuickInsertMode::insertOnly : QuickInsertMode::turnOff);
        return pass();
    }
    m_log.debug("Key char is %{private}s", {event.charactersIgnoringModifiers});
    if (!held) {
        if (event.keyCode != KeyEvent::escapeKeyCode)
            return pass();
        // Escape undoes one layer per press: search first, then the title field's focus, then the
        // preview, and the panel last. It is swallowed in each case.
        if (m_windowViewModel.inSearchMode())
            Q_EMIT m_windowViewModel.quitSearchMode();
        else if (m_windowViewModel.titleTextFieldFocused())
            Q_EMIT m_windowViewModel.loseTitleFieldFocus();
        else if (m_windowViewModel.isDisplayingQuickPreview)
            Q_EMIT m_windowViewModel.closeQuickPreivew();
        else
            shell().hidePanel(true);
        return false;
    }
    // Swallowed when the quick paste was performed. A key that is not offered, or a missing
    // permission, lets the press go on to the focused widget.
    if (handleQuickPasteKey(event))
        return false;
    return pass();
}

} // namespace tarnwick
