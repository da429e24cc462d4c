// The callback streams: what reaches the client, in which order, and the positions LLVM sees.
#include "codegen/callback_streams.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace zelto;

namespace {

// Everything a client receives, as events: plain writes and positioned writes with the
// number of bytes delivered before them.
struct Client {
  struct Event {
    bool positioned;
    std::string data;
    uint64_t offset;
    uint64_t deliveredBefore;
  };
  std::vector<Event> events;
  std::string bytes;

  static void Write(void *user, const char *data, size_t size) {
    auto *client = static_cast<Client *>(user);
    client->events.push_back({false, std::string(data, size), 0, client->bytes.size()});
    client->bytes.append(data, size);
  }
  static void PositionedWrite(void *user, const char *data, size_t size, uint64_t offset) {
    auto *client = static_cast<Client *>(user);
    client->events.push_back({true, std::string(data, size), offset, client->bytes.size()});
    client->bytes.replace(offset, size, data, size);
  }
};

} // namespace

TEST(CallbackPwriteStream, PositionedWriteFollowsEveryBufferedByte) {
  Client client;
  {
    CallbackPwriteStream out(Client::Write, Client::PositionedWrite, &client);
    out.SetBufferSize(16384);
    out << "header--" << "body";
    EXPECT_EQ(out.tell(), 12u);
    EXPECT_TRUE(client.events.empty()); // still buffered
    out.pwrite("HEAD", 4, 0);
    ASSERT_EQ(client.events.size(), 2u);
    EXPECT_FALSE(client.events[0].positioned);
    EXPECT_EQ(client.events[0].data, "header--body");
    EXPECT_TRUE(client.events[1].positioned);
    EXPECT_EQ(client.events[1].offset, 0u);
    EXPECT_EQ(client.events[1].deliveredBefore, 12u);
    // A positioned write does not move the position.
    EXPECT_EQ(out.tell(), 12u);
    out << "tail";
  }
  // The destructor delivers what is left.
  EXPECT_EQ(client.bytes, "HEADer--bodytail");
}

TEST(CallbackAssemblyStream, PositionedWriteAppends) {
  Client client;
  {
    CallbackAssemblyStream out(Client::Write, &client);
    out << "a:";
    out.pwrite("b", 1, 0);
    EXPECT_EQ(out.tell(), 3u);
  }
  EXPECT_EQ(client.bytes, "a:b");
  for (const Client::Event &event : client.events)
    EXPECT_FALSE(event.positioned);
}

TEST(CallbackOutputStream, CountsAndDeliversEverything) {
  Client client;
  std::string large(20000, 'x');
  {
    CallbackOutputStream out(Client::Write, &client);
    out << "small";
    out << large;
    EXPECT_EQ(out.tell(), 20005u);
    EXPECT_FALSE(out.is_displayed());
    EXPECT_FALSE(out.has_colors());
  }
  EXPECT_EQ(client.bytes, "small" + large);
}
