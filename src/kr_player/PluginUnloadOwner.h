#pragma once

#include <atomic>

/**
    Gives back, as the host unloads the plug-in's shared object, what the plug-in's code keeps for the whole
    process beside its instances: what the resource keeper holds for the next instance (and its thread), the
    timing records, the index of the FFT tables that transforms share, and the local database library's global
    state (its ciphers' tables). Unloading takes the code and its static storage
    but not the heap: whatever these hold would be lost at every unload, and a host that loads and unloads the
    plug-in again and again would grow by it each time.

    One lives in the shared object (PluginEntry.cpp), built before every other static object there and so
    destroyed after all of them: after the owners that join the threads the plug-in started, which are built when
    first used. It gives nothing back while a processor is open (a host that ends its process with instances
    still open, whose threads may still run): the end of the process takes it all then.
*/
class PluginUnloadOwner
{
public:
    PluginUnloadOwner() = default;
    ~PluginUnloadOwner();

    PluginUnloadOwner (const PluginUnloadOwner&) = delete;
    PluginUnloadOwner& operator= (const PluginUnloadOwner&) = delete;

    /** Gives back what the process holds, unless a processor is open; true when it did. Only where no thread of
        the plug-in runs any more but a processor's: what ~PluginUnloadOwner does. */
    static bool releaseProcessResources();

    /** Counts a processor open from before its first base is built until after its last is destroyed: the
        processor derives from it first. */
    class OpenProcessor
    {
    protected:
        OpenProcessor() noexcept;
        ~OpenProcessor();

    public:
        OpenProcessor (const OpenProcessor&) = delete;
        OpenProcessor& operator= (const OpenProcessor&) = delete;

        static int count() noexcept;

    private:
        static std::atomic<int> open;
    };
};
