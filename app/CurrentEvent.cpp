/*
 * Keeps one global set of modifier flags; each Scope saves the previous value and restores it, so
 * nested scopes must end in reverse order.
 */
#include "app/CurrentEvent.h"

namespace tarnwick {

namespace {
std::optional<quint64> g_modifierFlags;
} // namespace

std::optional<quint64> CurrentEvent::modifierFlags()
{
    return g_modifierFlags;
}

CurrentEvent::Scope::Scope(quint64 modifierFlags)
    : m_previous(g_modifierFlags)
{
    g_modifierFlags = modifierFlags;
}

CurrentEvent::Scope::~Scope()
{
    g_modifierFlags = m_previous;
}

} // namespace tarnwick
