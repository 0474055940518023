/*
 * Declares the record that holds the copy, paste and item totals, the first launch date and two
 * flags for defaults already created. The accessors are thin typed wrappers that pass a Field
 * index to the base class, which keeps the values.
 */
#pragma once

#include "app/data/FetchRequest.h"
#include "app/data/ManagedObject.h"

#include <QDateTime>

namespace tarnwick {

class ManagedObjectContext;

// The single statistics record.
class PasteStats final : public ManagedObject {
public:
    static constexpr EntityKind Kind = EntityKind::PasteStats;

    // The values are the indexes the accessors hand to the base class: counting on from 4,
    // TotalPasteCount is 5 and DefaultExcludeRulesCreated is 9. A name inserted in the middle
    // shifts all those after it.
    enum Field : int {
        TotalCopyCount = 4,
        TotalPasteCount,
        TotalItemCount,
        FirstLaunchDate,
        DefaultListCreated,
        DefaultExcludeRulesCreated,
    };

    static PasteStats* create(ManagedObjectContext& context);

    qint64 totalCopyCount() const { return intField(TotalCopyCount); }
    void setTotalCopyCount(qint64 value) { setField(TotalCopyCount, value); }
    qint64 totalPasteCount() const { return intField(TotalPasteCount); }
    void setTotalPasteCount(qint64 value) { setField(TotalPasteCount, value); }
    qint64 totalItemCount() const { return intField(TotalItemCount); }
    void setTotalItemCount(qint64 value) { setField(TotalItemCount, value); }
    QDateTime firstLaunchDate() const { return dateField(FirstLaunchDate); }
    void setFirstLaunchDate(const QDateTime& value) { setField(FirstLaunchDate, value); }
    bool defaultListCreated() const { return boolField(DefaultListCreated); }
    void setDefaultListCreated(bool value) { setField(DefaultListCreated, value); }
    bool defaultExcludeRulesCreated() const { return boolField(DefaultExcludeRulesCreated); }
    void setDefaultExcludeRulesCreated(bool value) { setField(DefaultExcludeRulesCreated, value); }

    // The record, or nullptr when there is none.
    static PasteStats* findPasteStats(ManagedObjectContext& context);
    // The record, created (firstLaunchDate now, written at once) when missing;
    // idempotent across contexts.
    static PasteStats* getOrCreatePasteStats(ManagedObjectContext& context);
    // Sets nothing beyond the kind; findPasteStats() adds its limit of one itself.
    static FetchRequest fetchRequest() { return FetchRequest(Kind); }

private:
    // Inherited constructors keep the access they have in ManagedObject, whatever section the
    // using line stands in.
    friend class ManagedObject;
    using ManagedObject::ManagedObject;
};

} // namespace tarnwick
