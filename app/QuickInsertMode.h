/*
 * Gives the three quick insert modes fixed integer values from 0.
 */
#pragma once

namespace tarnwick {

enum class QuickInsertMode : int {
    insertOnly = 0,
    actionAndInsert = 1,
    turnOff = 2,
};

} // namespace tarnwick
