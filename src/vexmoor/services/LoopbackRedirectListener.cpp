/*
 * Serves a one-shot HTTP endpoint on a single thread, with poll watching the listening socket and
 * the open connections together. The constructor binds the port, so the redirect address can be
 * read before the wait begins. waitForRedirect then loops: it drops expired connections, polls,
 * serves those that are ready and accepts new ones, until a matching request fills the result or
 * the time is up. A socket of -1 marks a connection as closed, and such entries are erased later.
 * The wait closes the listener as it ends, so an object serves for one wait.
 */
#include "LoopbackRedirectListener.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <string>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;

/** One client of the port and what it has sent so far. */
struct Connection
{
    int socket = -1;
    // Set once on accepting; bytes that trickle in do not extend it.
    Clock::time_point deadline;
    std::string head;
};

int millisecondsUntil (Clock::time_point when)
{
    // A time already past gives 0, since a negative timeout would make poll wait without end.
    // Fractions are dropped, so 2.7 ms left gives 2, and the cap of one hour keeps the value
    // within an int.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds> (when - Clock::now()).count();
    return (int) std::clamp<long long> (left, 0, 60 * 60 * 1000);
}

/**
    Writes the whole reply or gives up at the deadline. MSG_NOSIGNAL: a client that has gone makes the write fail
    with EPIPE instead of raising SIGPIPE, whose default action would end the host.
*/
void sendAll (int socket, const std::string& bytes, Clock::time_point deadline)
{
    std::size_t sent = 0;

    while (sent < bytes.size())
    {
        // May take only part of the bytes; the loop goes on from what was sent.
        const auto count = ::send (socket, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (count > 0)
        {
            sent += (std::size_t) count;
            continue;
        }

        if (count < 0 && errno == EINTR)
            continue;

        if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
        {
            // The client's buffer is full, so wait for room, but no longer than the deadline. A
            // timeout or an error falls through to the return, leaving the reply cut short.
            pollfd writable { socket, POLLOUT, 0 };
            if (::poll (&writable, 1, millisecondsUntil (deadline)) > 0 && (writable.revents & POLLOUT) != 0)
                continue;
        }

        return;
    }
}

std::string answer (int status, const juce::String& page)
{
    const juce::String reason = status == 200 ? "OK" : "Not Found";
    // The length is counted in UTF-8 bytes, not characters: a page holding only "é" needs 2.
    const auto head = "HTTP/1.1 " + juce::String (status) + " " + reason
                      + "\r\nContent-Type: text/html; charset=utf-8\r\nCache-Control: no-store\r\nConnection: "
                        "close\r\nContent-Length: "
                      + juce::String ((int) page.getNumBytesAsUTF8()) + "\r\n\r\n";

    return head.toStdString() + page.toStdString();
}

// Splits before unescaping, so an escaped "&" or "=" inside a value stays part of it.
// "code=a%20b&state" gives code "a b" and an empty state. When a name is repeated, the last value
// wins.
juce::StringPairArray parametersOf (const juce::String& query)
{
    juce::StringPairArray parameters;
    for (const auto& pair : juce::StringArray::fromTokens (query, "&", ""))
    {
        if (pair.isEmpty())
            continue;
        const auto name = juce::URL::removeEscapeChars (pair.upToFirstOccurrenceOf ("=", false, false));
        const auto value = juce::URL::removeEscapeChars (pair.fromFirstOccurrenceOf ("=", false, false));
        parameters.set (name, value);
    }
    return parameters;
}

void closeSocket (int& socket)
{
    if (socket >= 0)
        ::close (socket);
    // Makes a second call do nothing; the system may have given the old number to another of the
    // host's files by then.
    socket = -1;
}
} // namespace

LoopbackRedirectListener::LoopbackRedirectListener (juce::String pathToServe)
    : LoopbackRedirectListener (std::move (pathToServe), Limits {})
{
}

