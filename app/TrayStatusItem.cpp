#include "app/TrayStatusItem.h"

#include <QImage>
#include <QMenu>
#include <QPainter>
#include <QSvgRenderer>
#include <QSystemTrayIcon>
#include <QTimer>

static void initStatusIconResource()
{
    Q_INIT_RESOURCE(tarnwick);
}

namespace tarnwick {

namespace {
const QString kArtwork = QStringLiteral(":/tarnwick/StatusIcon.svg");
constexpr int kIconSize = 44;
} // namespace

TrayStatusItem::TrayStatusItem(QObject* parent)
    : QObject(parent)
    , m_menu(std::make_unique<QMenu>())
{
    initStatusIconResource();
    m_tray = new QSystemTrayIcon(this);
    m_tray->setToolTip(QStringLiteral("Tarnwick"));
    m_tray->setContextMenu(m_menu.get());
    refreshIcon(0);
    connect(m_menu.get(), &QMenu::aboutToShow, this, [this] {
        m_log.debug("Show Status Context Menu");
        if (makeMenu)
            fillQMenu(m_menu.get(), makeMenu(), [this](const QString& action, int tag) {
                if (perform)
                    perform(action, tag);
            });
    });
    connect(m_tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger && onActivate)
            onActivate();
    });
    m_spinTimer = new QTimer(this);
    m_spinTimer->setInterval(30);
    connect(m_spinTimer, &QTimer::timeout, this, [this] {
        const qint64 elapsed = m_spinClock.elapsed();
        if (elapsed >= spinMilliseconds) {
            m_spinTimer->stop();
            refreshIcon(0);
            return;
        }
        // One turn against the clock, like a hand going backwards.
        refreshIcon(-360.0 * double(elapsed) / spinMilliseconds);
    });
}

TrayStatusItem::~TrayStatusItem()
{
    if (m_tray)
        m_tray->hide();
}

bool TrayStatusItem::show()
{
    // Shown even without a tray: Qt docks the icon once a tray appears, as
    // when the program starts at login before the panel does.
    m_tray->show();
    return QSystemTrayIcon::isSystemTrayAvailable();
}

void TrayStatusItem::spin()
{
    m_spinClock.start();
    if (!m_spinTimer->isActive())
        m_spinTimer->start();
}

void TrayStatusItem::setAlpha(double alpha)
{
    m_alpha = alpha;
    if (!m_spinTimer->isActive())
        refreshIcon(0);
}

void TrayStatusItem::refreshIcon(double degrees)
{
    m_tray->setIcon(QIcon(render(kIconSize, degrees, m_alpha)));
}

QPixmap TrayStatusItem::render(int size, double degrees, double alpha)
{
    // Drawn whole first, faded after: the artwork's parts overlap, and each
    // part faded on its own would leave the overlaps brighter than the rest.
    QImage artwork(size, size, QImage::Format_ARGB32_Premultiplied);
    artwork.fill(Qt::transparent);
    {
        QPainter painter(&artwork);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.translate(size / 2.0, size / 2.0);
        painter.rotate(degrees);
        painter.translate(-size / 2.0, -size / 2.0);
        QSvgRenderer renderer(kArtwork);
        renderer.render(&painter, QRectF(0, 0, size, size));
    }
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setOpacity(alpha);
    painter.drawImage(0, 0, artwork);
    return pixmap;
}

} // namespace tarnwick
