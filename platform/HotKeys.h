#pragma once

#include "platform/KeyMapping.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>

namespace tarnwick {

// System-wide shortcuts, given as stored key code and modifier mask. A
// shortcut that cannot be had (unknown key, taken by another program, or
// already registered here under another id) is reported as not registered.
// activated() arrives on the GUI thread, once per key press.
class HotKeys : public QObject {
    Q_OBJECT
public:
    explicit HotKeys(QObject* parent = nullptr);
    ~HotKeys() override;

    // An earlier registration under the same id is released first, also when
    // the new one fails.
    bool registerHotKey(const QString& id, quint16 keyCode, quint64 modifierFlags);
    void unregisterHotKey(const QString& id);
    void unregisterAll();

    QStringList registeredIds() const;

signals:
    void activated(const QString& id);

protected:
    // The backend's side: take or release one shortcut (modifiers already
    // reduced to ModifierFlag::shortcutMask).
    virtual bool grab(const KeyStroke& stroke) = 0;
    virtual void ungrab(const KeyStroke& stroke) = 0;

    // For backends: the id a shortcut is registered under, or an empty string.
    QString idFor(const KeyStroke& stroke) const;
    QList<KeyStroke> registeredStrokes() const;

private:
    QHash<QString, KeyStroke> m_registered;
};

} // namespace tarnwick
