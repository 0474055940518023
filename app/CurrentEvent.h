#pragma once

#include <QtGlobal>

#include <optional>

namespace tarnwick {

// The modifiers (stored mask) of the input event being handled right now: the
// key press or click that chose the items. A view sets it with a Scope for as
// long as it handles the event; outside one there is no current event, as in
// work that runs later from the scheduler. GUI thread only.
class CurrentEvent {
public:
    static std::optional<quint64> modifierFlags();

    class Scope {
    public:
        explicit Scope(quint64 modifierFlags);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        std::optional<quint64> m_previous;
    };
};

} // namespace tarnwick
