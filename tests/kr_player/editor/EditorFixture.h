#pragma once

#include "PluginProcessor.h"
#include "PluginVersionChecker.h"
#include "editor/PluginEditor.h"
#include "extensions/juce/modules/sorvik_gui_basics/looks/CustomImageCache.h"
#include "program/ModuleDescriptions.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace kestrune::test
{
/** A socket bound to an ephemeral loopback port, listening or not; its port comes back in port. */
inline int bindLoopbackSocket (int& port, bool listening)
{
    const int handle = ::socket (AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
    socklen_t length = sizeof (address);
    if (handle < 0 || ::bind (handle, reinterpret_cast<sockaddr*> (&address), sizeof (address)) != 0
        || ::getsockname (handle, reinterpret_cast<sockaddr*> (&address), &length) != 0
        || (listening && ::listen (handle, 8) != 0))
        throw std::runtime_error ("could not open a loopback socket");
    port = ntohs (address.sin_port);
    return handle;
}

/** A mouse event on the component at the position (its own coordinates, fractions kept), for a press made at
    downAt; wasDragged: the mouse has moved since the press. */
inline juce::MouseEvent pointerEventOn (juce::Component& component, juce::Point<float> downAt,
                                        juce::Point<float> position, bool wasDragged, juce::ModifierKeys modifiers = {},
                                        int clicks = 1)
{
    return { juce::Desktop::getInstance().getMainMouseSource(),
             position,
             modifiers,
             juce::MouseInputSource::defaultPressure,
             0.0f,
             0.0f,
             0.0f,
             0.0f,
             &component,
             &component,
             juce::Time(),
             downAt,
             juce::Time(),
             clicks,
             wasDragged };
}

/** A mouse event on the component at the position (its own coordinates), for a press made at downAt. */
inline juce::MouseEvent mouseDragOn (juce::Component& component, juce::Point<int> downAt, juce::Point<int> position,
                                     juce::ModifierKeys modifiers = {}, int clicks = 1)
{
    return pointerEventOn (component, downAt.toFloat(), position.toFloat(), false, modifiers, clicks);
}

/** A mouse event on the component at the position (its own coordinates). */
inline juce::MouseEvent mouseEventOn (juce::Component& component, juce::Point<int> position = {},
                                      juce::ModifierKeys modifiers = {}, int clicks = 1)
{
    return mouseDragOn (component, position, position, modifiers, clicks);
}

/** A loopback port bound and never listened on: a connection to it is refused at once. */
class ClosedLoopbackPort
{
public:
    ClosedLoopbackPort()
        : handle (bindLoopbackSocket (boundPort, false))
    {
    }
    ~ClosedLoopbackPort()
    {
        ::close (handle);
    }
    ClosedLoopbackPort (const ClosedLoopbackPort&) = delete;
    ClosedLoopbackPort& operator= (const ClosedLoopbackPort&) = delete;

    int port() const
    {
        return boundPort;
    }

private:
    int boundPort = 0;
    int handle = -1;
};

/** Endpoints whose services all live at the base URL (a loopback fake). */
inline Sorvik::ServiceEndpoints loopbackEndpoints (const std::string& baseUrl)
{
    auto endpoints = Sorvik::PluginProperties::getInstance()->getServiceEndpoints();
    endpoints.serviceBaseUrl = baseUrl;
    return endpoints;
}

/** JUCE's GUI for the whole suite, the pictures the build drew, and a version service that refuses every
    connection: every editor checks for updates when it opens, and no test may reach the maker's service. */
class EditorEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        initialiser = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
        Sorvik::juce_ext::CustomImageCache::setArchive (
            juce::File (KESTRUNE_RESOURCE_ARCHIVES_DIR).getChildFile ("Kestrune.rsc"));
        refusingService = std::make_unique<ClosedLoopbackPort>();
        PluginVersionChecker::setEndpointsForNewInstances (
            loopbackEndpoints ("http://127.0.0.1:" + std::to_string (refusingService->port())));
    }
    void TearDown() override
    {
        initialiser.reset();
    }

    static inline std::unique_ptr<ClosedLoopbackPort> refusingService;

private:
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> initialiser;
};

