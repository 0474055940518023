#pragma once

#include <QString>
#include <QStringList>

namespace tarnwick {

// Modal alerts. The program shows message boxes; tests answer them.
class AlertService {
public:
    enum class Style { warning, informational, critical };
    struct Alert {
        Style style = Style::warning;
        QString message;
        QString informativeText;
        QStringList buttons; // the first is the default
    };
    // The first button.
    static constexpr int firstButtonReturn = 1000;

    virtual ~AlertService() = default;
    // Shows the alert and waits: firstButtonReturn + the chosen button's position.
    virtual int runModal(const Alert& alert) = 0;
};

} // namespace tarnwick
