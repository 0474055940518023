/*
 * Keeps the interface's shared state in private fields and passes commands between parts of the
 * program that need not know each other. Setters funnel into one private template, which announces
 * the coming change, stores the value and then reports it. Observers of state join through
 * subscribe, which hands over the current value before connecting. Commands are bare signals that
 * carry their arguments and leave nothing behind in the object. Requests for windows travel as one
 * tagged struct, so a single signal covers every kind of window.
 */
#pragma once

#include "app/AppMenu.h"
#include "app/CopyPasteAction.h"
#include "app/QuickInsertMode.h"
#include "app/TarnwickKeyCode.h"
#include "app/data/ObjectID.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

namespace tarnwick {

// Declaring these names is enough here, because the header only passes and stores pointers to them
// and one reference. Code that looks inside them must include their own headers.
class PasteItem;
class PasteList;
class UserDefaults;

// The application-wide hub of interface state (properties that notify on every
// assignment, equal or not) and commands (signals: only sends made after a
// connection reach it). One instance, owned by the application delegate.
class WindowViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool coreDataIsReady READ coreDataIsReady WRITE setCoreDataIsReady NOTIFY coreDataIsReadyChanged)
    Q_PROPERTY(bool monitorPasteboard READ monitorPasteboard WRITE setMonitorPasteboard NOTIFY monitorPasteboardChanged)
    Q_PROPERTY(bool isStandaloneWindow READ isStandaloneWindow WRITE setIsStandaloneWindow NOTIFY isStandaloneWindowChanged)
    Q_PROPERTY(bool hideStatusBar READ hideStatusBar WRITE setHideStatusBar NOTIFY hideStatusBarChanged)
    Q_PROPERTY(bool isPinned READ isPinned WRITE setIsPinned NOTIFY isPinnedChanged)
    Q_PROPERTY(bool enableNewPinFeature READ enableNewPinFeature WRITE setEnableNewPinFeature NOTIFY enableNewPinFeatureChanged)
    Q_PROPERTY(bool hasSelectedItems READ hasSelectedItems WRITE setHasSelectedItems NOTIFY hasSelectedItemsChanged)
    Q_PROPERTY(QString queryText READ queryText WRITE setQueryText NOTIFY queryTextChanged)
    Q_PROPERTY(bool searchTextFieldFocused READ searchTextFieldFocused WRITE setSearchTextFieldFocused NOTIFY searchTextFieldFocusedChanged)
    Q_PROPERTY(bool inSearchMode READ inSearchMode WRITE setInSearchMode NOTIFY inSearchModeChanged)
    Q_PROPERTY(bool titleTextFieldFocused READ titleTextFieldFocused WRITE setTitleTextFieldFocused NOTIFY titleTextFieldFocusedChanged)