/** A processor prepared for the rate and block size, on stereo buses unless told another channel count. */
inline std::unique_ptr<KestruneProfilerAudioProcessor> makePreparedProcessor (double rate = 48000.0, int block = 512,
                                                                              int channels = 2)
{
    auto processor = std::make_unique<KestruneProfilerAudioProcessor>();
    if (channels != 2)
    {
        const auto set = juce::AudioChannelSet::canonicalChannelSet (channels);
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (set);
        layout.outputBuses.add (set);
        EXPECT_TRUE (processor->setBusesLayout (layout));
    }
    processor->setRateAndBufferSizeDetails (rate, block);
    processor->prepareToPlay (rate, block);
    return processor;
}

/** The editor as the host gets it: from the processor's factory. */
inline std::unique_ptr<KestruneProfilerAudioProcessorEditor> openEditor (KestruneProfilerAudioProcessor& processor)
{
    return std::unique_ptr<KestruneProfilerAudioProcessorEditor> (
        dynamic_cast<KestruneProfilerAudioProcessorEditor*> (processor.createEditor()));
}

/** Shows the editor at the top-left of a window of its own on the desktop, as a host does: the window manager
    may stretch a top-level window to the screen, while inside it the editor keeps the size it asked for. */
inline void showInOwnWindow (juce::Component& window, juce::Component& editor)
{
    window.setBounds (0, 0, 1600, 952);
    window.setOpaque (true);
    window.addAndMakeVisible (editor);
    editor.setTopLeftPosition (0, 0);
    window.addToDesktop (0);
    window.setVisible (true);
}

/** Writes the fifteen module positions, type 0 first, without undo. */
inline void setChainPositions (KestruneProfilerAudioProcessor& processor, const std::vector<int>& positions)
{
    for (int type = 0; type < ModuleDescriptions::numModuleTypes; ++type)
        processor.setProgramAttribute (processor.moduleDescriptions->descriptions.at (type).mPositionKey,
                                       positions[(std::size_t) type]);
}

/** The fifteen module positions as one text, type 0 first: "1 0 2 ...". */
inline std::string chainPositions (const KestruneProfilerAudioProcessor& processor)
{
    std::string text;
    for (int type = 0; type < ModuleDescriptions::numModuleTypes; ++type)
        text += (type ? " " : "") + std::to_string (processor.getModulePosition (type));
    return text;
}

/** Counts the change messages it receives. */
struct ChangeCounter final : juce::ChangeListener
{
    void changeListenerCallback (juce::ChangeBroadcaster*) override
    {
        ++count;
    }
    int count = 0;
};

/** Every gesture bracket of the processor's parameters, in order: "+<index>" begins, "-<index>" ends. */
struct GestureLog final : juce::AudioProcessorParameter::Listener
{
    explicit GestureLog (KestruneProfilerAudioProcessor& p)
        : processor (p)
    {
        for (auto* parameter : p.getParameters())
            parameter->addListener (this);
    }
    ~GestureLog() override
    {
        for (auto* parameter : processor.getParameters())
            parameter->removeListener (this);
    }

    void parameterValueChanged (int, float) override
    {
    }
    void parameterGestureChanged (int index, bool starting) override
    {
        text += (text.empty() ? "" : " ") + std::string (starting ? "+" : "-") + std::to_string (index);
    }

    std::string take()
    {
        return std::exchange (text, {});
    }

    KestruneProfilerAudioProcessor& processor;
    std::string text;
};

/** Whether every gesture begun in a log of `GestureLog` has ended. */
inline bool gesturesPairUp (const std::string& log)
{
    std::map<std::string, int> open;
    std::istringstream words (log);

    for (std::string word; words >> word;)
        open[word.substr (1)] += word[0] == '+' ? 1 : -1;

    return std::all_of (open.begin(), open.end(), [] (const auto& entry) { return entry.second == 0; });
}

inline bool hasDisplay()
{
    return juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isNotEmpty();
}
} // namespace kestrune::test
