/*
 * Filters link targets by scheme and passes the allowed ones to a single launcher shared by the
 * whole process, which is launchInBrowser until a ScopedOverride swaps it.
 */
#include "MarkupLinkOpener.h"

#include <memory>
#include <vector>

namespace
{
MarkupLinkOpener::Launcher& currentLauncher()
{
    static MarkupLinkOpener::Launcher launcher = &MarkupLinkOpener::launchInBrowser;
    return launcher;
}
} // namespace

bool MarkupLinkOpener::isAllowedTarget (const juce::String& target)
{
    for (const auto* scheme : { "http://", "https://", "mailto:" })
        if (target.startsWithIgnoreCase (scheme) && target.length() > juce::String (scheme).length())
            return true;
    return false;
}

bool MarkupLinkOpener::open (const juce::String& target)
{
    if (! isAllowedTarget (target))
        return false;

    // An empty launcher is skipped, yet the result is still true.
    if (auto& launcher = currentLauncher())
        launcher (target);
    return true;
}

// Overrides may nest, but must end in reverse order, since each puts back the launcher it found.
MarkupLinkOpener::ScopedOverride::ScopedOverride (Launcher launcher)
    : previous (std::exchange (currentLauncher(), std::move (launcher)))
{
}

MarkupLinkOpener::ScopedOverride::~ScopedOverride()
{
    currentLauncher() = std::move (previous);
}

void MarkupLinkOpener::launchInBrowser (const juce::String& address)
{
    // Browsers started earlier are kept until they end, so that they are reaped rather than left as zombies.
    static std::vector<std::unique_ptr<juce::ChildProcess>> started;
    std::erase_if (started, [] (const auto& process) { return ! process->isRunning(); });

    auto process = std::make_unique<juce::ChildProcess>();
    if (process->start (juce::StringArray { "xdg-open", address }, 0))
        started.push_back (std::move (process));
}
