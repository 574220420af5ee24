#include "cli/tracefile.h"

#include <QFile>
#include <QThread>
#include <algorithm>
#include <numeric>
#include <memory>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "cli/output.h"
#include "settings/outputfile.h"

TraceFile::~TraceFile()
{
    finish();
#ifdef Q_OS_UNIX
    if (m_fd >= 0)
        ::close(m_fd);
#endif
}

std::unique_ptr<TraceFile> TraceFile::open(const QString &path, Output &output, QString *error)
{
    std::unique_ptr<TraceFile> file(new TraceFile(output));
    file->m_path = path;
    if (path.isEmpty()) {
        *error = QStringLiteral("--trace needs a file name ('-' for standard error)");
        return nullptr;
    }
    if (path == QLatin1String("-") || path == QLatin1String("/dev/stderr")) {
        file->startWriter();
        return file;
    }
#ifdef Q_OS_UNIX
    const QByteArray name = QFile::encodeName(path);
    struct stat st {};
    const bool exists = ::stat(name.constData(), &st) == 0;
    if (exists && S_ISDIR(st.st_mode)) {
        *error = QStringLiteral("--trace %1: a folder").arg(path);
        return nullptr;
    }
    // A regular file is written anew; anything else where it stands, never truncated.
    const int flags = O_WRONLY | O_CLOEXEC | O_NOCTTY
                      | (!exists || S_ISREG(st.st_mode) ? O_CREAT | O_TRUNC : O_NONBLOCK);
    const int fd = ::open(name.constData(), flags, 0644);
    if (fd < 0) {
        *error = errno == ENXIO ? QStringLiteral("--trace %1: a named pipe that no program reads from").arg(path)
                                : QStringLiteral("--trace %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
        return nullptr;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    file->m_fd = fd;
    file->startWriter();
#else
    *error = QStringLiteral("--trace to a file needs a UNIX system here; use '-'");
    return nullptr;
#endif
    return file;
}

Tracer *TraceFile::tracerForPort()
{
    const std::lock_guard locked(m_lock);
    m_tracers.push_back(std::make_unique<Tracer>(PortRing));
    m_seen.push_back(0);
    Tracer *tracer = m_tracers.back().get();
    tracer->setFillingUp([this] {
        const std::lock_guard locked(m_lock);
        m_woken = true;
        m_wake.notify_one();
    });
    return tracer;
}

void TraceFile::startWriter()
{
    m_writer.reset(QThread::create([this] { writeLines(); }));
    m_writer->start();
}

void TraceFile::finish()
{
    {
        const std::lock_guard locked(m_lock);
        if (m_finishing)
            return;
        m_finishing = true;
        m_wake.notify_one();
    }
    if (m_writer)
        m_writer->wait();
}

void TraceFile::writeLines()
{
    for (;;) {
        bool last = false;
        {
            std::unique_lock locked(m_lock);
            if (!m_finishing && !m_woken)
                m_wake.wait_for(locked, std::chrono::milliseconds(FlushEveryMs));
            m_woken = false;
            last = m_finishing;
        }
        // After the end was asked for, the ports have finished: this takes the last.
        takeAndWrite();
        if (last)
            return;
    }
}

void TraceFile::takeAndWrite()
{
    // The lines are made outside the file's lock: a port whose tracer fills up meanwhile
    // takes that lock to say so, and must not wait for the making.
    std::vector<Tracer *> tracers;
    std::vector<quint64> seen;
    {
        const std::lock_guard locked(m_lock);
        for (const std::unique_ptr<Tracer> &tracer : m_tracers)
            tracers.push_back(tracer.get());
        seen = m_seen;
    }
    std::vector<Tracer::Lines> lines(tracers.size());
    for (size_t i = 0; i < tracers.size(); ++i)
        tracers[i]->linesSince(seen[i], &seen[i], lines[i]);
    {
        const std::lock_guard locked(m_lock);
        std::copy(seen.begin(), seen.end(), m_seen.begin());
    }
    const auto busy = std::count_if(lines.begin(), lines.end(), [](const Tracer::Lines &l) { return !l.ends.empty(); });
    if (busy <= 1) {
        for (const Tracer::Lines &port : lines)
            writeOut(port.text);
        return;
    }
    // The ports' lines in the order they happened (each port's already are).
    struct Line {
        qint64 wallMs;
        quint32 port;
        quint32 index;
    };
    std::vector<Line> order;
    for (size_t p = 0; p < lines.size(); ++p)
        for (size_t i = 0; i < lines[p].ends.size(); ++i)
            order.push_back({lines[p].wallMs[i], quint32(p), quint32(i)});
    std::stable_sort(order.begin(), order.end(), [](const Line &a, const Line &b) { return a.wallMs < b.wallMs; });
    QByteArray bytes;
    bytes.reserve(std::accumulate(lines.begin(), lines.end(), qsizetype(0),
                                  [](qsizetype sum, const Tracer::Lines &l) { return sum + l.text.size(); }));
    for (const Line &line : order) {
        const Tracer::Lines &port = lines[line.port];
        const qsizetype from = line.index == 0 ? 0 : port.ends[line.index - 1];
        bytes.append(port.text.constData() + from, port.ends[line.index] - from);
    }
    writeOut(bytes);
}

void TraceFile::writeOut(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return;
    if (m_fd < 0) {
        for (const QByteArray &line : bytes.split('\n'))
            if (!line.isEmpty())
                m_output.errorLine(QString::fromLatin1(line));
        return;
    }
#ifdef Q_OS_UNIX
    QString error;
    if (!writeAll(m_fd, bytes, &error)) {
        const std::lock_guard locked(m_lock);
        if (m_failure.isEmpty())
            m_failure = QStringLiteral("cannot write the trace to %1: %2").arg(m_path, error);
    }
#endif
}

QString TraceFile::failure() const
{
    const std::lock_guard locked(m_lock);
    return m_failure;
}
