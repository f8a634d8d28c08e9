#include "files/FileService.h"

#include "hub/connection/ClientDataStream.h"
#include "logging/Message.h"

#include <QThreadPool>

namespace {

const QString kClass = QStringLiteral("FileService");

std::mutex g_instanceMutex;
std::shared_ptr<FileService> g_instance;

void trace(const char* function)
{
    Message::stackTrace(kClass, QString::fromLatin1(function));
}

}  // namespace

FileService::FileService() : m_pool(std::make_unique<QThreadPool>())
{
    // Each file being sent holds one thread while it waits for its echoes.
    m_pool->setMaxThreadCount(32);
}

FileService::~FileService()
{
    stopAllTransfers();
}

std::shared_ptr<FileService> FileService::getInstance()
{
    std::shared_ptr<FileService> created;
    {
        std::lock_guard lock(g_instanceMutex);
        if (g_instance) {
            return g_instance;
        }
        Message::debug(0, kClass, QStringLiteral("Instantiating FileService"));
        g_instance = std::make_shared<FileService>();
        created = g_instance;
    }
    ClientDataStream::getInstance()->registerDelegate(created, QStringLiteral("FileService"));
    return created;
}

std::shared_ptr<FileService> FileService::currentInstance()
{
    std::lock_guard lock(g_instanceMutex);
    return g_instance;
}

void FileService::destroy()
{
    trace("destroy");
    std::shared_ptr<FileService> dropped;
    {
        std::lock_guard lock(g_instanceMutex);
        dropped.swap(g_instance);
    }
    if (dropped) {
        dropped->stopAllTransfers();
        if (const auto cds = ClientDataStream::currentInstance()) {
            cds->unregisterDelegate(dropped.get());
        }
    }
}

void FileService::registerConsumer(FileTransferConsumer* consumer)
{
    trace("registerConsumer");
    if (!consumer) {
        return;
    }
    for (const ConsumerEntry& entry : m_consumers) {
        if (entry.consumer == consumer && !entry.lifetime.expired()) {
            return;
        }
    }
    m_consumers.push_back({consumer, consumer->lifetime()});
}

void FileService::unregisterConsumer(const FileTransferConsumer* consumer)
{
    trace("unregisterConsumer");
    std::erase_if(m_consumers, [consumer](const ConsumerEntry& entry) {
        return entry.consumer == consumer || entry.lifetime.expired();
    });
}

QList<FileTransferConsumer*> FileService::consumers() const
{
    QList<FileTransferConsumer*> live;
    for (const ConsumerEntry& entry : m_consumers) {
        if (!entry.lifetime.expired()) {
            live.append(entry.consumer);
        }
    }
    return live;
}

void FileService::stopAllTransfers()
{
    m_pool->waitForDone();
}
