/*
 * Checks where the plugin's properties object places its folders, which texts and URLs it
 * publishes, and how override files change its service addresses. The data folder is settled once
 * per process, so tests that depend on it run their bodies in a child process and report back
 * through its exit code. Scratch folders and redirected environment variables keep the user's own
 * files out of the results. The environment has to be prepared before the first call that reads
 * it, and override files before the object is constructed.
 */
#include "extensions/juce/PluginProperties.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>
#include <sstream>

namespace
{
using Sorvik::PluginProperties;
using Sorvik::ServiceEndpoints;

/** The folder is computed once per process, so every case runs in a process of its own: a death test in
    the "threadsafe" style runs this program again for just that statement. */
/** In the child: the parent shows only what the child wrote to its standard error. */
[[noreturn]] void reportFailuresAndExit()
{
    // Failures recorded in the child do not reach the parent's own test result. They are printed
    // here and turned into exit code 1, which the parent sees as a failed expectation.
    const auto& result = *::testing::UnitTest::GetInstance()->current_test_info()->result();

    for (int i = 0; i < result.total_part_count(); ++i)
        if (const auto& part = result.GetTestPartResult (i); part.failed())
            std::cerr << part.file_name() << ":" << part.line_number() << ": " << part.message() << "\n";

    std::exit (result.Failed() ? 1 : 0);
}

// Runs the body in a child process and expects exit code 0. Changes the body makes to the
// environment or the working directory end with the child. The body returns before the exit call,
// so its scratch objects are destroyed and their folders removed; std::exit would not unwind them.
// A failed ASSERT in the body only returns from it, and the report still follows.
template <typename Body>
void expectInFreshProcess (Body body)
{
    GTEST_FLAG_SET (death_test_style, "threadsafe");
    EXPECT_EXIT (
        {
            body();
            reportFailuresAndExit();
        },
        ::testing::ExitedWithCode (0), "");
}

// A new folder under the temporary directory, deleted with its contents when the object goes. The
// random part of the name keeps parallel runs and child processes apart.
class ScratchFolder
{
public:
    ScratchFolder()
        : folder (juce::File::getSpecialLocation (juce::File::tempDirectory)
                      .getChildFile ("kestrune-plugin-properties-test-" + juce::Uuid().toString()))
    {
        // Has to come before the path is resolved, because canonical throws for a path that does
        // not exist.
        folder.createDirectory();

        // As the working directory reports it, should the temporary folder lie behind a link.
        folder = juce::File (std::filesystem::canonical (folder.getFullPathName().toStdString()).string());
    }

    ~ScratchFolder()
    {
        folder.deleteRecursively();
    }

