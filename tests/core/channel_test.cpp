/*
 * Exercises the two halves returned by make(), with and without a capacity. When the sender
 * closes, the receiver first gets what is queued and then nothing; when the receiver closes,
 * send() returns false.
 */
#include "core/channel.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

using core::channel::Empty;

namespace {

TEST(ChannelTest, ValuesArriveInOrderAndQueuedOnesOutliveTheSender) {
  auto [tx, rx] = core::channel::make<std::string>();
  EXPECT_EQ(rx.try_recv().error(), Empty::NotYet);
  EXPECT_TRUE(tx.send("a"));
  EXPECT_TRUE(tx.send("b"));
  tx.close();
  EXPECT_EQ(rx.recv(), "a");
  EXPECT_EQ(*rx.try_recv(), "b");
  EXPECT_EQ(rx.recv(), std::nullopt);
  EXPECT_EQ(rx.try_recv().error(), Empty::Closed);
}

TEST(ChannelTest, SendFailsOnceTheReceiverIsGoneAndQueuedValuesAreDropped) {
  auto [tx, rx] = core::channel::make<std::shared_ptr<int>>();
  auto value = std::make_shared<int>(1);
  // Watches without owning, so expiry proves that close() itself destroyed the queued value.
  std::weak_ptr<int> watch = value;
  EXPECT_TRUE(tx.send(std::move(value)));
  rx.close();
  EXPECT_TRUE(watch.expired());
  EXPECT_FALSE(tx.send(std::make_shared<int>(2)));
}

TEST(ChannelTest, ABlockedReceiverWakesWhenTheSenderLeaves) {
  auto [tx, rx] = core::channel::make<int>(1);
  // Starts with a value, so the nullopt checked below must come from recv().
  std::optional<int> got = 7;
  std::thread reader([&rx = rx, &got] { got = rx.recv(); });
  tx = core::channel::Sender<int>();  // moving an empty sender in closes the old one
  reader.join();
  EXPECT_EQ(got, std::nullopt);
}

TEST(ChannelTest, ABoundedChannelHandsOverEveryValueInOrder) {
  auto [tx, rx] = core::channel::make<int>(1);
  // The thread's closure owns the sender and is destroyed when the thread ends, which ends the
  // receiving loop below.
  std::thread writer([tx = std::move(tx)]() mutable {
    for (int i = 0; i < 1000; ++i) ASSERT_TRUE(tx.send(i));
  });
  std::vector<int> got;
  while (auto value = rx.recv()) got.push_back(*value);
  writer.join();
  ASSERT_EQ(got.size(), 1000u);
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(got[i], i);
}

TEST(ChannelTest, AWriterWaitingForRoomIsReleasedWhenTheReceiverLeaves) {
  auto [tx, rx] = core::channel::make<int>(1);
  ASSERT_TRUE(tx.send(1));
  bool second = true;
  // The queue is full, so this fails whether close() comes before or during the wait.
  std::thread writer([&tx = tx, &second] { second = tx.send(2); });
  rx.close();
  writer.join();
  EXPECT_FALSE(second);
}

}  // namespace
