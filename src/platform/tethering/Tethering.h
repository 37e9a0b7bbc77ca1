#pragma once
// Local-network peers: the manager that finds and pairs with other managers, and the
// application profile that sends and receives resources.
#include <QObject>
#include <QString>

class TTetheringManager : public QObject {
    Q_OBJECT
public:
    explicit TTetheringManager(QObject *parent = nullptr) : QObject(parent) {}
    QString Text = QStringLiteral("Ombrix");
    bool enabled() const { return m_enabled; }
    // May raise when the network cannot be used.
    virtual void setEnabled(bool on) { m_enabled = on; }

private:
    bool m_enabled = false;
};

class TTetheringAppProfile : public QObject {
    Q_OBJECT
public:
    explicit TTetheringAppProfile(TTetheringManager *manager, QObject *parent = nullptr)
        : QObject(parent), Manager(manager) {}
    TTetheringManager *Manager;
    QString Text = QStringLiteral("OmbrixApp1");
    bool enabled() const { return m_enabled; }
    virtual void setEnabled(bool on) { m_enabled = on; }

private:
    bool m_enabled = false;
};
