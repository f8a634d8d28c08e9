#include "logging/DebugFileWriterService.h"

#include "logging/Message.h"
#include "platform/SettingsInForce.h"
#include "platform/UserDefaults.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QStringDecoder>

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <map>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

const QString kClassName = QStringLiteral("DebugFileWriterService");
const QString kDatePattern = QStringLiteral("dd_MMM_yyyy_HH_mm_ss");
// Name used to recognise the default log files when no path is configured.
const QString kDefaultFileNameShape = QStringLiteral("logfile000000000000.txt");
constexpr int kRandomDigitCount = 12;
// A path that is still taken after this many attempts to clear it is reported as a failed creation.
constexpr int kMaxPathAttempts = 3;

// Guards the shared instance, its registration and every setup; recursive because the setup
// runs inside getInstance.
std::recursive_mutex g_instanceMutex;

std::atomic<DebugFileWriterService::FileDescriptorObserver> g_fdObserver{nullptr};

void notifyDescriptor(int fd)
{
    if (const auto observer = g_fdObserver.load()) {
        observer(fd);
    }
}
std::shared_ptr<DebugFileWriterService> g_instance;

std::mutex g_settingsMutex;
QString g_logFilePath;
DebugFileWriterService::Clock g_clock;
DebugFileWriterService::RandomDigits g_randomDigits;

QDateTime now()
{
    DebugFileWriterService::Clock clock;
    {
        std::lock_guard lock(g_settingsMutex);
        clock = g_clock;
    }
    return clock ? clock() : QDateTime::currentDateTime();
}

QString randomDigits(int count)
{
    DebugFileWriterService::RandomDigits digits;
    {
        std::lock_guard lock(g_settingsMutex);
        digits = g_randomDigits;
    }
    if (digits) {
        return digits(count);
    }
    QString out;
    out.reserve(count);
    for (int i = 0; i < count; ++i) {
        out.append(QChar(u'0' + QRandomGenerator::global()->bounded(10)));
    }
    return out;
}

// Writes all of data, one write call unless the kernel takes less.
bool writeAll(int fd, const QByteArray& data, off_t offset = -1)
{
    const char* p = data.constData();
    qsizetype left = data.size();
    while (left > 0) {
        const ssize_t n = offset < 0 ? ::write(fd, p, static_cast<size_t>(left))
                                     : ::pwrite(fd, p, static_cast<size_t>(left), offset);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        p += n;
        left -= n;
        if (offset >= 0) {
            offset += n;
        }
    }
    return true;
}

