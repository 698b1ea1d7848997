#pragma once

#include "extensions/juce/PluginProperties.h"

#include <string>
#include <vector>

class AccountService;

/**
    The plug-in side of the exchange: what the online services ask of the plug-in instance they serve. One
    adapter per plug-in instance; the shared services copy what they need out of it at construction, since
    the instance may go before them.
*/
class VexmoorPluginInterface
{
public:
    virtual ~VexmoorPluginInterface() = default;

    /** A copy of the plug-in's endpoint record. */
    virtual Sorvik::ServiceEndpoints getServiceEndpoints() = 0;

    /** The plug-in's account service, not owned; it outlives every service that keeps the pointer. */
    virtual AccountService* getAccountService() = 0;

    /** Setting namespaces synchronised with the server beyond the standard ones; none in this product. */
    virtual std::vector<std::string> getExtraSyncedNamespaces() = 0;

    /** Setting namespaces kept only locally beyond the standard ones; none in this product. */
    virtual std::vector<std::string> getExtraLocalNamespaces() = 0;
};
