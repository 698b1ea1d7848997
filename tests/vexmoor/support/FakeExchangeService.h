#pragma once

#include <atomic>
#include <condition_variable>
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
/** One part of a multipart form body, as it came. */
struct MultipartPart
{
    std::string name;
    /** Empty for a plain field. */
    std::string fileName;
    /** Empty when the part named none. */
    std::string contentType;
    std::string content;
};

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
    /** Empty for a multipart form, which is split into its parts instead. */
    std::string body;
    bool multipart = false;
    /** The parts of a multipart body, in wire order. */
    std::vector<MultipartPart> parts;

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
    /** Further header lines. */
    std::vector<std::pair<std::string, std::string>> headers = {};
    /** Held back until the service is released or destroyed: the client sees a server that never answers. */
    bool stall = false;
    /** Sent in chunks of 64 bytes, one every 20 ms (over curl's low-speed limits), until the body is out, the
        client goes or the service is released or destroyed. */
    bool drip = false;
    /** Declared twice as long as it is: the connection closes after the body, mid-reply. */
    bool cutShort = false;
};

/**
    The exchange service, played by an HTTP server inside the test process on 127.0.0.1 and an ephemeral port.
    It records every request and answers each with the next reply scripted for its method and path, else the
    next one of the general script (418 and an empty body once both run out). It never echoes what it
    receives. Requests may come from several threads at once.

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
    /** A reply for the next request of that method ("GET", "POST", ...) and exact path (no query). */
    void answerOn (const std::string& method, const std::string& path, ScriptedReply reply);
    /** Lets every stalled reply go (with a 504) and answers later stalled ones at once. */
    void releaseStalled();
    std::vector<RecordedRequest> requests() const;

private:
    struct Server;

    ScriptedReply nextReply (const std::string& method, const std::string& path);
    void waitWhileStalled();
    /** Waits as long at most; returns whether the service was released meanwhile. */
    bool waitWhileStalledFor (int milliseconds);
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
    std::map<std::pair<std::string, std::string>, std::deque<ScriptedReply>> routes;
    std::vector<RecordedRequest> recorded;
    std::condition_variable stallEnded;
    bool stallsReleased = false;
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
