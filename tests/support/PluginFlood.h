#pragma once

#include "support/TestHub.h"

#include <QColor>
#include <QHash>
#include <QTimer>

#include <optional>

namespace testsupport {

// A hub whose plug-ins publish without pause: plug-ins with new identifiers in bursts, and updates
// of plug-ins already published. Plug-in n ("com.example.flood.n", named "Flood n") is one group
// ("Group n") holding a button and an information item, each with a small PNG; the group's picture
// (a PNG, small unless set larger) is one flat colour that tells the plug-in and its version apart
// on the screen (colour()). The frames go from the hub's thread (its event loop) until stop().
//
//     PluginFlood flood(client.hub());
//     flood.sendNew(65);          // plug-ins 0 to 64 at once
//     flood.startBursts(200);     // then 200 new ones every 0.1 s
//     flood.sendUpdate(5);        // plug-in 5 in its next version
class PluginFlood {
public:
    static constexpr quint32 kPluginUpdated = 0x08000001;
    // Versions that colour() tells apart (a later one shows as its remainder).
    static constexpr int kColouredVersions = 6;
    static constexpr int kSmallPicture = 16;

    explicit PluginFlood(TestHub& hub);
    PluginFlood(const PluginFlood&) = delete;
    PluginFlood& operator=(const PluginFlood&) = delete;

    // Plug-in n's update frame in version v, its group picture `pictureSide` pixels square.
    static HubFrame frame(int n, int version = 0, int pictureSide = kSmallPicture);
    // The flat colour of plug-in n's group picture in version v; plug-ins 0 to 99 have colours of
    // their own.
    static QColor colour(int n, int version);
    // The plug-in and version (as its remainder) whose group picture shows this colour; nothing for
    // any other colour.
    struct Shown {
        int plugin = 0;
        int version = 0;
        bool operator==(const Shown&) const = default;
    };
    static std::optional<Shown> identify(const QColor& colour);

    // The side of the group pictures from now on (16 pixels unless set); the elements' pictures
    // stay small.
    void setPictureSide(int pixels) { m_pictureSide = pixels; }

    // Plug-ins with the next `count` new identifiers, now.
    void sendNew(int count);
    // Plug-in n in its next version, now.
    void sendUpdate(int n);
    // Every 0.1 s, `perBurst` plug-ins with new identifiers.
    void startBursts(int perBurst);
    // Every 0.1 s, the next version of one of plug-ins 0 to `among` - 1, each in turn.
    void startUpdates(int among);
    void stop();

    int newSent() const { return m_next; }
    int updatesSent() const { return m_updates; }
    int version(int n) const { return m_versions.value(n); }

private:
    TestHub& m_hub;
    QTimer m_bursts;
    QTimer m_updateTimer;
    int m_perBurst = 0;
    int m_among = 1;
    int m_pictureSide = kSmallPicture;
    int m_next = 0;
    int m_updates = 0;
    QHash<int, int> m_versions;
};

}  // namespace testsupport