    juce::File folder;
};

// No value removes the variable, while an empty string sets it to nothing. The cases below need
// both states.
void setDataHome (const std::optional<std::string>& value)
{
    if (value)
        ::setenv ("XDG_DATA_HOME", value->c_str(), 1);
    else
        ::unsetenv ("XDG_DATA_HOME");
}

// Returns the folder together with what the call printed. Capturing starts before the call and
// ends when the text is fetched, so the folder must be obtained between the two.
std::pair<juce::File, std::string> resourcesFolderAndOutput()
{
    testing::internal::CaptureStdout();
    const auto folder = PluginProperties::getResourcesFolder();
    return { folder, testing::internal::GetCapturedStdout() };
}

// The kinds of working directory that decide whether the program counts as running from a build
// tree. They vary two things: whether the folder is called "build", and whether it holds an entry
// called "ResourceArchives".
enum class WorkingDirectory
{
    plain,
    buildTree,
    buildFolderWithoutArchives,
    archivesOutsideABuildFolder,
    buildFolderWithAnArchivesFile,
};

/** Makes the working directory of the case inside the scratch folder and moves there. */
void enter (WorkingDirectory kind, const juce::File& scratch)
{
    // The three kinds not named here share the folder name "build".
    const auto folder = scratch.getChildFile (kind == WorkingDirectory::plain                         ? "work"
                                              : kind == WorkingDirectory::archivesOutsideABuildFolder ? "out"
                                                                                                      : "build");
    folder.createDirectory();

    if (kind == WorkingDirectory::buildTree || kind == WorkingDirectory::archivesOutsideABuildFolder)
        folder.getChildFile ("ResourceArchives").createDirectory();

    // A plain file with the archives' name. The cases below expect it to count like a folder, so
    // it is the existence of the entry that matters.
    if (kind == WorkingDirectory::buildFolderWithAnArchivesFile)
        folder.getChildFile ("ResourceArchives").create();

    folder.setAsCurrentWorkingDirectory();
}

// One setup and its outcome. The announced flag says whether a notice on standard output is
// expected.
struct FolderCase
{
    const char* description;
    std::optional<std::string> dataHome; // "$S" stands for the scratch folder
    WorkingDirectory workingDirectory;
    const char* expected; // below the scratch folder
    bool announced;
};

TEST (PluginProperties, ResourcesFolderFollowsTheDataHomeOrTheBuildTree)
{
    // An absolute data home is used as it is; an unset, empty or relative one, or one starting
    // with "~", gives way to .local/share under HOME. A build tree goes before both, but only if
    // the name and the archives entry are both there. With scratch folder /s, "$S/xdg" becomes
    // /s/xdg, and the resources lie below it.
    const FolderCase cases[] = {
        { "XDG_DATA_HOME set", "$S/xdg", WorkingDirectory::plain, "xdg/ORV/Kestrune/Resources", false },
        { "XDG_DATA_HOME unset", std::nullopt, WorkingDirectory::plain, "home/.local/share/ORV/Kestrune/Resources",
          false },
        { "XDG_DATA_HOME empty", "", WorkingDirectory::plain, "home/.local/share/ORV/Kestrune/Resources", false },
        { "XDG_DATA_HOME relative", "relative/data", WorkingDirectory::plain,
          "home/.local/share/ORV/Kestrune/Resources", false },
        { "XDG_DATA_HOME under ~", "~/data", WorkingDirectory::plain, "home/.local/share/ORV/Kestrune/Resources",
          false },
        { "inside a build tree", "$S/xdg", WorkingDirectory::buildTree, "build/ResourceArchives", true },
        { "a build folder without archives", "$S/xdg", WorkingDirectory::buildFolderWithoutArchives,
          "xdg/ORV/Kestrune/Resources", false },
        { "archives outside a build folder", "$S/xdg", WorkingDirectory::archivesOutsideABuildFolder,
          "xdg/ORV/Kestrune/Resources", false },
        { "a build folder with a file named ResourceArchives", "$S/xdg",
          WorkingDirectory::buildFolderWithAnArchivesFile, "build/ResourceArchives", true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.description);

        expectInFreshProcess (
            [&c]
            {
                const ScratchFolder scratch;
                const auto s = scratch.folder.getFullPathName().toStdString();
                ::setenv ("HOME", (s + "/home").c_str(), 1);
                // An absent value stays absent, so the variable is really removed. This and the
                // change of directory must precede the first folder call, which settles the data
                // folder for the rest of the process.
                setDataHome (c.dataHome ? std::optional (juce::String (*c.dataHome).replace ("$S", s).toStdString())
                                        : std::nullopt);
                enter (c.workingDirectory, scratch.folder);

                const auto [folder, output] = resourcesFolderAndOutput();
                const auto expected = scratch.folder.getChildFile (c.expected);

                EXPECT_EQ (folder.getFullPathName(), expected.getFullPathName());
                // The whole output is compared, so the notice must appear exactly once in a build
                // tree and nothing may be printed elsewhere.
                EXPECT_EQ (output, c.announced ? "Using temporary resource archives directory: "
                                                     + expected.getFullPathName().toStdString() + "\n"
                                               : std::string());
            });
    }
}

TEST (PluginProperties, DataFolderIsFixedOncePerProcessWhileTheBuildTreeFollowsEachCall)
{
    expectInFreshProcess (
        []
        {
            const ScratchFolder scratch;
            setDataHome (scratch.folder.getChildFile ("first").getFullPathName().toStdString());
            enter (WorkingDirectory::plain, scratch.folder);
            // This first call settles the data folder under "first". The later change to "second"
            // must have no effect.
            const auto first = PluginProperties::getResourcesFolder();

            setDataHome (scratch.folder.getChildFile ("second").getFullPathName().toStdString());
            const auto [again, quiet] = resourcesFolderAndOutput();
            EXPECT_EQ (again, scratch.folder.getChildFile ("first/ORV/Kestrune/Resources"));
            EXPECT_EQ (quiet, "");

            enter (WorkingDirectory::buildTree, scratch.folder);
            // Two calls, because the build tree is looked for and announced on each of them and
            // not remembered from the first.
            for (int call = 0; call < 2; ++call)
            {
                const auto [inBuildTree, notice] = resourcesFolderAndOutput();
                EXPECT_EQ (inBuildTree, scratch.folder.getChildFile ("build/ResourceArchives"));
                EXPECT_NE (notice, "");
            }

            // The comparison with "build" is case-sensitive.
            scratch.folder.getChildFile ("Build/ResourceArchives").createDirectory();
            scratch.folder.getChildFile ("Build").setAsCurrentWorkingDirectory();
            // Outside a build tree the answer is the folder settled at the start, although the
            // variable now names "second".
            EXPECT_EQ (PluginProperties::getResourcesFolder(), first);
        });
}

/** Points HOME (and so the documents folder) and XDG_DATA_HOME into a scratch folder for one scope. */
class ScratchHome
{
public:
    // Members are initialised in the order of their declaration: the scratch folder first, since
    // both paths lie in it, then the old values of the variables, which have to be read before the
    // body overwrites them. An absent data home is kept as no value, because a string cannot be
    // built from a null pointer.
    ScratchHome()
        : home (scratch.folder.getChildFile ("home"))
        , dataHome (scratch.folder.getChildFile ("xdg"))
        , savedHome (juce::SystemStats::getEnvironmentVariable ("HOME", {}))
        , savedDataHome (std::getenv ("XDG_DATA_HOME") != nullptr
                             ? std::optional<std::string> (std::getenv ("XDG_DATA_HOME"))
                             : std::nullopt)
    {
        home.createDirectory();
        ::setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
        setDataHome (dataHome.getFullPathName().toStdString());
    }

