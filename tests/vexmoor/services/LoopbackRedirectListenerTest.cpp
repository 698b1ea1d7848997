// The sign-in's loopback redirect port against the programs that may talk to it besides the browser: peers that
// send a request and go before the answer, peers that connect and send nothing, drip or send too much. The
// browser's redirect must still be served at once, and no socket may raise a signal in the host.

#include "services/LoopbackRedirectListener.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <vector>

namespace
{
/** Counts SIGPIPE while it lives instead of letting it end the process, as a host's default would. */
class SignalWitness
{
public:
    SignalWitness()
    {
        count() = 0;
        struct sigaction counting
        {
        };
        counting.sa_handler = [] (int) { ++count(); };
        sigemptyset (&counting.sa_mask);
        ::sigaction (SIGPIPE, &counting, &previous);
    }

    ~SignalWitness()
    {
        ::sigaction (SIGPIPE, &previous, nullptr);
    }

    int raised() const
    {
        return count().load();
    }

private:
    static std::atomic<int>& count()
    {
        static std::atomic<int> raised { 0 };
        return raised;
    }

    struct sigaction previous
    {
    };
};

/** One client of the port, on a blocking socket. */
class Peer
{
public:
    explicit Peer (int port)
    {
        socket = ::socket (AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
        address.sin_port = htons ((uint16_t) port);
        connected = ::connect (socket, reinterpret_cast<const sockaddr*> (&address), sizeof (address)) == 0;
    }

    ~Peer()
    {
        close();
    }

    Peer (const Peer&) = delete;
    Peer& operator= (const Peer&) = delete;

    bool isConnected() const
    {
        return connected;
    }

    void send (const std::string& bytes)
    {
        (void) ! ::send (socket, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    }

    /** Closes with a reset instead of a goodbye: the listener's next write meets a connection that is gone. */
    void reset()
    {
        const linger abort { 1, 0 };
        ::setsockopt (socket, SOL_SOCKET, SO_LINGER, &abort, sizeof (abort));
        close();
    }

    void close()
    {
        if (socket >= 0)
            ::close (socket);
        socket = -1;
    }

    /** Everything the listener sends until it closes, or what came within the wait. */
    std::string readReply (int waitMs)
    {
        const timeval wait { waitMs / 1000, (waitMs % 1000) * 1000 };
        ::setsockopt (socket, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof (wait));
        std::string reply;
        char buffer[1024];
        for (;;)
        {
            const auto count = ::recv (socket, buffer, sizeof (buffer), 0);
            if (count <= 0)
                return reply;
            reply.append (buffer, (size_t) count);
        }
    }

private:
    int socket = -1;
    bool connected = false;
};

const std::string redirect = "GET /callback?code=c0de-1&state=s%2Bt HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";

juce::String pageFor (const juce::StringPairArray& parameters)
{
    return "<p>" + parameters["code"] + "</p>";
}

struct RedirectPort : ::testing::Test
{
    /** The listener's wait on its own thread, as the sign-in runs it. */
    std::future<std::optional<juce::StringPairArray>> startWaiting (int timeoutMs = 20000)
    {
        return std::async (std::launch::async,
                           [this, timeoutMs] { return listener.waitForRedirect (timeoutMs, pageFor); });
    }

    /** The browser's redirect, whose page must arrive within a second. */
    std::string browse()
    {
        Peer browser (listener.getPort());
        EXPECT_TRUE (browser.isConnected());
        browser.send (redirect);
        return browser.readReply (1000);
    }

    SignalWitness signals;
    LoopbackRedirectListener listener;
};

TEST_F (RedirectPort, HostilePeersNeitherEndTheHostNorHoldTheRedirectUp)
{
    struct Case
    {
        const char* what;
        std::function<void (std::vector<std::unique_ptr<Peer>>& peers, int port)> act;
    };

    const auto open = [] (std::vector<std::unique_ptr<Peer>>& peers, int port) -> Peer&
    { return *peers.emplace_back (std::make_unique<Peer> (port)); };

    const Case cases[] = {
        { "sends a request and resets before the answer",
          [&] (auto& peers, int port)
          {
              auto& peer = open (peers, port);
              peer.send ("GET /favicon.ico HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
              peer.reset();
          } },
        { "ten of those in a row",
          [&] (auto& peers, int port)
          {
              for (int i = 0; i < 10; ++i)
              {
                  auto& peer = open (peers, port);
                  peer.send ("POST /callback HTTP/1.1\r\nContent-Length: 0\r\n\r\n");
                  peer.reset();
              }
          } },
        { "sends a request and closes before the answer",
          [&] (auto& peers, int port)
          {
              // On loopback the peer's reset to the reply's first write lands before the next write, which then
              // meets a connection that is gone: the local program of the report, every time.
              auto& peer = open (peers, port);
              peer.send ("GET /favicon.ico HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
              peer.close();
          } },
        { "connects and closes without a word", [&] (auto& peers, int port) { open (peers, port).close(); } },
        { "connects and sends nothing", [&] (auto& peers, int port) { open (peers, port); } },
        { "sends half a request head and stays",
          [&] (auto& peers, int port) { open (peers, port).send ("GET /callback?code=x HTTP/1.1\r\nHo"); } },
        { "sends a head longer than the bound", [&] (auto& peers, int port)
          { open (peers, port).send ("GET / HTTP/1.1\r\nX-Pad: " + std::string (40000, 'x')); } },
        { "sends bytes that are no HTTP and resets",
          [&] (auto& peers, int port)
          {
              auto& peer = open (peers, port);
              peer.send (std::string ("\x16\x03\x01\x02\x00\r\n\r\n", 9));
              peer.reset();
          } },
        { "fifty connections that send nothing",
          [&] (auto& peers, int port)
          {
              for (int i = 0; i < 50; ++i)
                  open (peers, port);
          } },
        { "more idle connections than the listener serves at once",
          [&] (auto& peers, int port)
          {
              for (int i = 0; i < LoopbackRedirectListener::Limits().maxConnections + 6; ++i)
                  open (peers, port);
          } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        LoopbackRedirectListener port;
        ASSERT_TRUE (port.isListening());
        auto waiting = std::async (std::launch::async, [&] { return port.waitForRedirect (20000, pageFor); });

        std::vector<std::unique_ptr<Peer>> peers;
        c.act (peers, port.getPort());

        Peer browser (port.getPort());
        ASSERT_TRUE (browser.isConnected());
        browser.send (redirect);
        const auto page = browser.readReply (1000);

        EXPECT_EQ (page.substr (0, 15), "HTTP/1.1 200 OK") << "served within a second beside the others";
        EXPECT_NE (page.find ("<p>c0de-1</p>"), std::string::npos);
        const auto parameters = waiting.get();
        EXPECT_TRUE (parameters.has_value());
        if (parameters.has_value())
        {
            EXPECT_EQ ((*parameters)["state"], "s+t");
        }
        EXPECT_EQ (signals.raised(), 0) << "no socket raised SIGPIPE";
    }
}

TEST_F (RedirectPort, ABrowserThatGoesBeforeReadingThePageStillCompletesTheSignIn)
{
    auto waiting = startWaiting();
    {
        Peer browser (listener.getPort());
        browser.send (redirect);
        browser.reset();
    }

    const auto parameters = waiting.get();
    ASSERT_TRUE (parameters.has_value());
    EXPECT_EQ ((*parameters)["code"], "c0de-1");
    EXPECT_EQ (signals.raised(), 0);
}

TEST_F (RedirectPort, OtherPathsGetANotFoundAndTheWaitGoesOn)
{
    auto waiting = startWaiting();
    {
        Peer icon (listener.getPort());
        icon.send ("GET /favicon.ico HTTP/1.1\r\n\r\n");
        EXPECT_EQ (icon.readReply (1000).substr (0, 22), "HTTP/1.1 404 Not Found");
    }

    EXPECT_EQ (browse().substr (0, 15), "HTTP/1.1 200 OK");
    EXPECT_TRUE (waiting.get().has_value());
}

TEST_F (RedirectPort, AnIdleConnectionIsClosedAtItsDeadlineAndTheWaitEndsAtItsOwn)
{
    LoopbackRedirectListener::Limits limits;
    limits.requestDeadlineMs = 100;
    LoopbackRedirectListener quick ("/callback", limits);

    auto waiting = std::async (std::launch::async, [&] { return quick.waitForRedirect (400, pageFor); });
    Peer idle (quick.getPort());
    EXPECT_EQ (idle.readReply (5000), "") << "closed unanswered, long before the test's own limit";
    EXPECT_FALSE (waiting.get().has_value()) << "nobody came: the wait ran out";
    EXPECT_EQ (quick.getPort(), 0) << "and the port is closed";
}
} // namespace
