#include <httplib.h>

#include <gtest/gtest.h>
#include <thread>

// Stand-in peers are built on this library; a loopback round trip shows it
// links and serves in the test executables. The wait for is_running matters
// for stop(), which does nothing to a server not yet running.
TEST(TestPeers, LoopbackServerAnswers)
{
    httplib::Server srv;
    srv.Get("/ping", [](const httplib::Request&, httplib::Response& res) { res.set_content("pong", "text/plain"); });
    const int port = srv.bind_to_any_port("127.0.0.1");
    std::thread t([&] { srv.listen_after_bind(); });
    while (!srv.is_running())
        std::this_thread::yield();
    httplib::Client cli("127.0.0.1", port);
    auto res = cli.Get("/ping");
    srv.stop();
    t.join();
    ASSERT_TRUE(res);
    EXPECT_EQ(res->body, "pong");
}
