#pragma once

#include <juce_core/juce_core.h>

#include <functional>

/**
    Where the markup display's link clicks go. The texts come from the exchange service, so only web and mail
    addresses ("http://", "https://", "mailto:", any case) are handed to the desktop's browser; any other target
    (files, scripts, custom schemes, relative names) is shown as a link and does nothing.

    The browser is started as "xdg-open" with the address as its one argument, never through a shell:
    juce::URL::launchInDefaultBrowser passes the address to "/bin/sh -c" inside double quotes, where "$(...)"
    or a quote in a served address would run as a command. Message thread only.
*/
class MarkupLinkOpener
{
public:
    MarkupLinkOpener() = delete;

    /** What starts the browser for an allowed address. */
    using Launcher = std::function<void (const juce::String& address)>;

    static bool isAllowedTarget (const juce::String& target);

    /** Hands an allowed target to the launcher; returns whether it did. */
    static bool open (const juce::String& target);

    /** Puts a launcher in place for its lifetime (tests record instead of starting a browser). */
    class ScopedOverride
    {
    public:
        explicit ScopedOverride (Launcher launcher);
        ~ScopedOverride();

        ScopedOverride (const ScopedOverride&) = delete;
        ScopedOverride& operator= (const ScopedOverride&) = delete;

    private:
        Launcher previous;
    };

    /** The desktop's browser, as described above. */
    static void launchInBrowser (const juce::String& address);
};
