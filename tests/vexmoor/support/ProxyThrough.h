#pragma once

#include "FakeExchangeService.h"

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kestrune::test
{
/**
    libcurl's proxy for http, set for one test: requests to the addresses of other computers reach a loopback fake
    instead (which sees the whole address as its target and the host in "Host"), so a test can show what would
    have gone there without leaving 127.0.0.1. Loopback addresses are reached directly.
*/
class ProxyThrough
{
public:
    explicit ProxyThrough (const FakeExchangeService& proxy)
    {
        for (const auto* name : { "http_proxy", "no_proxy", "NO_PROXY" })
            if (const auto* value = std::getenv (name))
                saved.emplace_back (name, std::string (value));
            else
                saved.emplace_back (name, std::nullopt);

        ::setenv ("http_proxy", proxy.baseUrl().c_str(), 1);
        ::setenv ("no_proxy", "127.0.0.1,localhost", 1);
        ::unsetenv ("NO_PROXY");
    }

    ~ProxyThrough()
    {
        for (const auto& [name, value] : saved)
            if (value.has_value())
                ::setenv (name.c_str(), value->c_str(), 1);
            else
                ::unsetenv (name.c_str());
    }

    ProxyThrough (const ProxyThrough&) = delete;
    ProxyThrough& operator= (const ProxyThrough&) = delete;

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved;
};
} // namespace kestrune::test