public:
    enum class PreferenceTab { general, shortcuts, sync, about };
    // Shared by selectList and selectItem, so a new value has to be handled by the receivers of
    // both signals.
    enum class SelectionTarget { first, last, previous, next, empty };
    enum class ScrollDirection { top, bottom };

    // A window request with its payload.
    struct WindowType {
        // The kind decides which payload field below has meaning; the others keep their defaults
        // and should not be read.
        enum class Kind { close, preferences, editSmartList, editText, floatPanel, welcome, standaloneWindow };
        // The default kind needs no payload, so a default-constructed request is already complete.
        Kind kind = Kind::floatPanel;
        // A guarded pointer: if the widget is destroyed between sending and handling, it reads as
        // null instead of dangling.
        QPointer<QWidget> window;                  // close (may be none)
        PreferenceTab tab = PreferenceTab::general; // preferences
        // Unlike the window above, this raw pointer and the item below do not become null when
        // their object is deleted, so a receiver must not keep them past the object's life. For
        // the list, null is a valid request of its own.
        PasteList* list = nullptr;                 // editSmartList (none: a new smart list)
        PasteItem* item = nullptr;                 // editText

        // The factories set the kind together with its matching payload, which keeps the two from
        // disagreeing. Prefer them to filling the fields by hand.
        static WindowType close(QWidget* window) { WindowType t; t.kind = Kind::close; t.window = window; return t; }
        static WindowType preferences(PreferenceTab tab) { WindowType t; t.kind = Kind::preferences; t.tab = tab; return t; }
        static WindowType editSmartList(PasteList* list) { WindowType t; t.kind = Kind::editSmartList; t.list = list; return t; }
        static WindowType editText(PasteItem* item) { WindowType t; t.kind = Kind::editText; t.item = item; return t; }
        // Meant for the kinds without payload. Called with Kind::editText it would give a request
        // whose item is null, and with Kind::preferences one for the general tab.
        static WindowType of(Kind kind) { WindowType t; t.kind = kind; return t; }
    };

    // Reads hideStatusBar and enableNewPinWindowFeature from the settings store
    // and follows the latter for its whole life.
    explicit WindowViewModel(UserDefaults& settings, QObject* parent = nullptr);
    ~WindowViewModel() override;

    bool coreDataIsReady() const { return m_coreDataIsReady; }
    // Each setter pairs a field with its change signal by hand. Most are bool, so naming another
    // property's signal would still compile and would notify the wrong observers.
    void setCoreDataIsReady(bool v) { assign(m_coreDataIsReady, v, &WindowViewModel::coreDataIsReadyChanged); }
    bool monitorPasteboard() const { return m_monitorPasteboard; }
    void setMonitorPasteboard(bool v) { assign(m_monitorPasteboard, v, &WindowViewModel::monitorPasteboardChanged); }
    bool isStandaloneWindow() const { return m_isStandaloneWindow; }
    void setIsStandaloneWindow(bool v) { assign(m_isStandaloneWindow, v, &WindowViewModel::isStandaloneWindowChanged); }
    bool hideStatusBar() const { return m_hideStatusBar; }
    void setHideStatusBar(bool v) { assign(m_hideStatusBar, v, &WindowViewModel::hideStatusBarChanged); }
    bool isPinned() const { return m_isPinned; }
    void setIsPinned(bool v) { assign(m_isPinned, v, &WindowViewModel::isPinnedChanged); }
    bool enableNewPinFeature() const { return m_enableNewPinFeature; }
    void setEnableNewPinFeature(bool v) { assign(m_enableNewPinFeature, v, &WindowViewModel::enableNewPinFeatureChanged); }
    // This value and quickInsertMode have no Q_PROPERTY, so they are reachable through these
    // accessors and their signals but not by property name. The pointer does not clear itself when
    // the list is deleted; whoever deletes a selected list must set another value first.
    PasteList* selectedList() const { return m_selectedList; }
    void setSelectedList(PasteList* v) { assign(m_selectedList, v, &WindowViewModel::selectedListChanged); }
    bool hasSelectedItems() const { return m_hasSelectedItems; }
    void setHasSelectedItems(bool v) { assign(m_hasSelectedItems, v, &WindowViewModel::hasSelectedItemsChanged); }
    QString queryText() const { return m_queryText; }
    void setQueryText(const QString& v) { assign(m_queryText, v, &WindowViewModel::queryTextChanged); }
    bool searchTextFieldFocused() const { return m_searchTextFieldFocused; }
    void setSearchTextFieldFocused(bool v) { assign(m_searchTextFieldFocused, v, &WindowViewModel::searchTextFieldFocusedChanged); }
    bool inSearchMode() const { return m_inSearchMode; }
    void setInSearchMode(bool v) { assign(m_inSearchMode, v, &WindowViewModel::inSearchModeChanged); }
    bool titleTextFieldFocused() const { return m_titleTextFieldFocused; }
    void setTitleTextFieldFocused(bool v) { assign(m_titleTextFieldFocused, v, &WindowViewModel::titleTextFieldFocusedChanged); }
    QuickInsertMode quickInsertMode() const { return m_quickInsertMode; }
    void setQuickInsertMode(QuickInsertMode v) { assign(m_quickInsertMode, v, &WindowViewModel::quickInsertModeChanged); }

    // Plain values.
    QList<TarnwickKeyCode> availableKeyCodes;
    // Like the key codes above, this is written directly, so a change emits neither
    // objectWillChange nor a signal of its own. Code that depends on it must read it when needed.
    bool isDisplayingQuickPreview = false;

    // Subscribes to a published value: fn gets the current value now and every
    // later assignment, equal or not. The connection lives as long as context.
    template <typename T, typename Fn>
    QMetaObject::Connection subscribe(T (WindowViewModel::*getter)() const, void (WindowViewModel::*changed)(T),
                                      QObject* context, Fn fn)
    {
        // Runs before the connection exists, so an assignment that fn makes to the same property
        // during this first call is not delivered back to it. With isPinned true, fn gets true
        // here, and a later setIsPinned(true) calls it with true again.
        fn((this->*getter)());
        // The context bounds the connection only, not the things fn captures; those must live at
        // least as long as the context.
        return connect(this, changed, context, fn);
    }
    template <typename T, typename Fn>
    QMetaObject::Connection subscribe(T (WindowViewModel::*getter)() const, void (WindowViewModel::*changed)(const T&),
                                      QObject* context, Fn fn)
    {
        // This overload serves signals that take their value by const reference, as
        // queryTextChanged does. The compiler picks it from the signal's signature, and the order
        // of call and connection is the same as above.
        fn((this->*getter)());
        return connect(this, changed, context, fn);
    }
    // accessoryModePublisher holds one value: a new subscriber receives it at once.
    template <typename Fn>
    QMetaObject::Connection subscribeAccessoryMode(QObject* context, Fn fn)
    {
        // The signal has no argument, so the held value is replayed by a plain call, whether or
        // not the signal was ever emitted.
        fn();
        return connect(this, &WindowViewModel::accessoryModePublisher, context, fn);
    }

    // The application menu of the status item and the panel's gear button,
    // as it stands now. `optionHeld`: whether Alt is down (none: ask the
    // keyboard), which offers "Change Database Folder" instead of the
    // database view.
    AppMenu makeAppMenu(std::optional<bool> optionHeld = std::nullopt) const;
    // Whether launch at login is on, for the menu; none: off.
    std::function<bool()> isAutoStartEnabled;

    void resetToDefaultState();
    void resetForNewItem();
    bool isInDefaultState() const;

