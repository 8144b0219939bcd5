#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <algorithm>
#include <vector>

namespace rovanta::bench {

inline double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// The CPU time, in microseconds, that the server's thread `tid` (the one serving a link) has used: read
// from /proc when the server runs on this machine, -1 otherwise. Unlike a statement's time it leaves out
// the waits, and a busy machine hardly changes it.
inline double serverThreadCpu(const QString& tid)
{
    QFile comm(QStringLiteral("/proc/") + tid + QStringLiteral("/comm"));
    QFile schedstat(QStringLiteral("/proc/") + tid + QStringLiteral("/schedstat"));
    if (tid.isEmpty() || !comm.open(QIODevice::ReadOnly) || !schedstat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray name = comm.readAll().trimmed();
    if (name != "mariadbd" && name != "mysqld")
        return -1;
    return schedstat.readAll().split(' ').value(0).toDouble() / 1e3;
}

} // namespace rovanta::bench
