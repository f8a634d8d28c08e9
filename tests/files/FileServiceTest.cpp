/*
 * Checks that getInstance keeps one FileService registered as a delegate of ClientDataStream, and
 * that destroy clears it and drops that registration so the next call builds anew. Consumers are
 * listed once however often they register, and leave when destroyed.
 */
#include "files/FileService.h"
#include "hub/connection/ClientDataStream.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace {

class CountingConsumer : public FileTransferConsumer {};

TEST(FileServiceTest, SingleInstanceRegistersOnceAndStartsFreshAfterDestroy)
{
    // Both singletons are cleared first, so the test starts with neither.
    ClientDataStream::destroy();
    FileService::destroy();
    const auto first = FileService::getInstance();
    EXPECT_EQ(FileService::getInstance(), first);
    EXPECT_EQ(FileService::currentInstance(), first);
    EXPECT_TRUE(ClientDataStream::getInstance()->checkForDelegate(first.get()));

    FileService::destroy();
    EXPECT_EQ(FileService::currentInstance(), nullptr);
    EXPECT_FALSE(ClientDataStream::getInstance()->checkForDelegate(first.get()));
    const auto second = FileService::getInstance();
    EXPECT_NE(second, first);
    FileService::destroy();
    ClientDataStream::destroy();
}

TEST(FileServiceTest, ConsumersAreKeptOnceAndDroppedWhenDestroyed)
{
    FileService service;
    CountingConsumer kept;
    auto gone = std::make_unique<CountingConsumer>();
    service.registerConsumer(&kept);
    service.registerConsumer(gone.get());
    service.registerConsumer(&kept);
    EXPECT_EQ(service.consumers(), (QList<FileTransferConsumer*>{&kept, gone.get()}));
    // Destroying the consumer alone drops it, without unregistering.
    gone.reset();
    EXPECT_EQ(service.consumers(), QList<FileTransferConsumer*>{&kept});
    service.unregisterConsumer(&kept);
    EXPECT_TRUE(service.consumers().isEmpty());
}

}  // namespace
