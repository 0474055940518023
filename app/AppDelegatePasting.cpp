// Writing items back: routing between paste and copy, the statistics, the
// synthetic paste into the frontmost application and the copy message.
#include "app/AppDelegate.h"

#include "app/AppShell.h"
#include "app/LocalizedString.h"
#include "app/TarnwickKeyCode.h"
#include "app/data/ManagedObjectContext.h"
#include "app/data/PasteItem.h"
#include "app/data/PasteStats.h"
#include "app/data/PersistenceController.h"
#include "platform/Accessibility.h"
#include "platform/Clock.h"
#include "platform/KeySynth.h"
#include "platform/Pasteboard.h"
#include "platform/UserDefaults.h"

#include <QPointer>

namespace tarnwick {

namespace {

// Takes the items chosen in the view model, writes them to the general pasteboard, and then either
// posts paste keys to the frontmost application or shows a copied message. handlePasteOrCopy picks
// the route, and both routes update the counts before they write. Several items bound for one of
// the listed applications become a series of scheduled single pastes that share a stop flag. Each
// write hands its change count to setPasteboardCurrentChangeCount, so the capture loop need not
// treat it as a new copy.
QString key(SettingsKey settingsKey)
{
    return settingsKey.rawValue();
}

// Two missing applications count as equal, a missing and a present one do not. The process
// identifier must match as well, so an application that was restarted in the meantime is a
// different target.
bool sameApplication(const std::optional<RunningApplication>& a, const std::optional<RunningApplication>& b)
{
    if (!a || !b)
        return a.has_value() == b.has_value();
    return a->bundleIdentifier == b->bundleIdentifier && a->processIdentifier == b->processIdentifier;
}

// Used when no key service is supplied. It refuses each paste, so pasteOnce takes its ordinary
// logged failure path and needs no null check.
class NoKeySynth final : public KeySynth {
public:
    bool postPaste(const PasteOptions&) override { return false; }
};

} // namespace

// Bundle identifiers, compared exactly. With one of these in front, a paste of two or more items
// is split into one paste per item.
const QStringList& AppDelegate::singleItemPasteApplications()
{
    static const QStringList applications = {
        QStringLiteral("com.apple.iWork.Pages"),
        QStringLiteral("com.microsoft.Word"),
        QStringLiteral("abnerworks.Typora"),
        QStringLiteral("com.iconfactory.Tot"),
    };
    return applications;
}

KeySynth& AppDelegate::keySynth() const
{
    static NoKeySynth none;
    return m_services.keySynth ? *m_services.keySynth : none;
}

bool AppDelegate::isTrusted() const
{
    // A missing accessibility service counts as no permission, which leads to the permission alert
    // instead of an attempt to post keys.
    return m_services.accessibility && m_services.accessibility->isTrusted();
}

// Call once: each further call adds another connection, and an action would then be counted and
// written twice.
void AppDelegate::bindPasting()
{
    connect(&m_windowViewModel, &WindowViewModel::pasteOrCopyPasteItems, this,
            [this](const CopyPasteAction& action) { handlePasteOrCopy(action); });
}

void AppDelegate::handlePasteOrCopy(const CopyPasteAction& action)
{
    // Nothing chosen (an empty search result): the clipboard keeps what the user copied.
    if (action.pasteItems.isEmpty()) {
        m_log.debug("Nothing to paste or copy");
        return;
    }
    // Pasting needs the panel rather than the standalone window, the setting, and a paste action.
    // If one is lacking, even a paste request is counted and handled as a copy.
    const bool toActiveApp = !m_windowViewModel.isStandaloneWindow()
        && m_services.settings.boolForKey(key(SettingsKey::pasteToActiveApp));
    if (toActiveApp && action.action == CopyPasteAction::Action::paste) {
        pasteToFrontmostApplication(action);
        return;
    }
    updatePasteStats(action.pasteItems, false);
    copyItemsToPasteboard(action);
}

void AppDelegate::updatePasteStats(const QList<PasteItem*>& items, bool isPaste)
{
    ManagedObjectContext& view = m_services.persistence.viewContext();
    // The cached object may have been deleted with the rest of the store, so it is looked up
    // again. If none is found, just the items are counted.
    if (!m_pasteStats || m_pasteStats->isDeleted())
        m_pasteStats = PasteStats::findPasteStats(view);
    if (m_pasteStats) {
        // Totals rise by one per action, not per item: pasting three items adds 1 to
        // totalPasteCount and 1 to each item's copyCount, which counts pastes as well as copies.
        if (isPaste)
            m_pasteStats->setTotalPasteCount(m_pasteStats->totalPasteCount() + 1);
        else
            m_pasteStats->setTotalCopyCount(m_pasteStats->totalCopyCount() + 1);
        m_pasteStats->markChangedForSync();
    }
    for (PasteItem* item : items) {
        item->setCopyCount(item->copyCount() + 1);
        item->markChangedForSync();
    }
    (void)m_services.persistence.save();
}

void AppDelegate::pasteToFrontmostApplication(const CopyPasteAction& action)
{
    // Checked before counting: a paste that cannot happen is no paste.
    if (!isTrusted()) {
        m_log.debug("Paste item to frontmost app: accessibility permission denied");
        shell().showAccessibilityPermissionAlert();
        return;
    }
    updatePasteStats(action.pasteItems, true);
    // Done before the workspace is asked for the frontmost application, so the answer reflects the
    // state without the panel. A pinned panel stays up.
    if (!m_windowViewModel.isPinned())
        shell().hidePanelImmediately();

    const std::optional<RunningApplication> target = m_services.workspace.frontmostApplication();
    if (target && action.pasteItems.size() > 1 && singleItemPasteApplications().contains(target->bundleIdentifier)) {
        // One step per item; a step that finds another application in front
        // ends the sequence, since its paste would land there.
        const auto stopped = std::make_shared<bool>(false);
        // The steps can outlive the delegate; the guarded pointer turns a late one into a no-op.
        const QPointer<AppDelegate> self(this);
        const QList<CopyPasteAction> parts = action.splitIntoSingleItemActions();
        // Step i is delayed by i intervals, so three items run after 0, 1 and 2 times
        // singleItemPasteInterval, in their original order.
        for (qsizetype i = 0; i < parts.size(); ++i) {
            // The identifier is kept instead of the pointer, since the item may be deleted before
            // its step runs. The form travels with an empty item list, which pasteScheduledItem
            // fills in.
            const ObjectID item = parts[i].pasteItems.first()->objectID();
            const CopyPasteAction form{parts[i].action, parts[i].preferTextType, {}};
            m_services.scheduler.post(
                [self, item, form, target, stopped] {
                    if (self)
                        self->pasteScheduledItem(item, form, target, stopped);
                },
                singleItemPasteInterval * i);
        }
        return;
    }
    pasteOnce(action, target);
}

void AppDelegate::pasteScheduledItem(const ObjectID& item, const CopyPasteAction& form,
                                     const std::optional<RunningApplication>& target, const std::shared_ptr<bool>& stopped)
{
    // Set by an earlier step and never reset, so the series stays ended even if the target comes
    // to the front again.
    if (*stopped)
        return;
    if (!sameApplication(m_services.workspace.frontmostApplication(), target)) {
        m_log.info("Frontmost app changed, stop pasting the remaining items");
        *stopped = true;
        return;
    }
    PasteItem* pasteItem = m_services.persistence.viewContext().existingObject<PasteItem>(item);
    // Skips this item alone: the flag stays unset, so the later steps still paste theirs.
    if (!pasteItem || pasteItem->isDeleted()) {
        m_log.debug("Pasted item no longer exists");
        return;
    }
    CopyPasteAction single = form;
    single.pasteItems = {pasteItem};
    pasteAndPressReturn(single, target);
}

void AppDelegate::pasteOnce(const CopyPasteAction& action, const std::optional<RunningApplication>& frontmostApplication,
                            bool pressReturn)
{
    // The content has to be on the pasteboard before the keys are posted, as the target reads it
    // in answer to them.
    setPasteboardCurrentChangeCount(action.write(m_services.generalPasteboard, frontmostApplication, m_services.settings));
    touchPastedItems(action.pasteItems);
    m_log.debug("Paste %ld item to frontmost app", {qint64(action.pasteItems.size())});

    PasteOptions options;
    options.dvorakLayout = m_services.settings.boolForKey(key(SettingsKey::useDvorakKeyboardLayout));
    // The modifiers of the global shortcut that fired last, as recorded in observeShortcutKeys.
    options.heldModifierFlags = m_hotKeyModifierFlags;
    options.targetWindow = m_services.workspace.frontmostWindow();
    options.pressReturn = pressReturn;
    if (!keySynth().postPaste(options))
        m_log.error("Paste item to frontmost app: the paste keys could not be posted");
}

void AppDelegate::pasteAndPressReturn(const CopyPasteAction& action, const std::optional<RunningApplication>& frontmostApplication)
{
    pasteOnce(action, frontmostApplication, true);
}

void AppDelegate::touchPastedItems(const QList<PasteItem*>& items)
{
    if (!m_services.settings.boolForKey(key(SettingsKey::moveItemsToTopAfterPasting)))
        return;
    m_log.debug("Update PasteItems timestamps");
    // Read once, so all items pasted together get the same timestamp.
    const QDateTime now = Clock::current().now();
    for (PasteItem* item : items)
        item->setTimestamp(now);
    (void)m_services.persistence.save();
    // The signal is sent just in the default state; otherwise the new timestamps are saved without
    // it.
    if (m_windowViewModel.isInDefaultState())
        Q_EMIT m_windowViewModel.pasteItemsDidUpdate();
}

void AppDelegate::copyItemsToPasteboard(const CopyPasteAction& action)
{
    // A copy has no target application, hence nullopt where pasteOnce passes the frontmost one.
    setPasteboardCurrentChangeCount(action.write(m_services.generalPasteboard, std::nullopt, m_services.settings));
    touchPastedItems(action.pasteItems);
    if (!m_windowViewModel.isPinned())
        shell().hidePanelImmediately();
    shell().showHUD(localizedString("tarnwick.%d-items-copied")
                        .replace(QLatin1String("%d"), QString::number(action.pasteItems.size())));
}

// True means the key was used and must go no further; on false handleKeyEvent passes it on. The
// key must be known and also among those the view model offers at the moment.
bool AppDelegate::handleQuickPasteKey(const KeyEvent& event)
{
    const std::optional<TarnwickKeyCode> code = TarnwickKeyCodes::fromRawValue(event.keyCode);
    if (code && m_windowViewModel.availableKeyCodes.contains(*code)) {
        if (isTrusted()) {
            Q_EMIT m_windowViewModel.performQuickInsert(*code);
            return true;
        }
        m_log.error("Simulate paste item: accessibility permission denied");
        shell().showAccessibilityPermissionAlert();
        return false;
    }
    m_log.info("Simulate paste item: no avaiable key code");
    return false;
}

} // namespace tarnwick
