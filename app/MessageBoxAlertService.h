#pragma once

#include "app/AlertService.h"

namespace tarnwick {

// Alerts as application-modal message boxes. GUI thread only.
class MessageBoxAlertService final : public AlertService {
public:
    int runModal(const Alert& alert) override;
};

} // namespace tarnwick
