#pragma once

#include <QString>
#include <QStringList>

// What the command line asks of a start: meeting links to open, the audio components'
// installation, and arguments that mean nothing to the client.
struct LaunchArguments {
    // Arguments whose scheme is zorvoplexa (in any case), in order.
    QStringList links;
    // Exactly "installaudiodriver" or "--installaudiodriver" (and at least two arguments).
    bool installAudioDriver = false;
    // Everything else except the program itself; logged and ignored.
    QStringList ignored;

    // The whole command line, the program first.
    static LaunchArguments parse(const QStringList& arguments);
};
