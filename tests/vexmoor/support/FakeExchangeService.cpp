/*
 * Runs two loopback sockets in front of each other: clients connect to a relay, which stores the
 * raw head of each connection and forwards the bytes to an httplib server. There one shared
 * handler joins the stored head with the parsed request, records it, picks a scripted reply and
 * sends it whole, in chunks, slowly, cut short or after a stall. The relay's outgoing port number
 * is the key that links the two halves. One mutex guards heads, scripts, records and the release
 * flag, and the destructor ends the threads in a fixed order.
 */
#include "FakeExchangeService.h"

#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace kestrune::test
{
namespace
{
bool equalsIgnoringCase (const std::string& a, const std::string& b)
{
    // The four-iterator form also compares lengths, so "Host" does not match "Hosts". The casts
    // matter because tolower is undefined for negative char values.
    return std::equal (a.begin(), a.end(), b.begin(), b.end(),
                       [] (char x, char y)
                       { return std::tolower ((unsigned char) x) == std::tolower ((unsigned char) y); });
}

/** The header lines of a raw request head, in order. */
std::vector<std::pair<std::string, std::string>> parseHeaderLines (const std::string& head)
{
    std::vector<std::pair<std::string, std::string>> headers;
    // Starting at the first line break skips the request line. For "GET /a HTTP/1.1\r\nHost:
    // x\r\n" the break is at 15, the header runs from 17 to 24, and the next search from 26 finds
    // nothing and ends the loop. A last line without its own break would be dropped.
    auto lineStart = head.find ("\r\n");

    while (lineStart != std::string::npos)
    {
        lineStart += 2;
        const auto lineEnd = head.find ("\r\n", lineStart);
        if (lineEnd == std::string::npos || lineEnd == lineStart)
            break;

        const auto line = head.substr (lineStart, lineEnd - lineStart);
        const auto colon = line.find (':');
        if (colon != std::string::npos)
        {
            auto value = line.substr (colon + 1);
            // For a value that is empty or all spaces the search gives npos, and erase then clears
            // the whole string.
            value.erase (0, value.find_first_not_of (' '));
            headers.emplace_back (line.substr (0, colon), value);
        }

        lineStart = lineEnd;
    }

    return headers;
}

/** A loopback socket bound to an ephemeral port; with listening set, ready to accept. */
int loopbackSocket (int& port, bool listening)
{
    const int handle = ::socket (AF_INET, SOCK_STREAM, 0);
    // The zeroed address leaves the port at 0, which asks the system to choose a free one;
    // getsockname then reads back which it chose.
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);

    socklen_t length = sizeof (address);
    if (handle < 0 || ::bind (handle, reinterpret_cast<sockaddr*> (&address), sizeof (address)) != 0
        || ::getsockname (handle, reinterpret_cast<sockaddr*> (&address), &length) != 0
        || (listening && ::listen (handle, 64) != 0))
        throw std::runtime_error ("could not open a loopback socket");

    port = ntohs (address.sin_port);
    return handle;
}

int connectToLoopback (int port)
{
    const int handle = ::socket (AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
    address.sin_port = htons ((uint16_t) port);

    if (handle < 0 || ::connect (handle, reinterpret_cast<sockaddr*> (&address), sizeof (address)) != 0)
        throw std::runtime_error ("could not reach the fake service's server");

    return handle;
}

// For a socket from connectToLoopback this is the port the system gave the connecting end, which
// the accepting server sees as the remote port.
int localPortOf (int handle)
{
    sockaddr_in address {};
    socklen_t length = sizeof (address);
    ::getsockname (handle, reinterpret_cast<sockaddr*> (&address), &length);
    return ntohs (address.sin_port);
}

bool sendAll (int handle, const char* data, size_t size)
{
    while (size > 0)
    {
        // send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a peer that has
        // gone into a false result instead of a SIGPIPE that would end the test process.
        const auto sent = ::send (handle, data, size, MSG_NOSIGNAL);
        if (sent <= 0)
            return false;
        data += sent;
        size -= (size_t) sent;
    }
    return true;
}
} // namespace

std::vector<std::string> RecordedRequest::headerValues (const std::string& name) const
{
    std::vector<std::string> values;
    for (const auto& [key, value] : headers)
        if (equalsIgnoringCase (key, name))
            values.push_back (value);

    return values;
}

// Defined here so that the header needs no httplib. The destructor must stay in this file too,
// since unique_ptr needs the complete type to delete it.
struct FakeExchangeService::Server : httplib::Server
{
};

FakeExchangeService::FakeExchangeService()
    : server (std::make_unique<Server>())
{
    const auto handler = [this] (const httplib::Request& request, httplib::Response& response, std::string body,
                                 std::vector<MultipartPart> parts)
    {
        RecordedRequest record;
        record.method = request.method;
        record.target = request.target;
        record.path = request.path;
        // The relay sees the head of a connection's first request only; a later one on the same connection
        // (a redirect the client follows) keeps httplib's order, by name.
        if (const auto head = takeHead (request.remote_port); ! head.empty())
            record.headers = parseHeaderLines (head);
        else
            record.headers.assign (request.headers.begin(), request.headers.end());

        record.multipart = request.is_multipart_form_data();
        record.parts = std::move (parts);
        record.body = std::move (body);

        {
            // Recorded before a reply is chosen, so a client that has its answer can count on
            // requests() holding the request. The block ends the lock here because nextReply takes
            // the same mutex.
            const std::scoped_lock guard (lock);
            recorded.push_back (std::move (record));
        }

        auto reply = nextReply (request.method, request.path);
        // Replacing the whole reply also drops its location, headers and sending mode, so a
        // released stall comes out as a plain 504 with no body.
        if (reply.stall)
        {
            waitWhileStalled();
            reply = { 504, {}, "text/plain" };
        }

        response.status = reply.status;
        if (! reply.location.empty())
            response.set_header ("Location", reply.location);
        for (const auto& [name, value] : reply.headers)
            response.set_header (name, value);

        // The sending modes exclude each other: drip wins over cutShort, and cutShort over
        // chunked.
        if (reply.drip)
        {
            // httplib calls the provider after this handler has returned, so the body is kept
            // alive by a shared pointer that the provider holds.
            auto body = std::make_shared<std::string> (reply.body);
            response.set_chunked_content_provider (reply.contentType,
                                                   [this, body] (size_t offset, httplib::DataSink& sink)
                                                   {
                                                       // The first piece goes out at once and each later
                                                       // one waits 20 ms. A release during the wait gives
                                                       // up the reply, so the client gets a body without
                                                       // its final chunk.
                                                       if (offset > 0 && waitWhileStalledFor (20))
                                                           return false;

                                                       // A body of 150 bytes goes out as 64, 64 and 22; the
                                                       // last piece brings offset plus size to 150 and ends
                                                       // the reply.
                                                       const auto size = std::min<size_t> (64, body->size() - offset);
                                                       if (size > 0 && ! sink.write (body->data() + offset, size))
                                                           return false;
                                                       if (offset + size >= body->size())
                                                           sink.done();
                                                       return true;
                                                   });
        }
        else if (reply.cutShort)
        {
            // httplib closes the connection when the provider gives up before the declared length.
            auto body = std::make_shared<std::string> (reply.body);
            // With a 10-byte body the declared length is 20. The first call writes all 10 bytes,
            // and the second, at offset 10, returns false.
            response.set_content_provider (body->size() * 2, reply.contentType,
                                           [body] (size_t offset, size_t, httplib::DataSink& sink)
                                           { return offset == 0 && sink.write (body->data(), body->size()); });
        }
        else if (reply.chunked)
        {
            auto body = std::make_shared<std::string> (reply.body);
            response.set_chunked_content_provider (reply.contentType,
                                                   [body] (size_t offset, httplib::DataSink& sink)
                                                   {
                                                       // A body of 100000 bytes goes out as chunks of 65536
                                                       // and 34464.
                                                       const auto size =
                                                           std::min<size_t> (65536, body->size() - offset);
                                                       if (size > 0)
                                                           sink.write (body->data() + offset, size);
                                                       if (offset + size >= body->size())
                                                           sink.done();
                                                       return true;
                                                   });
        }
        else if (! reply.body.empty())
        {
            response.set_content (reply.body, reply.contentType);
        }
    };

    // Bodies are read as they stream in, so that a multipart form's parts keep their order on the wire.
    const auto withBody =
        [handler] (const httplib::Request& request, httplib::Response& response, const httplib::ContentReader& reader)
    {
        std::string body;
        std::vector<MultipartPart> parts;

        if (request.is_multipart_form_data())
            reader (
                [&parts] (const httplib::MultipartFormData& head)
                {
                    parts.push_back ({ head.name, head.filename, head.content_type, {} });
                    return true;
                },
                [&parts] (const char* data, size_t size)
                {
                    // Content may arrive in several pieces. Each belongs to the part announced
                    // last, and the head callback runs before a part's content, so back() has an
                    // element to append to.
                    parts.back().content.append (data, size);
                    return true;
                });
        else
            reader (
                [&body] (const char* data, size_t size)
                {
                    body.append (data, size);
                    return true;
                });

        handler (request, response, std::move (body), std::move (parts));
    };

    // Matches each path, so httplib does no routing of its own and nextReply alone decides the
    // answer.
    const std::string everything = ".*";
    server->Get (everything, [handler] (const httplib::Request& request, httplib::Response& response)
                 { handler (request, response, request.body, {}); });
    server->Post (everything, withBody);
    server->Put (everything, withBody);
    server->Delete (everything, withBody);
    server->Patch (everything, withBody);

    // Bound before any thread starts, because the relay threads connect to this port.
    serverPort = server->bind_to_any_port ("127.0.0.1");
    if (serverPort <= 0)
        throw std::runtime_error ("the fake exchange service could not bind a loopback port");

    relaySocket = loopbackSocket (boundPort, true);

    // Connections made before the accept loops start wait in the listen backlogs, so no wait is needed here.
    listener = std::thread ([this] { server->listen_after_bind(); });
    acceptor = std::thread ([this] { acceptConnections(); });
}

FakeExchangeService::~FakeExchangeService()
{
    // Stalled and dripping handlers must go first, as the relay threads joined below run until
    // both ends of their connection are done.
    releaseStalled();
    // Set before the shutdown that makes accept fail, so acceptConnections takes that failure as
    // the end and not as a passing error to retry.
    stopping = true;
    ::shutdown (relaySocket, SHUT_RDWR);
    // The acceptor thread adds to relays, so it has to be finished before the vector is walked.
    // The socket is closed only afterwards, so its number cannot be reused while accept still uses
    // it.
    acceptor.join();
    ::close (relaySocket);
    // Each join waits for that connection's client to finish as well, so a client should let go of
    // its connections before the service is destroyed.
    for (auto& connection : relays)
        connection.join();

    // stop() only ends a loop that has started; a test may end before the listener thread got there.
    while (! server->is_running())
        std::this_thread::yield();

    server->stop();
    listener.join();
}

void FakeExchangeService::acceptConnections()
{
    for (;;)
    {
        const int client = ::accept (relaySocket, nullptr, nullptr);
        if (client < 0)
        {
            if (stopping)
                return;
            continue;
        }

        // One thread per connection lets a stalled request wait without holding up the others.
        // Finished threads stay in the vector until the destructor joins them.
        relays.emplace_back ([this, client] { relay (client); });
    }
}

void FakeExchangeService::relay (int client)
{
    // Read the head as it came, note it under the port the server will see, then pass every byte both ways
    // until both sides are done.
    std::string pending;
    char buffer[65536];
    while (pending.find ("\r\n\r\n") == std::string::npos)
    {
        const auto count = ::recv (client, buffer, sizeof (buffer), 0);
        // A client that leaves before its head is complete never reaches the server, so nothing is
        // recorded for it.
        if (count <= 0)
        {
            ::close (client);
            return;
        }
        pending.append (buffer, (size_t) count);
    }

    const int upstream = connectToLoopback (serverPort);
    {
        // The port is known only once connected, and the head must be stored before the first byte
        // is forwarded; otherwise the handler could look for it too early and fall back to
        // httplib's sorted headers.
        const std::scoped_lock guard (lock);
        // Adding 2 keeps the line break of the last header, which parseHeaderLines needs to find
        // where that line ends.
        heads[localPortOf (upstream)] = pending.substr (0, pending.find ("\r\n\r\n") + 2);
    }

    // Sends everything read so far, which may already include the start of the body after the
    // head.
    bool clientOpen = sendAll (upstream, pending.data(), pending.size());
    bool upstreamOpen = true;
    if (! clientOpen)
        ::shutdown (upstream, SHUT_WR);

    while (clientOpen || upstreamOpen)
    {
        pollfd fds[2] = { { client, (short) (clientOpen ? POLLIN : 0), 0 },
                          { upstream, (short) (upstreamOpen ? POLLIN : 0), 0 } };
        if (::poll (fds, 2, -1) < 0)
            break;

        // Hang-ups and errors are read as well, so that recv reports the end of the stream and the
        // side is marked as done.
        if (clientOpen && (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0)
        {
            const auto count = ::recv (client, buffer, sizeof (buffer), 0);
            if (count <= 0 || ! sendAll (upstream, buffer, (size_t) count))
            {
                // Only the sending half towards the server is shut, so a client that has finished
                // sending can still receive its reply.
                clientOpen = false;
                ::shutdown (upstream, SHUT_WR);
            }
        }

        if (upstreamOpen && (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) != 0)
        {
            const auto count = ::recv (upstream, buffer, sizeof (buffer), 0);
            if (count <= 0 || ! sendAll (client, buffer, (size_t) count))
            {
                // Passes the server's end of stream on, which is how the client notices that a
                // cutShort reply stopped early.
                upstreamOpen = false;
                ::shutdown (client, SHUT_WR);
            }
        }
    }

    ::close (upstream);
    ::close (client);
}

std::string FakeExchangeService::takeHead (int relayPort)
{
    const std::scoped_lock guard (lock);
    const auto found = heads.find (relayPort);
    if (found == heads.end())
        return {};

    auto head = std::move (found->second);
    // Removing the entry makes a second request on the same connection find nothing, so it cannot
    // be recorded with the first one's headers.
    heads.erase (found);
    return head;
}

std::string FakeExchangeService::baseUrl() const
{
    // Names the relay's port, not serverPort: a client that went straight to the server would
    // leave no raw head behind.
    return "http://127.0.0.1:" + std::to_string (boundPort);
}

int FakeExchangeService::port() const
{
    return boundPort;
}

void FakeExchangeService::answer (ScriptedReply reply)
{
    const std::scoped_lock guard (lock);
    script.push_back (std::move (reply));
}

std::vector<RecordedRequest> FakeExchangeService::requests() const
{
    const std::scoped_lock guard (lock);
    // Returns a copy made under the lock, so a test can walk it while handler threads add more.
    return recorded;
}

void FakeExchangeService::answerOn (const std::string& method, const std::string& path, ScriptedReply reply)
{
    const std::scoped_lock guard (lock);
    routes[{ method, path }].push_back (std::move (reply));
}

void FakeExchangeService::releaseStalled()
{
    {
        const std::scoped_lock guard (lock);
        // Nothing sets this back to false, so a release lasts for the rest of the service's life.
        // A drip started later sends its first piece and then gives up.
        stallsReleased = true;
    }
    stallEnded.notify_all();
}

void FakeExchangeService::waitWhileStalled()
{
    std::unique_lock guard (lock);
    stallEnded.wait (guard, [this] { return stallsReleased; });
}

bool FakeExchangeService::waitWhileStalledFor (int milliseconds)
{
    std::unique_lock guard (lock);
    // True as soon as the release is seen, at once if it came earlier; false after the full time
    // without one.
    return stallEnded.wait_for (guard, std::chrono::milliseconds (milliseconds), [this] { return stallsReleased; });
}

ScriptedReply FakeExchangeService::nextReply (const std::string& method, const std::string& path)
{
    const std::scoped_lock guard (lock);
    // With one reply set by answerOn for GET "/a" and one by answer, the first GET "/a" takes the
    // routed reply, the second the general one and the third gets 418. An emptied route queue
    // stays in the map, hence the check for empty.
    if (auto route = routes.find ({ method, path }); route != routes.end() && ! route->second.empty())
    {
        auto reply = std::move (route->second.front());
        route->second.pop_front();
        return reply;
    }

    if (script.empty())
        return { 418, {}, "text/plain", false };

    auto reply = std::move (script.front());
    script.pop_front();
    return reply;
}

RefusingPort::RefusingPort()
{
    // Keeping the socket bound reserves the port while this object lives, so no other socket can
    // be given it and start accepting there.
    socketHandle = loopbackSocket (boundPort, false);
}

RefusingPort::~RefusingPort()
{
    ::close (socketHandle);
}

int RefusingPort::port() const
{
    return boundPort;
}
} // namespace kestrune::test
