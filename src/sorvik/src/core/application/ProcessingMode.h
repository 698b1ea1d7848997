#pragma once

namespace Sorvik
{
/** What a processor does with its inputs. Kept as plain ints because every processor stores and compares them
    as such, and the effective mode is derived by arithmetic on the values. */
struct ProcessingMode
{
    enum : int
    {
        Process = 10,
        Bypass = 11,
        Silence = 12,
        MutedProcess = 13,
        Tail = 14
    };
};

/** Which channels the multichannel `run` entries route through a processor. */
struct ChannelLayout
{
    enum : int
    {
        Mono = 0,
        MonoToDualMono = 1,
        MonoToStereo = 2,
        Stereo = 3,
        StereoVariant = 4
    };
};
} // namespace Sorvik
