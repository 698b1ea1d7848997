/*
 * Answers the plug-in framework's questions for this product: which service endpoints to use,
 * which account service, and which extra namespaces, of which there are none. Endpoints are looked
 * up in PluginProperties at each call, whereas the account service is a single object shared by
 * all instances in the process.
 */
#include "VexmoorPluginImpl.h"

#include "PluginProcessor.h"
#include "services/BrowserAccountService.h"

VexmoorPluginImpl::VexmoorPluginImpl (KestruneProfilerAudioProcessor& processorToServe)
    : processor (processorToServe)
{
}

Sorvik::ServiceEndpoints VexmoorPluginImpl::getServiceEndpoints()
{
    return Sorvik::PluginProperties::getInstance()->getServiceEndpoints();
}

AccountService* VexmoorPluginImpl::getAccountService()
{
    return &getProductAccountService();
}

std::vector<std::string> VexmoorPluginImpl::getExtraSyncedNamespaces()
{
    return {};
}

std::vector<std::string> VexmoorPluginImpl::getExtraLocalNamespaces()
{
    return {};
}

BrowserAccountService& VexmoorPluginImpl::getProductAccountService()
{
    // Built on the first call, with the language guarding against two threads initialising it at
    // once. The lambda runs only that one time, so the properties behind the options are read
    // once.
    static BrowserAccountService service (
        []
        {
            BrowserAccountService::Options options;
            const auto properties = Sorvik::PluginProperties::getInstance();
            options.serverUrl = properties->getServiceEndpoints().accountServerUrl;
            options.connectionTimeoutMs = properties->getServiceEndpoints().connectionTimeoutMs;
            options.requestDeadlineMs = properties->getServiceEndpoints().requestDeadlineMs;
            options.dataFolder = Sorvik::PluginProperties::findFolders().data;
            return options;
        }());
    return service;
}
