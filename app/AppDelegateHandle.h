#pragma once

#include "app/AppDelegate.h"

#include <mutex>

namespace tarnwick {

// The delegate as background work sees it: used under a lock that the
// delegate's destructor takes too, so the delegate never goes away while
// the work uses it.
class AppDelegate::Handle {
public:
    explicit Handle(AppDelegate* delegate) : m_delegate(delegate) {}

    template <typename Work>
    void with(Work&& work)
    {
        std::lock_guard lock(m_mutex);
        if (m_delegate)
            work(*m_delegate);
    }
    void clear()
    {
        std::lock_guard lock(m_mutex);
        m_delegate = nullptr;
    }

private:
    std::mutex m_mutex;
    AppDelegate* m_delegate;
};

} // namespace tarnwick
