#pragma once

#include "app/StatusItem.h"
#include "platform/Logger.h"

#include <QElapsedTimer>
#include <QIcon>
#include <QObject>
#include <QPixmap>

#include <memory>

class QMenu;
class QSystemTrayIcon;
class QTimer;

namespace tarnwick {

// The status item as a system tray icon drawn from the "StatusIcon" artwork.
// The menu is rebuilt from makeMenu each time it opens.
class TrayStatusItem final : public QObject, public StatusItem {
    Q_OBJECT
public:
    static constexpr int spinMilliseconds = 300;

    explicit TrayStatusItem(QObject* parent = nullptr);
    ~TrayStatusItem() override;

    bool show() override;
    void spin() override;
    void setAlpha(double alpha) override;
    void highlight() override {}

    // The artwork at `size`, turned by `degrees` and drawn at `alpha`.
    static QPixmap render(int size, double degrees, double alpha);

private:
    void refreshIcon(double degrees);

    Logger m_log{QStringLiteral("AppDelegate")};
    std::unique_ptr<QMenu> m_menu;
    QSystemTrayIcon* m_tray = nullptr;
    QTimer* m_spinTimer = nullptr;
    QElapsedTimer m_spinClock;
    double m_alpha = 1.0;
};

} // namespace tarnwick
