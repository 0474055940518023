/*
 * Replays short sequences of workspace steps and checks which application counts as frontmost and
 * which signals announce a change. Two handlers write every signal into one string list, so a
 * single comparison covers the content, the number and the order of the signals. A separate test
 * covers the shared workspace, which is empty at first, then stands for an installed object and is
 * cleared again.
 */
#include "platform/memory/MemoryWorkspace.h"
#include "tests/platform/PrintQt.h"

#include <gtest/gtest.h>

#include <functional>

using namespace tarnwick;

namespace {

// The id fills the first two fields, so only the pid tells two instances with the same id apart.
RunningApplication app(const char* id, qint64 pid)
{
    return {QString::fromLatin1(id), QString::fromLatin1(id), {}, {}, pid};
}

// An empty optional becomes "none", so a missing application can be compared as text like any
// other.
QString name(const std::optional<RunningApplication>& a)
{
    return a ? a->bundleIdentifier : QStringLiteral("none");
}

} // namespace

TEST(Workspace, FrontmostFollowsOtherApplicationsOnly)
{
    struct Case {
        const char* name;
        std::function<void(MemoryWorkspace&)> steps;
        QStringList expected; // "will:<leaving>/<frontmost during the signal>" and "did:<current>"
        const char* frontmost;
    };
    const RunningApplication a = app("org.example.A", 10);
    const RunningApplication b = app("org.example.B", 20);
    const Case cases[] = {
        {"first application", [&](MemoryWorkspace& w) { w.activate(a); }, {"will:none/none", "did:org.example.A"}, "org.example.A"},
        {"switch tells while the one being left is still in front",
         [&](MemoryWorkspace& w) { w.activate(a); w.activate(b); },
         {"will:none/none", "did:org.example.A", "will:org.example.A/org.example.A", "did:org.example.B"}, "org.example.B"},
        {"our own window keeps the last application", [&](MemoryWorkspace& w) {
             w.activate(a);
             w.activateOwnWindow();
             // Checked in mid-sequence, because the following activate(b) would hide a value lost
             // here.
             EXPECT_EQ(name(w.frontmostApplication()), QStringLiteral("org.example.A"));
             w.activate(b);
         }, {"will:none/none", "did:org.example.A", "will:org.example.A/org.example.A", "did:org.example.B"}, "org.example.B"},
        {"no active window keeps the last application", [&](MemoryWorkspace& w) { w.activate(a); w.deactivateAll(); },
         {"will:none/none", "did:org.example.A"}, "org.example.A"},
        {"another window of the same application is no switch", [&](MemoryWorkspace& w) { w.activate(a); w.activate(a); },
         {"will:none/none", "did:org.example.A"}, "org.example.A"},
        {"a second instance is another application", [&](MemoryWorkspace& w) { w.activate(a); w.activate(app("org.example.A", 11)); },
         {"will:none/none", "did:org.example.A", "will:org.example.A/org.example.A", "did:org.example.A"}, "org.example.A"},
        {"only our own windows: nothing in front", [&](MemoryWorkspace& w) { w.activateOwnWindow(); }, {}, "none"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh workspace for each case, so no frontmost application carries over and the first
        // activation leaves "none".
        MemoryWorkspace workspace;
        QStringList seen;
        QObject::connect(&workspace, &Workspace::frontmostApplicationWillChange, &workspace,
                         [&](const std::optional<RunningApplication>& leaving) {
                             // Asking the workspace inside the handler pins the order of signal
                             // and update. Going from A to B must log
                             // "will:org.example.A/org.example.A"; a workspace that updated first
                             // would show B after the slash.
                             seen.append(QStringLiteral("will:") + name(leaving) + QLatin1Char('/') + name(workspace.frontmostApplication()));
                         });
        QObject::connect(&workspace, &Workspace::frontmostApplicationDidChange, &workspace,
                         [&](const RunningApplication& current) { seen.append(QStringLiteral("did:") + current.bundleIdentifier); });
        c.steps(workspace);
        EXPECT_EQ(seen, c.expected);
        EXPECT_EQ(name(workspace.frontmostApplication()), QString::fromLatin1(c.frontmost));
    }
}

TEST(Workspace, SharedWorkspaceKnowsNothingUntilInstalled)
{
    EXPECT_FALSE(Workspace::shared().frontmostApplication());
    EXPECT_FALSE(Workspace::shared().openURL(QUrl(QStringLiteral("https://example.com/"))));
    MemoryWorkspace workspace;
    workspace.setFrontmostApplication(app("org.example.A", 1));
    Workspace::setShared(&workspace);
    EXPECT_EQ(name(Workspace::shared().frontmostApplication()), QStringLiteral("org.example.A"));
    // The installed workspace is a local object, so the shared pointer has to be cleared before it
    // is destroyed. The checks above use EXPECT, which lets the test reach this line even when
    // they fail.
    Workspace::setShared(nullptr);
}