    // The variables are put back first. The scratch folder, being a member, is deleted after this
    // body, so they do not point at a deleted folder.
    ~ScratchHome()
    {
        ::setenv ("HOME", savedHome.toRawUTF8(), 1);
        setDataHome (savedDataHome);
    }

    // Only the path. Tests that want an override have to create the file themselves, and before
    // they construct the properties.
    juce::File overrideFile() const
    {
        return home.getChildFile ("Documents/ORV/Kestrune/vexmoor_service_url.txt");
    }

    ScratchFolder scratch;
    juce::File home, dataHome;

private:
    juce::String savedHome;
    std::optional<std::string> savedDataHome;
};

TEST (PluginProperties, DescribesTheProduct)
{
    const ScratchHome scratch;
    const PluginProperties properties;

    EXPECT_EQ (properties.getIdentifier(), 0x4b525a51); // "KRZQ"
    EXPECT_EQ (properties.getName(), "ORV Kestrune");
    EXPECT_EQ (properties.getDescription(), "ORV Kestrune");
    EXPECT_EQ (properties.getCompanyName(), "Orvanta");
    EXPECT_EQ (properties.getVersion(), 3110);
    EXPECT_EQ (properties.getVersionText (false), "3.1.1");
    EXPECT_EQ (properties.getDatedVersionText(), "3.1.1 2025.12");
    EXPECT_EQ (properties.getProgramVersion(), 3300);
    EXPECT_EQ (properties.getProgramVersionText(), "3.3.0");
    EXPECT_EQ (properties.getNumInputChannels(), 2);
    EXPECT_EQ (properties.getNumOutputChannels(), 2);
    EXPECT_EQ (properties.getParameterCount(), 233);
    // The leading slash of the argument serves as the separator, so the result has a single slash
    // there and is a relative path.
    EXPECT_EQ (PluginProperties::makeProductPath ("/Settings.json"), "ORV/Kestrune/Settings.json");
}

TEST (PluginProperties, EndpointRecordHoldsTheServiceUrlsAndTheProductTexts)
{
    // Declared before the properties, whose constructor looks for override files under HOME. A
    // file in the user's real documents folder could otherwise change the expected URLs.
    const ScratchHome scratch;
    const PluginProperties properties;
    const auto& record = properties.getServiceEndpoints();
    const auto base = juce::String ("https://api.vexmoor.example");
    const auto data = scratch.dataHome.getChildFile ("ORV/Kestrune").getFullPathName();

    // Texts are fetched by position, so the order of this list matters as much as its content.
    // Adding a text to the record also means checking the index ranges in the loop below.
    const char* const expected[ServiceEndpoints::numTexts] = {
        "kestrune",
        "/v1/register",
        "/v1/login",
        "/v1/login_v2",
        "/v1/presets",
        "/v1/presets/multiple",
        "/v1/presets/multiple_with_discover",
        "/v1/presets/folders_one_shot",
        "/v1/actions/download",
        "/v1/actions/like",
        "/v1/actions/bookmark",
        "/v1/user_actions/follow",
        "/v1/user_info",
        "/v1/user_following/followers",
        "/v1/user_following/followees",
        "/v1/usage_reports",
        "/v1/search_user",
        "/v1/user_announcements",
        "/v1/user_config_sync",
        "/v1/downloadable_packs",
        "/v1/magic_link",
        "/v1/product_data_broadcast",
        "/v1/users/enable_monetization",
        "/v1/eula",
        "ORV Kestrune",
        "3.1.1 2025.12",
        "3.3.0",
        "Undefined||Mac OSX Linux||Unknown", // no wrapper and no known host inside a test program
        "/.vx",
        "/.dbvx",
        "/img_cache",
    };

    for (int i = 0; i < ServiceEndpoints::numTexts; ++i)
    {
        SCOPED_TRACE (i);
        // Texts 1 to 23 are URLs and start with the service base; from 28 on they are paths in the
        // data folder; the others stand alone. So text 15 is the base followed by
        // "/v1/usage_reports", and text 28 is the data folder followed by "/.vx".
        const auto prefix = i >= 1 && i <= 23 ? base : i >= 28 ? data : juce::String();
        EXPECT_EQ (record.getText (i), prefix + expected[i]);
    }

    EXPECT_EQ (record.connectionTimeoutMs, 10000);
    EXPECT_EQ (record.requestDeadlineMs, 30000);

    const auto copy = record;
    EXPECT_EQ (copy.getText (23), record.getText (23));
}

TEST (PluginProperties, UserFoldersLieUnderTheDocumentsFolderAndDataUnderTheDataHome)
{
    expectInFreshProcess (
        []
        {
            const ScratchHome scratch;
            const auto documents = scratch.home.getChildFile ("Documents/ORV/Kestrune");

            // Building this table calls each getter once, which the check at the end of the test
            // relies on.
            const std::pair<juce::File, const char*> cases[] = {
                { PluginProperties::getUserPresetsFolder(), "User Presets" },
                { PluginProperties::getUserTracesFolder(), "User Traces" },
                { PluginProperties::getCaptraCompressorsFolder(), "Captra Compressors" },
                { PluginProperties::getCaptraModelsFolder(), "Captra Models" },
                { PluginProperties::getContentFolder(), "Content" },
                { PluginProperties::getCaptraToneV2File(), "Tones/CaptraToneV2.wav" },
                { PluginProperties::getCaptraToneV1File(), "Tones/CaptraToneV1.wav" },
            };

            for (const auto& [folder, path] : cases)
                EXPECT_EQ (folder.getFullPathName(), documents.getChildFile (path).getFullPathName()) << path;

            EXPECT_EQ (PluginProperties::getResourcesFolder(),
                       scratch.dataHome.getChildFile ("ORV/Kestrune/Resources"));
            // The compressor getter copies a legacy folder if it finds one. There is none here, so
            // even that call must leave the disk as it was.
            EXPECT_FALSE (documents.exists()) << "the getters create no folder";
        });
}

TEST (PluginProperties, LegacyCompressorFolderIsCopiedOnceAndKept)
{
    expectInFreshProcess (
        []
        {
            const ScratchHome scratch;
            const auto product = scratch.home.getChildFile ("Documents/ORV/Kestrune");
            // The trace lies one folder down, so the copy has to take in subfolders.
            const auto legacyTrace = product.getChildFile ("Compressor Traces/Bank/Trace.vx");
            legacyTrace.getParentDirectory().createDirectory();
            legacyTrace.replaceWithText ("trace");

            const auto folder = PluginProperties::getCaptraCompressorsFolder();
            EXPECT_EQ (folder, product.getChildFile ("Captra Compressors"));
            EXPECT_EQ (folder.getChildFile ("Bank/Trace.vx").loadFileAsString(), "trace");
            EXPECT_TRUE (legacyTrace.existsAsFile());

            // Once the new folder exists the legacy one is left alone.
            legacyTrace.replaceWithText ("changed");
            // Called for its effect alone. A second copy would put "changed" over the file in the
            // new folder, and so could overwrite what a user had edited there.
            PluginProperties::getCaptraCompressorsFolder();
            EXPECT_EQ (folder.getChildFile ("Bank/Trace.vx").loadFileAsString(), "trace");
        });
}

// One override file and the base URL it leads to. A refused case must also leave a message on the
// error stream.
struct OverrideCase
{
    const char* description;
    std::optional<const char*> fileText; // none: no file; "<folder>": a folder of that name
    const char* expectedBaseUrl;
    bool refused;
};

TEST (PluginProperties, ServiceUrlOverrideCarriesTheTokenOnlyOverHttpsOrToThisMachine)
{
    // A missing file, or a folder in its place, silently gives the usual base. An https URL is
    // taken for any host, a plain http one only for the loopback host, and the trailing newline or
    // slash is dropped. Whatever else the file holds, even nothing, is refused and leads to the
    // alternative base. The host must be compared as a whole: a longer name that begins with the
    // loopback address, or that address in front of "@", is a different host.
    const OverrideCase cases[] = {
        { "no override file", std::nullopt, "https://api.vexmoor.example", false },
        { "a folder named like the file", "<folder>", "https://api.vexmoor.example", false },
        { "https URL", "https://staging.vexmoor.example", "https://staging.vexmoor.example", false },
        { "https URL with a trailing newline", "https://staging.vexmoor.example:8443\n",
          "https://staging.vexmoor.example:8443", false },
        { "https URL with a trailing slash", "https://staging.vexmoor.example/", "https://staging.vexmoor.example",
          false },
        { "http to 127.0.0.1", "http://127.0.0.1:8080", "http://127.0.0.1:8080", false },
        { "http to 127.1.2.3", "http://127.1.2.3", "http://127.1.2.3", false },
        { "http to localhost", "http://localhost:5000", "http://localhost:5000", false },
        { "http to ::1", "http://[::1]:5000", "http://[::1]:5000", false },
        { "plain http to another host", "http://api.vexmoor.example", "https://api-alt.vexmoor.example", true },
        { "http to a host named like loopback", "http://127.0.0.1.evil.example", "https://api-alt.vexmoor.example",
          true },
        { "http with loopback user info", "http://127.0.0.1@evil.example", "https://api-alt.vexmoor.example", true },
        { "another scheme", "ftp://files.vexmoor.example", "https://api-alt.vexmoor.example", true },
        { "garbage", "not a url at all", "https://api-alt.vexmoor.example", true },
        { "empty file", "", "https://api-alt.vexmoor.example", true },
        { "only whitespace", " \n", "https://api-alt.vexmoor.example", true },
    };

    const ScratchFolder scratch;
    const auto file = scratch.folder.getChildFile ("vexmoor_service_url.txt");

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.description);
        // Clears what the previous case left, which may be a folder; a file could not be written
        // over that.
        file.deleteRecursively();

