/*
 * Forwards each PinLookupConsumer and GetProfileDelegate callback to the same-named method of its
 * owner, passing the arguments on unchanged, and drops the call once the owner is gone. The owner
 * is held by QPointer, which Qt clears when that QObject is destroyed, so the forwarder can be
 * shared with requests that outlive the screen.
 */
#pragma once

#include "lookup/GetProfile.h"
#include "lookup/PinLookupManager.h"

#include <QPointer>

#include <memory>

// Lookup and profile answers reach a join screen through this forwarder: a request that outlives
// the screen finds nobody to tell.
template <class Owner>
class LookupForwarder : public PinLookupConsumer, public GetProfileDelegate {
public:
    explicit LookupForwarder(Owner* owner) : m_owner(owner) {}
    void receivedHUBDataFromPinLookup(std::shared_ptr<HUBConnectionData> hubData) override
    {
        if (m_owner) {
            m_owner->receivedHUBDataFromPinLookup(std::move(hubData));
        }
    }
    void invalidPINEntered() override
    {
        if (m_owner) {
            m_owner->invalidPINEntered();
        }
    }
    void pinLookupFailed(const QString& message, const QString& debugMsg) override
    {
        if (m_owner) {
            m_owner->pinLookupFailed(message, debugMsg);
        }
    }
    void profileConfigReceived(std::shared_ptr<ServerConfiguration> configuration) override
    {
        if (m_owner) {
            m_owner->profileConfigReceived(std::move(configuration));
        }
    }
    void getProfileFailed(const QString& message, const QString& debugMsg) override
    {
        if (m_owner) {
            m_owner->getProfileFailed(message, debugMsg);
        }
    }

protected:
    // Owner must be a QObject type for QPointer to work. The forwarder never owns or deletes the
    // owner.
    QPointer<Owner> m_owner;
};
