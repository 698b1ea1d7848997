#pragma once

#include <cstdint>
#include <string>

/**
    One usage-report entry: the samples of one plug-in instance while its account, sample rate and programs
    stay the same. The same record is kept in memory and stored as one row of the local database's
    "extended_report" table, whose columns carry the members' names.
*/
struct ExtendedReportEntry
{
    /** The row id; -1 until the entry has been inserted. */
    std::int64_t mPrimaryId = -1;
    std::string mUserEmail;
    std::uint32_t mTotalUsec = 0;
    std::uint32_t mSamplerate = 0;
    std::uint32_t mTotalNumSamples = 0;
    std::uint32_t mPluginInstanceId = 0;
    std::int64_t mInitialTstamp = 0;
    std::int64_t mLastCallTstamp = 0;
    /** 1 open, 2 closed; 0 only while a new entry is being built. */
    std::int32_t mEntryState = 0;
    std::string mUsageEntitiesJson;
    std::string mUsageSignature;
    std::int32_t mSystemInformationWrapperType = 0;
    std::int32_t mSystemInformationOsType = 0;
    std::int32_t mSystemInformationHostType = 0;
};

/** A row of the older "report" table, which the database still declares and nothing reads or writes. */
struct ReportEntry
{
    std::int64_t mPrimaryId = -1;
    std::string mUserEmail;
    std::string mPackName;
    std::uint32_t mTotalUsec = 0;
    std::uint32_t mSamplerate = 0;
    std::uint32_t mTotalNumSamples = 0;
    std::uint32_t mPluginInstanceId = 0;
    std::int64_t mInitialTstamp = 0;
    std::int64_t mLastCallTstamp = 0;
    std::int32_t mEntryState = 0;
};