        if (c.fileText && juce::String (*c.fileText) == "<folder>")
            file.createDirectory();
        else if (c.fileText)
            file.replaceWithText (*c.fileText);

        std::ostringstream errors;
        EXPECT_EQ (PluginProperties::chooseServiceBaseUrl (file, errors), c.expectedBaseUrl);
        // A message and a refusal must go together: silence after a refusal fails, and so does a
        // message for an accepted or missing file.
        EXPECT_EQ (errors.str().empty(), ! c.refused) << errors.str();
    }
}

TEST (PluginProperties, AccountServerUrlHasItsOwnOverrideOnTheSameTerms)
{
    const ScratchHome scratch;
    EXPECT_EQ (PluginProperties().getServiceEndpoints().accountServerUrl, "https://accounts.vexmoor.example");

    const auto file = scratch.overrideFile().getSiblingFile ("vexmoor_account_url.txt");
    // Also creates the missing parent folders, without which the texts below could not be written.
    file.create();

    struct Case
    {
        const char* text;
        const char* expected;
        bool refused;
    };

    // Unlike the service URL, a refused account URL falls back to the usual address, so only the
    // message tells a refusal from a missing file.
    const Case cases[] = {
        { "http://127.0.0.1:18081/\n", "http://127.0.0.1:18081", false },
        { "https://accounts.staging.example", "https://accounts.staging.example", false },
        { "http://accounts.vexmoor.example", "https://accounts.vexmoor.example", true },
        { "", "https://accounts.vexmoor.example", true },
    };

    for (const auto& c : cases)
    {
        file.replaceWithText (c.text);
        std::ostringstream errors;
        EXPECT_EQ (PluginProperties::chooseAccountServerUrl (file, errors), c.expected) << c.text;
        EXPECT_EQ (errors.str().empty(), ! c.refused) << errors.str();
    }

    // The last case left the file empty. It is filled again before a new object is constructed,
    // since the override is read at that point.
    file.replaceWithText ("http://127.0.0.1:18081");
    const PluginProperties properties;
    EXPECT_EQ (properties.getServiceEndpoints().accountServerUrl, "http://127.0.0.1:18081");
    // The account override must not move the service URLs, which have a file of their own.
    EXPECT_EQ (properties.getServiceEndpoints().getText (1), "https://api.vexmoor.example/v1/register")
        << "the exchange keeps its own base";
}