LoopbackRedirectListener::LoopbackRedirectListener (juce::String pathToServe, Limits limitsToUse)
    : path (std::move (pathToServe))
    , limits (limitsToUse)
{
    // Non-blocking, so that the accept loop ends when no client is waiting. Close-on-exec keeps
    // the port out of programs the host starts.
    listener = ::socket (AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (listener < 0)
        return;

    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
    // Port 0 lets the system pick a free one; getsockname below reads which it was.
    address.sin_port = 0;
    socklen_t length = sizeof (address);

    if (::bind (listener, reinterpret_cast<const sockaddr*> (&address), sizeof (address)) != 0
        || ::listen (listener, SOMAXCONN) != 0
        || ::getsockname (listener, reinterpret_cast<sockaddr*> (&address), &length) != 0)
    {
        close();
        return;
    }

    port = ntohs (address.sin_port);
}

LoopbackRedirectListener::~LoopbackRedirectListener()
{
    close();
}

void LoopbackRedirectListener::close()
{
    closeSocket (listener);
}

bool LoopbackRedirectListener::isListening() const
{
    return listener >= 0;
}

int LoopbackRedirectListener::getPort() const
{
    // 0 again once the listener is closed, so the redirect address has to be taken before the wait
    // ends.
    return listener >= 0 ? port : 0;
}

juce::String LoopbackRedirectListener::getRedirectUri() const
{
    return "http://127.0.0.1:" + juce::String (getPort()) + path;
}

std::optional<juce::StringPairArray>
LoopbackRedirectListener::waitForRedirect (int timeoutMs,
                                           const std::function<juce::String (const juce::StringPairArray&)>& pageFor)
{
    if (listener < 0)
        return std::nullopt;

    // Measured on the steady clock, so changes to the system time do not alter the wait. A timeout
    // of 0 or less skips the loop altogether.
    const auto waitEnds = Clock::now() + std::chrono::milliseconds (std::max (0, timeoutMs));
    const auto maxConnections = (std::size_t) std::max (1, limits.maxConnections);
    std::vector<Connection> connections; // oldest first
    std::optional<juce::StringPairArray> result;

    // Reads what the client sent; true once its head is whole and answered, or once it is done with.
    const auto serve = [&] (Connection& connection)
    {
        char buffer[4096];
        for (;;)
        {
            const auto count = ::recv (connection.socket, buffer, sizeof (buffer), MSG_DONTWAIT);
            if (count < 0 && errno == EINTR)
                continue;
            // Nothing more for now: the connection stays open with its partial head until poll
            // reports it again.
            if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                return false;
            if (count <= 0)
                return true; // gone, or reset: nothing to answer

            connection.head.append (buffer, (std::size_t) count);
            // Searched from the start each time, because the blank line can be split between two
            // reads.
            const auto end = connection.head.find ("\r\n\r\n");

            if (end == std::string::npos)
            {
                if (connection.head.size() > (std::size_t) limits.maxRequestHeadBytes)
                    return true;
                continue;
            }

            // The last read can bring the end of a head that is already too long: with a limit of
            // 16384, 16000 bytes held and 4096 more may put the end at 18000.
            if (end > (std::size_t) limits.maxRequestHeadBytes)
                return true;

            // From "GET /callback?code=x HTTP/1.1" the target is "/callback?code=x", the part
            // between the first two spaces.
            const auto head = juce::String::fromUTF8 (connection.head.data(), (int) end);
            const auto requestLine = head.upToFirstOccurrenceOf ("\r\n", false, false);
            const auto target =
                requestLine.fromFirstOccurrenceOf (" ", false, false).upToFirstOccurrenceOf (" ", false, false);
            // Writing the reply holds up the other connections, so it gets no more than what is
            // left of this one's time and of the whole wait.
            const auto replyDeadline = std::min (connection.deadline, waitEnds);

            if (requestLine.startsWith ("GET ") && target.upToFirstOccurrenceOf ("?", false, false) == path)
            {
                // Kept before the reply is sent, so a browser that disconnects early does not lose
                // the sign-in.
                result = parametersOf (target.fromFirstOccurrenceOf ("?", false, false));
                sendAll (connection.socket, answer (200, pageFor (*result)), replyDeadline);
            }
            else
            {
                sendAll (connection.socket, answer (404, "<!DOCTYPE html><title>Not found</title>"), replyDeadline);
            }

            return true;
        }
    };

    while (! result.has_value() && Clock::now() < waitEnds)
    {
        // Connections past their deadline go unanswered.
        const auto now = Clock::now();
        for (auto& connection : connections)
            if (connection.deadline <= now)
                closeSocket (connection.socket);
        connections.erase (
            std::remove_if (connections.begin(), connections.end(), [] (const Connection& c) { return c.socket < 0; }),
            connections.end());

        auto nextDeadline = waitEnds;
        // Entry 0 is the listener and entry i belongs to connections[i - 1], so nothing may be
        // added to or erased from connections until the serving loop below is done.
        std::vector<pollfd> watched { { listener, POLLIN, 0 } };
        for (const auto& connection : connections)
        {
            watched.push_back ({ connection.socket, POLLIN, 0 });
            nextDeadline = std::min (nextDeadline, connection.deadline);
        }

        if (::poll (watched.data(), (nfds_t) watched.size(), millisecondsUntil (nextDeadline)) < 0)
        {
            // A signal cut the wait short; the next turn works out the time left afresh.
            if (errno == EINTR)
                continue;
            break;
        }

        for (std::size_t i = 1; i < watched.size() && ! result.has_value(); ++i)
        {
            // Hang-ups and errors are served as well: recv then reports them and the connection is
            // closed.
            if (watched[i].revents == 0)
                continue;
            auto& connection = connections[i - 1];
            if (serve (connection))
                closeSocket (connection.socket);
        }

        if (result.has_value() || (watched[0].revents & POLLIN) == 0)
            continue;

        for (;;)
        {
            const auto accepted = ::accept4 (listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (accepted < 0)
            {
                if (errno == EINTR || errno == ECONNABORTED)
                    continue;
                break; // EAGAIN: none waiting; anything else: tried again on the next turn
            }

            // Connections just served and closed must not count toward the limit, or an open one
            // would be dropped for them.
            connections.erase (std::remove_if (connections.begin(), connections.end(),
                                               [] (const Connection& c) { return c.socket < 0; }),
                               connections.end());
            if (connections.size() >= maxConnections)
            {
                closeSocket (connections.front().socket);
                connections.erase (connections.begin());
            }

            connections.push_back (
                { accepted, Clock::now() + std::chrono::milliseconds (limits.requestDeadlineMs), {} });
        }
    }

    // Reached with clients still open when the redirect came first or the time ran out; they get
    // no answer.
    for (auto& connection : connections)
        closeSocket (connection.socket);
    close();
    return result;
}
