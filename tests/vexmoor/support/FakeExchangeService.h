#pragma once

#include <atomic>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace kestrune::test
{
/** One request as it reached the fake service. */
struct RecordedRequest
{
    std::string method;
    /** Path and query exactly as sent, escapes included. */
    std::string target;
    std::string path;
    /** Header lines in the order they came on the wire (for a connection's first request; later requests
        on the same connection have them by name). */
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    bool multipart = false;

    /** Values of the named header (case-insensitive), in wire order. */
    std::vector<std::string> headerValues (const std::string& name) const;
};

/** One scripted answer. */
struct ScriptedReply
{
    int status = 200;
    std::string body;
    std::string contentType = "application/json";
    /** Sent in chunks, so the client learns the length only by reading. */
    bool chunked = false;
    /** A "Location" header, when not empty. */
    std::string location = {};
};

/**
    The exchange service, played by an HTTP server inside the test process on 127.0.0.1 and an ephemeral port.
    It records every request and answers each with the next scripted reply (418 and an empty body once the
    script runs out). It never echoes what it receives.

    httplib keeps a request's headers sorted by name, so the port clients talk to is a small relay in front of
    it that notes each request's head exactly as it came (header order included) and passes every byte on.
*/
class FakeExchangeService
{
public:
    FakeExchangeService();
    ~FakeExchangeService();

    FakeExchangeService (const FakeExchangeService&) = delete;
    FakeExchangeService& operator= (const FakeExchangeService&) = delete;

    /** "http://127.0.0.1:<port>", no trailing slash. */
    std::string baseUrl() const;
    int port() const;

    void answer (ScriptedReply reply);
    std::vector<RecordedRequest> requests() const;

private:
    struct Server;

    ScriptedReply nextReply();
    void acceptConnections();
    void relay (int client);
    std::string takeHead (int relayPort);

    std::unique_ptr<Server> server;
    std::thread listener;
    int serverPort = 0;

    int relaySocket = -1;
    int boundPort = 0;
    std::thread acceptor;
    std::vector<std::thread> relays;
    std::atomic<bool> stopping { false };
    /** Raw request heads by the relay's own port towards the server (the server sees it as the remote port). */
    std::map<int, std::string> heads;

    mutable std::mutex lock;
    std::deque<ScriptedReply> script;
    std::vector<RecordedRequest> recorded;
};

/** A loopback port on which nothing listens: bound, never listening, so a connection is refused at once. */
class RefusingPort
{
public:
    RefusingPort();
    ~RefusingPort();

    RefusingPort (const RefusingPort&) = delete;
    RefusingPort& operator= (const RefusingPort&) = delete;

    int port() const;

private:
    int socketHandle = -1;
    int boundPort = 0;
};
} // namespace kestrune::test