TEST (PluginProperties, OverrideFileReplacesTheBaseOfEveryServiceUrl)
{
    const ScratchHome scratch;
    scratch.overrideFile().create();
    scratch.overrideFile().replaceWithText ("http://127.0.0.1:18080\n");

    const PluginProperties properties;

    // Text 0 is not a URL, so the texts run one ahead of the path table: text 1 is the base
    // followed by servicePaths[0]. The newline at the end of the file must not end up between the
    // two.
    for (int i = 1; i <= ServiceEndpoints::numServiceUrls; ++i)
        EXPECT_EQ (properties.getServiceEndpoints().getText (i),
                   juce::String ("http://127.0.0.1:18080") + ServiceEndpoints::servicePaths[(size_t) i - 1]);
}

TEST (PluginProperties, SharesOneLiveInstance)
{
    const ScratchHome scratch;
    auto first = PluginProperties::getInstance();
    EXPECT_EQ (PluginProperties::getInstance(), first);

    // A weak pointer watches the object without keeping it alive. If getInstance kept a shared
    // pointer of its own, the object would survive the reset below and the check would fail.
    const std::weak_ptr<PluginProperties> weak = first;
    first.reset();
    EXPECT_TRUE (weak.expired()) << "the instance lives only while someone holds it";
}
} // namespace
