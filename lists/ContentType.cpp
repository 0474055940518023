/*
 * Hashes the two fields that equality compares, so equal values hash alike.
 */
#include "lists/ContentType.h"

#include <QHashFunctions>

namespace tarnwick {

size_t qHash(const ContentType& value, size_t seed)
{
    return qHashMulti(seed, value.uniformType, value.description);
}

} // namespace tarnwick
