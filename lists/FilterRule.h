#pragma once

#include "lists/PredicateType.h"

#include <QList>
#include <QString>

namespace tarnwick {

// How the conditions of a rule combine; the raw values are stored.
enum class ComposeType { any = 0, all = 1 };

// A smart list's rule. There is deliberately no equality on a whole rule.
struct FilterRule {
    QString ruleName;
    ComposeType composeType = ComposeType::all;
    QList<PredicateType> predicateTypes;
};

} // namespace tarnwick
