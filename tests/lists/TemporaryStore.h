#pragma once

#include "app/data/ManagedObjectContext.h"
#include "app/data/PersistenceController.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace tarnwick::test {

// A store of its own in a throw-away folder, loaded, with a context bound to
// the test's thread.
class TemporaryStore {
public:
    TemporaryStore() : m_controller(m_folder.path())
    {
        const StoreError error = m_controller.loadPersistentStoresAndWait();
        EXPECT_FALSE(error.isError()) << error.message().toStdString();
        m_context = m_controller.newContext();
    }

    PersistenceController& controller() { return m_controller; }
    ManagedObjectContext& context() { return *m_context; }
    // Another context, which sees only what has been saved.
    std::unique_ptr<ManagedObjectContext> freshContext() { return m_controller.newContext(); }

    void save()
    {
        const auto result = m_context->save();
        ASSERT_TRUE(result.ok()) << result.error().message().toStdString();
    }

private:
    QTemporaryDir m_folder;
    PersistenceController m_controller;
    std::unique_ptr<ManagedObjectContext> m_context;
};

} // namespace tarnwick::test
