// A process's resident memory, as the benchmarks that watch memory read it.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>
#include <QtGlobal>

#include <unistd.h>

// A field of /proc/<pid>/status in KiB ("VmRSS", "VmHWM"); -1 when it cannot be read.
inline qint64 statusKiB(qint64 pid, const char* field)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) {
        return -1;
    }
    const QByteArray prefix = QByteArray(field) + ':';
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(prefix)) {
            return line.mid(prefix.size()).trimmed().split(' ').first().toLongLong();
        }
    }
    return -1;
}

// The same field of this process.
inline qint64 statusKiB(const char* field)
{
    return statusKiB(qint64(::getpid()), field);
}

// The resident memory of process `pid` in MB, from /proc; -1 when it cannot be read.
inline double residentMB(qint64 pid)
{
    const qint64 kib = statusKiB(pid, "VmRSS");
    return kib < 0 ? -1 : double(kib) / 1024.0;
}

// Starts the peak resident size the kernel keeps for this process (VmHWM) again from the
// resident size of now.
inline void resetPeakMemory()
{
    QFile clearRefs(QStringLiteral("/proc/self/clear_refs"));
    if (clearRefs.open(QIODevice::WriteOnly)) {
        clearRefs.write("5");
    }
}
