#pragma once

#include <string>
#include <vector>

class AccountService;

namespace Sorvik
{
struct ServiceEndpoints;
}

/**
    The plug-in side of the exchange: one adapter per plug-in instance, asked by the online services for
    what they need of the plug-in. The shared services copy what they need out of it when they are made,
    since the instance may go before them. Its nested interfaces are what the exchange asks of a program
    (ProgramInterface) and of the processor (PluginProcessorInterface); each is defined in its own header.
*/
class VexmoorPluginInterface
{
public:
    class ProgramInterface;
    class PluginProcessorInterface;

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
