/*
 * Checks how a new store is seeded with its built-in lists and exclude rules, and how PasteStats
 * flags keep that from happening twice. The first two tests seed through one context and read the
 * result through another. SomeApplications takes the place of the system's application lookup and
 * logs what it was asked, while listNames and excludedApps turn stored objects into string lists
 * that can be compared in one step.
 */
#include "lists/DefaultData.h"

#include "QtPrinters.h"
#include "TemporaryStore.h"
#include "app/data/Application.h"
#include "app/data/ExcludeRule.h"
#include "app/data/PasteList.h"
#include "app/data/PasteStats.h"
#include "lists/InstalledApplications.h"

#include <gtest/gtest.h>

using namespace tarnwick;

namespace {

// Pretends that only some applications are installed.
class SomeApplications final : public InstalledApplications {
public:
    explicit SomeApplications(QStringList installed) : m_installed(std::move(installed)) {}
    Application* findOrCreateApplication(const QString& identifier, ManagedObjectContext& context) override
    {
        // Logged before the check below, so refused identifiers are in the list too.
        asked.append(identifier);
        if (!m_installed.contains(identifier))
            return nullptr;
        // Looking for a stored record first means that asking twice for one identifier gives the
        // same Application, not a second one with the same bundle ID.
        if (Application* existing = Application::findApplication(identifier, context))
            return existing;
        auto* app = context.insertNewObject<Application>();
        app->setBundleID(identifier);
        return app;
    }
    QStringList asked;

private:
    QStringList m_installed;
};

QStringList listNames(ManagedObjectContext& context)
{
    QStringList names;
    // A failed fetch counts as no lists, which then shows up as a mismatch with kSeededLists.
    for (const PasteList* list : context.fetch<PasteList>(PasteList::fetchRequest()).valueOr({}))
        names.append(list->name());
    return names;
}

QStringList excludedApps(ManagedObjectContext& context)
{
    QStringList ids;
    for (const ExcludeRule* rule : context.fetch<ExcludeRule>(ExcludeRule::fetchRequest()).valueOr({}))
        ids.append(rule->app() ? rule->app()->bundleID() + (rule->enabled() ? "" : " (off)") : QStringLiteral("?"));
    ids.sort();
    return ids;
}

// Compared unsorted, so the order is part of the expectation. The last name is a single emoji.
const QStringList kSeededLists = {QStringLiteral("Image"), QStringLiteral("Text"), QStringLiteral("Link"),
                                  QStringLiteral("Today"), QString::fromUtf8("\U0001F4CC")};

} // namespace

TEST(DefaultData, SeedsListsAndRulesOnce)
{
    test::TemporaryStore store;
    SomeApplications apps({QStringLiteral("org.keepassxc.KeePassXC"), QStringLiteral("org.gnome.seahorse.Application")});
    ASSERT_TRUE(createDefaultDataIfNeeded(store.context(), &apps).ok());
    // Each default identifier is asked for, in order, although just two are installed here.
    EXPECT_EQ(apps.asked, defaultExcludedApplicationIDs());

    auto reader = store.freshContext();
    // Object ids grow in insertion order, so the fetch order (by id) is the order of creation.
    EXPECT_EQ(listNames(*reader), kSeededLists);
    EXPECT_EQ(excludedApps(*reader),
              (QStringList{QStringLiteral("org.gnome.seahorse.Application"), QStringLiteral("org.keepassxc.KeePassXC")}));
    const PasteStats* stats = PasteStats::findPasteStats(*reader);
    ASSERT_NE(stats, nullptr);
    EXPECT_TRUE(stats->defaultListCreated());
    EXPECT_TRUE(stats->defaultExcludeRulesCreated());
    EXPECT_FALSE(stats->synced());

    // Again, also after the user turned a default rule off: nothing changes, nothing is written.
    ExcludeRule* rule = reader->fetch<ExcludeRule>(ExcludeRule::fetchRequest()).value().first();
    rule->setEnabled(false);
    ASSERT_TRUE(reader->save().ok());
    // Taken after the user's save. hasChanges alone would miss a second run that had already saved
    // its changes; a moved token would reveal it.
    const PersistentHistoryToken token = store.controller().currentHistoryToken();
    auto again = store.freshContext();
    ASSERT_TRUE(createDefaultDataIfNeeded(*again, &apps).ok());
    EXPECT_FALSE(again->hasChanges());
    EXPECT_EQ(store.controller().currentHistoryToken(), token);
    EXPECT_EQ(listNames(*again), kSeededLists);
    EXPECT_EQ(excludedApps(*again).size(), 2);
}

TEST(DefaultData, RulesWaitForAWayToFindApplications)
{
    test::TemporaryStore store;
    // A null lookup is accepted: the lists are created, but the rules flag stays false so that a
    // later call can still add the rules.
    ASSERT_TRUE(createDefaultDataIfNeeded(store.context(), nullptr).ok());
    auto reader = store.freshContext();
    EXPECT_EQ(listNames(*reader), kSeededLists);
    EXPECT_TRUE(excludedApps(*reader).isEmpty());
    EXPECT_FALSE(PasteStats::findPasteStats(*reader)->defaultExcludeRulesCreated());

    // Later, with applications to find, only the rules are added.
    SomeApplications apps({QStringLiteral("1password")});
    // This context sees the half-seeded state, lists done and rules not, so a second set of lists
    // would show up below.
    ASSERT_TRUE(createDefaultDataIfNeeded(*reader, &apps).ok());
    auto after = store.freshContext();
    EXPECT_EQ(listNames(*after), kSeededLists);
    EXPECT_EQ(excludedApps(*after), QStringList{QStringLiteral("1password")});
    EXPECT_TRUE(PasteStats::findPasteStats(*after)->defaultExcludeRulesCreated());
}

TEST(DefaultData, ExistingRulesAreKept)
{
    test::TemporaryStore store;
    ManagedObjectContext& context = store.context();
    SomeApplications apps({QStringLiteral("org.keepassxc.KeePassXC")});
    Application* keepass = apps.findOrCreateApplication(QStringLiteral("org.keepassxc.KeePassXC"), context);
    ExcludeRule* first = excludeRuleForApplication(keepass, context);
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->enabled());
    EXPECT_FALSE(first->synced());
    first->setEnabled(false);
    store.save();
    // Asking again returns the same rule, still off, and leaves the context unchanged.
    EXPECT_EQ(excludeRuleForApplication(keepass, context), first);
    EXPECT_FALSE(context.hasChanges());
    EXPECT_EQ(excludeRuleForApplication(nullptr, context), nullptr);

    addDefaultExcludeRules(context, apps);
    EXPECT_FALSE(context.hasChanges()) << "a disabled rule stays disabled";
    // A single entry also shows that no second rule was added for the same application.
    EXPECT_EQ(excludedApps(context), QStringList{QStringLiteral("org.keepassxc.KeePassXC (off)")});
}
