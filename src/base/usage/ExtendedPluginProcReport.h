#pragma once

#include <cstdint>
#include <string>
#include <vector>

/** One item a processor's current program uses: the product or pack its preset came from, or an exchange item
    (a signal-chain preset, a captured compressor or model). */
struct UsageEntity
{
    std::string mId;
    bool mIsAmpPack = false;
    bool mIsMainEntity = false;
    bool mIsExchangeEntity = false;

    bool operator== (const UsageEntity&) const = default;
};

/** The usage report of one processed block, as the usage-report handler keeps it. */
struct ExtendedPluginProcReport
{
    /** Wall-clock time of the block: seconds × 1000 + microseconds / 1000 of gettimeofday. */
    std::int64_t wallClockMs = 0;
    std::int32_t sampleRate = 0;
    std::int32_t blockLength = 0;
    std::int32_t instanceNumber = 0;
    bool editorOpen = false;
    /** The signed-in exchange account's name; empty when nobody is signed in. */
    std::string accountName;
    std::int32_t wrapperType = 0;
    std::int32_t osType = 0;
    std::int32_t hostType = 0;
    std::vector<UsageEntity> entities;
};
