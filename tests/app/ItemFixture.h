/*
 * Prepares a test with a store, settings of its own and a fake clock, and builds paste items for
 * it. SetUp opens the settings in a temporary folder and makes them the shared ones, so code that
 * goes through AppSettings sees what setSetting() writes. The item helpers create objects in the
 * view context but do not save them; a test that needs them saved does so itself.
 */
#pragma once

#include "app/AppSettings.h"
#include "app/data/Application.h"
#include "app/data/PasteItem.h"
#include "app/data/PasteItemData.h"
#include "platform/UserDefaults.h"
#include "tests/data/StoreFixture.h"
#include "tests/support/FakeSchedulerFixture.h"

#include <QTemporaryDir>

#include <memory>

namespace tarnwick::testing {

// A loaded store, a settings suite of the test's own and virtual time; items
// are made in the main context with their stored representations.
class ItemTest : public StoreTest {
protected:
    void SetUp() override
    {
        StoreTest::SetUp();
        ASSERT_TRUE(m_settingsFolder.isValid());
        m_settings = UserDefaults::openInFolder(m_settingsFolder.path(), AppSettings::suiteName());
        ASSERT_NE(m_settings, nullptr);
        AppSettings::setSharedForTesting(m_settings.get());
        m_settings->registerDefaults(AppSettings::registrationDictionary());
    }
    void TearDown() override
    {
        // The shared pointer does not own the settings, so it is cleared here, before m_settings
        // is destroyed with the fixture.
        AppSettings::setSharedForTesting(nullptr);
        StoreTest::TearDown();
    }

    UserDefaults& settings() { return *m_settings; }
    void setSetting(SettingsKey key, const QVariant& value) { m_settings->setObject(value, key.rawValue()); }

    // Representations as (type, text) pairs; rich items also get RTF data.
    PasteItem* item(const QList<PasteItemDataStruct>& stored, const QString& text = {}, bool rich = false)
    {
        PasteItem* made = PasteItem::create(view());
        // The default argument is a null string and leaves the text unset, while an empty string
        // that is not null is still stored.
        if (!text.isNull())
            made->setText(text);
        if (rich)
            made->setRtfData(QByteArrayLiteral("{\\rtf1 x}"));
        PasteItemData* data = PasteItemData::create(view());
        data->savePasteboardData(stored);
        made->setItemData(data);
        return made;
    }
    PasteItem* richText(const QString& text)
    {
        // The RTF is the same short stub whatever the text is; only the plain representation and
        // the item's own text carry it.
        return item({{QStringLiteral("public.rtf"), QByteArrayLiteral("{\\rtf1 x}")},
                     {QStringLiteral("public.utf8-plain-text"), text.toUtf8()}},
                    text, true);
    }

    static PasteItemDataStruct rep(const char* type, const char* data)
    {
        // The data is read as a C string and ends at the first zero byte, so binary content with
        // zeros cannot be passed this way.
        return {QString::fromLatin1(type), QByteArray(data)};
    }

    test::ScopedFakeScheduler clock;

private:
    QTemporaryDir m_settingsFolder;
    std::unique_ptr<UserDefaults> m_settings;
};

} // namespace tarnwick::testing