Q_SIGNALS:
    // Fires before any published value changes.
    void objectWillChange();

    void coreDataIsReadyChanged(bool value);
    void monitorPasteboardChanged(bool value);
    void isStandaloneWindowChanged(bool value);
    void hideStatusBarChanged(bool value);
    void isPinnedChanged(bool value);
    void enableNewPinFeatureChanged(bool value);
    // Parameter types are written with their namespace because moc records them as text, and
    // string-based connections and lookups by name compare that spelling.
    void selectedListChanged(tarnwick::PasteList* value);
    void hasSelectedItemsChanged(bool value);
    void queryTextChanged(const QString& value);
    void searchTextFieldFocusedChanged(bool value);
    void inSearchModeChanged(bool value);
    void titleTextFieldFocusedChanged(bool value);
    void quickInsertModeChanged(tarnwick::QuickInsertMode value);

    // Sent from the store's worker thread during a capture; receivers hop to the GUI thread.
    void pasteItemsWillInsertNewOrUpdateExists(const QList<tarnwick::ObjectID>& ids);
    void pasteItemsDidUpdate();
    void focusSearchField(const QString& text);
    void loseSearchFieldFocus();
    void quitSearchMode();
    void loseTitleFieldFocus();
    void performQuickInsert(tarnwick::TarnwickKeyCode key);
    void performSelectAction(tarnwick::TarnwickKeyCode key);
    void showWindow(const tarnwick::WindowViewModel::WindowType& type);
    void pasteAsPlainText();
    void pasteOrCopyPasteItems(const tarnwick::CopyPasteAction& action);
    void toggleAlwaysOnTop();
    void accessoryModePublisher();
    void selectList(tarnwick::WindowViewModel::SelectionTarget target);
    void quickSelectList();
    void selectItem(tarnwick::WindowViewModel::SelectionTarget target);
    void scrollList(tarnwick::WindowViewModel::ScrollDirection direction);
    void hitEnterButton();
    void resetState();
    // Dropped items travel as object ids, never as positions.
    void addItemsToList(const QList<tarnwick::ObjectID>& items, tarnwick::PasteList* list);
    void didSelectOrDeselectItem();
    void quickPreviewSelectedItems();
    void closeQuickPreivew();
    void onOpenDatabaseView(tarnwick::PasteList* list);
    void onSelectPasteList(int position, tarnwick::PasteList* list);

private:
    // Held by reference, so the settings store must outlive this object.
    UserDefaults& m_settings;

    // T is deduced from field and value alike, so both must have exactly the same type. The
    // signal's type is left open to admit parameters by value and by const reference. As equal
    // values are not filtered out, a directly connected slot that sets the same property
    // unconditionally would recurse without end.
    template <typename T, typename Signal>
    void assign(T& field, const T& value, Signal changed)
    {
        // Must come before the store, so that directly connected slots can still read the old
        // value. Going from "a" to "ab", queryText() gives "a" during this signal and "ab" during
        // queryTextChanged.
        Q_EMIT objectWillChange();
        field = value;
        // Sends the stored field, not the argument. For queryText the slots get a reference to the
        // member itself, so a nested assignment in one slot is visible to the slots called after
        // it.
        Q_EMIT(this->*changed)(field);
    }

    bool m_coreDataIsReady = false;
    // The one flag that starts out true.
    bool m_monitorPasteboard = true;
    bool m_isStandaloneWindow = false;
    bool m_hideStatusBar = false;
    bool m_isPinned = false;
    bool m_enableNewPinFeature = false;
    PasteList* m_selectedList = nullptr;
    bool m_hasSelectedItems = false;
    QString m_queryText;
    bool m_searchTextFieldFocused = false;
    bool m_inSearchMode = false;
    bool m_titleTextFieldFocused = false;
    QuickInsertMode m_quickInsertMode = QuickInsertMode::turnOff;
};

} // namespace tarnwick

// Lets the struct travel in a QVariant and be copied for a queued showWindow connection. The macro
// has to stand at global scope, after the complete type.
Q_DECLARE_METATYPE(tarnwick::WindowViewModel::WindowType)