bool entryExists(const QString& path)
{
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

bool isValidUtf8(const QByteArray& bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(bytes);
    return !decoder.hasError();
}

// The configured path without a trailing separator.
QString cleanConfiguredPath(const QString& configured)
{
    return configured.isEmpty() ? QString() : QDir::cleanPath(configured);
}

// Creates the log folder when it is missing: owner-only, its missing parents as usual.
// An existing folder keeps its mode. Failures show later, when the file cannot be created.
void makeLogFolder(const QString& folder)
{
    if (QFileInfo(folder).isDir()) {
        return;
    }
    const QString parent = QFileInfo(folder).path();
    if (!parent.isEmpty() && parent != folder) {
        QDir().mkpath(parent);
    }
    const QByteArray native = QFile::encodeName(folder);
    if (::mkdir(native.constData(), 0700) == 0) {
        ::chmod(native.constData(), 0700);
    }
}

// Names of this client's log files for a configured file name: the creation stamp, "_", the
// name (with any digits free, since the default name carries random digits per run), and for
// a kept copy of an unfinished run ".", twelve digits, "." and the extension.
QRegularExpression logFileNamePattern(const QString& configuredName)
{
    QString name = QRegularExpression::escape(configuredName);
    static const QRegularExpression digit(QStringLiteral("[0-9]"));
    name.replace(digit, QStringLiteral("\\d"));
    const QString suffix = QRegularExpression::escape(QFileInfo(configuredName).suffix());
    return QRegularExpression(QStringLiteral("^\\d{2}_[^_/]+_\\d{4}_\\d{2}_\\d{2}_\\d{2}_") + name
                                  + QStringLiteral("(\\.\\d{12}\\.") + suffix + QStringLiteral(")?$"),
                              QRegularExpression::UseUnicodePropertiesOption);
}

// A file at the run's path is left from a run that started in the same second. It is kept as a
// copy unless its first line shows that run ended cleanly. Only regular files are looked at.
void keepUnfinishedRun(const QString& path, const QString& configured)
{
    const QFileInfo info(path);
    if (info.isSymLink() || !info.isFile()) {
        return;
    }
    bool clean = false;
    QFile file(path);
    if (file.open(QIODevice::ReadOnly)) {
        const QByteArray head = file.read(10);
        clean = isValidUtf8(head) && !head.contains("false");
    }
    // An unreadable file cannot show a clean exit: try to keep it.
    if (clean) {
        return;
    }
    const QString copy = path + QLatin1Char('.') + randomDigits(kRandomDigitCount) + QLatin1Char('.')
                         + QFileInfo(configured).suffix();
    if (QFile::copy(path, copy)) {
        QFile::setPermissions(copy, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
}

}  // namespace

DebugFileWriterService::DebugFileWriterService() = default;

DebugFileWriterService::~DebugFileWriterService()
{
    closeFileHandle();
}

std::shared_ptr<DebugFileWriterService> DebugFileWriterService::getInstance()
{
    std::lock_guard lock(g_instanceMutex);
    if (!g_instance) {
        g_instance = std::make_shared<DebugFileWriterService>();
        setupLogFile();
    }
    return g_instance;
}

std::shared_ptr<DebugFileWriterService> DebugFileWriterService::existingInstance()
{
    std::lock_guard lock(g_instanceMutex);
    return g_instance;
}

void DebugFileWriterService::destroy()
{
    std::shared_ptr<DebugFileWriterService> old;
    {
        std::lock_guard lock(g_instanceMutex);
        old = std::exchange(g_instance, nullptr);
        if (!old) {
            return;
        }
        if (old->m_registered) {
            Message::unregisterConsumer(old.get());
            old->m_registered = false;
        }
    }
    old->closeFileHandle();
}

void DebugFileWriterService::setupLogFile()
{
    std::lock_guard lock(g_instanceMutex);
    if (g_instance) {
        g_instance->runSetup(g_instance);
    }
}

void DebugFileWriterService::runSetup(const std::shared_ptr<DebugFileWriterService>& self)
{
    if (!platform::settingsInForce::debuggingEnabled()) {
        return;
    }
    const QString configured = cleanConfiguredPath(logFilePath());
    if (configured.isEmpty()) {
        clearOldLogFiles();
        return;
    }

    const QFileInfo configuredInfo(configured);
    const QString folder = configuredInfo.path();
    makeLogFolder(folder);
    closeFileHandle();  // a repeated setup starts a new file

    QString path;
    for (int attempt = 1;; ++attempt) {
        path = folder + QLatin1Char('/') + QLocale::system().toString(now(), kDatePattern) + QLatin1Char('_')
               + configuredInfo.fileName();
        if (attempt >= kMaxPathAttempts || !entryExists(path)) {
            break;
        }
        keepUnfinishedRun(path, configured);
        QFile::remove(path);
    }

    if (!createLogFile(path)) {
        const int error = errno;
        Message::log(QStringLiteral("Error was code: %1 - message: %2").arg(error).arg(qt_error_string(error)));
        Message::debug(1, kClassName, QStringLiteral("Unable to create log file at ") + path);
        // Debugging was asked for: without a file nobody would see its lines, so the user is told.
        Message::showUIAlert(QStringLiteral("Zorvo Plexa Log File Not Created"),
                             QStringLiteral("The log file could not be created at %1 (%2). Check the log file location "
                                            "(DebugFileLocation).")
                                 .arg(path, qt_error_string(error)));
    }

    if (!m_registered) {
        Message::registerConsumer(self);
        m_registered = true;
    }
    clearOldLogFiles();
}

bool DebugFileWriterService::createLogFile(const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        return false;
    }
    ::fchmod(fd, 0600);
    if (!writeAll(fd, QByteArrayLiteral("false\n"))) {
        const int error = errno;
        ::close(fd);
        ::unlink(native.constData());
        errno = error;
        return false;
    }
    std::lock_guard lock(m_fileMutex);
    m_fd = fd;
    m_path = path;
    notifyDescriptor(fd);
    return true;
}

void DebugFileWriterService::clearOldLogFiles()
{
    const QString folder = logFolder();
    const QFileInfo folderInfo(folder);
    if (folder.isEmpty() || !folderInfo.isDir() || !folderInfo.isReadable()) {
        Message::debug(1, kClassName, QStringLiteral("Error: Failed to clear old log files!"));
        return;
    }

    const QString configured = cleanConfiguredPath(logFilePath());
    const QRegularExpression pattern =
        logFileNamePattern(configured.isEmpty() ? kDefaultFileNameShape : QFileInfo(configured).fileName());

    // One entry per modification date: of entries with the same date the last one listed stays.
    std::map<QDateTime, QString> byDate;
    const QFileInfoList entries =
        QDir(folder).entryInfoList(QDir::Files | QDir::NoSymLinks | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo& entry : entries) {
        if (!pattern.match(entry.fileName()).hasMatch()) {
            continue;  // not one of our log files
        }
        const QDateTime modified = entry.lastModified();
        if (!modified.isValid()) {
            continue;
        }
        byDate[modified] = entry.absoluteFilePath();
    }

    Message::debug(0, kClassName, QStringLiteral("Log file count: %1").arg(byDate.size()));

    int kept = 0;
    for (auto it = byDate.rbegin(); it != byDate.rend(); ++it) {
        if (kept < kKeptLogFiles) {
            ++kept;
            continue;
        }
        QFile::remove(it->second);  // a file that cannot be deleted stays until the next run
    }
}

QString DebugFileWriterService::logFilePath()
{
    std::lock_guard lock(g_settingsMutex);
    return g_logFilePath;
}

void DebugFileWriterService::setLogFilePath(const QString& path)
{
    std::lock_guard lock(g_settingsMutex);
    g_logFilePath = path;
}

QString DebugFileWriterService::logFilePathFromUserDefaults()
{
    const QString location = platform::UserDefaults::standard().stringForKey(QStringLiteral("DebugFileLocation"));
    return location.isEmpty() ? defaultLogFilePath() : location;
}

QString DebugFileWriterService::defaultLogFilePath()
{
    return documentsFolder() + QStringLiteral("/plexa/logs/logfile") + randomDigits(kRandomDigitCount)
           + QStringLiteral(".txt");
}

QString DebugFileWriterService::documentsFolder()
{
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return documents.isEmpty() ? QDir::homePath() : documents;
}

QString DebugFileWriterService::logFolder()
{
    const QString configured = cleanConfiguredPath(logFilePath());
    if (configured.isEmpty()) {
        return documentsFolder() + QStringLiteral("/plexa/logs");
    }
    return QFileInfo(configured).path();
}

void DebugFileWriterService::setClock(Clock clock)
{
    std::lock_guard lock(g_settingsMutex);
    g_clock = std::move(clock);
}

void DebugFileWriterService::setRandomDigits(RandomDigits digits)
{
    std::lock_guard lock(g_settingsMutex);
    g_randomDigits = std::move(digits);
}

void DebugFileWriterService::debug(const QString& line)
{
    QByteArray bytes = line.toUtf8();
    bytes.append('\n');
    std::lock_guard lock(m_fileMutex);
    if (m_fd < 0) {
        return;
    }
    ::lseek(m_fd, 0, SEEK_END);
    writeAll(m_fd, bytes);  // a failed write (disk full) loses the line, nothing more
}

void DebugFileWriterService::writeCleanExitMarker()
{
    std::lock_guard lock(m_fileMutex);
    if (m_fd >= 0) {
        writeAll(m_fd, QByteArrayLiteral("true\n"), 0);
    }
}

bool DebugFileWriterService::hasFileHandle() const
{
    std::lock_guard lock(m_fileMutex);
    return m_fd >= 0;
}

void DebugFileWriterService::setFileDescriptorObserver(FileDescriptorObserver observer)
{
    g_fdObserver.store(observer);
}

void DebugFileWriterService::closeFileHandle()
{
    std::lock_guard lock(m_fileMutex);
    if (m_fd >= 0) {
        notifyDescriptor(-1);
        ::close(m_fd);
        m_fd = -1;
    }
    m_path.clear();
}

QString DebugFileWriterService::currentFilePath() const
{
    std::lock_guard lock(m_fileMutex);
    return m_path;
}
