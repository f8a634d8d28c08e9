#pragma once

#include <QRect>
#include <QString>
#include <QtGlobal>

// One display of this computer: an active monitor of the X screen. The identifier is the XID of
// the monitor's first output (its name atom when it has none); name and numbers come from the
// output's EDID ("Unknown" and zeros without one).
class AttachedDisplay {
public:
    AttachedDisplay(quint32 displayID, QString name, qint64 vendorID, qint64 productID, qint64 serial,
                    QString iconPath)
        : displayID(displayID), name(std::move(name)), vendorID(vendorID), productID(productID), serial(serial),
          iconPath(std::move(iconPath))
    {
    }

    quint32 displayID = 0;
    QString name;
    qint64 vendorID = 0;
    qint64 productID = 0;
    qint64 serial = 0;
    QString iconPath;

    // Where the monitor lies on the root window, in pixels (origin top-left).
    QRect geometry;
    // The primary monitor is the main display.
    bool primary = false;
    // The first output's connector name ("eDP-1", "HDMI-1"); empty for a monitor without outputs.
    QString connectorName;
};
