#include "extensions/juce/PluginProperties.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>

namespace
{
using Sorvik::PluginProperties;

/** The folder is computed once per process, so every case runs in a process of its own: a death test in
    the "threadsafe" style runs this program again for just that statement. */
/** In the child: the parent shows only what the child wrote to its standard error. */
[[noreturn]] void reportFailuresAndExit()
{
    const auto& result = *::testing::UnitTest::GetInstance()->current_test_info()->result();

    for (int i = 0; i < result.total_part_count(); ++i)
        if (const auto& part = result.GetTestPartResult (i); part.failed())
            std::cerr << part.file_name() << ":" << part.line_number() << ": " << part.message() << "\n";

    std::exit (result.Failed() ? 1 : 0);
}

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

class ScratchFolder
{
public:
    ScratchFolder()
        : folder (juce::File::getSpecialLocation (juce::File::tempDirectory)
                      .getChildFile ("kestrune-plugin-properties-test-" + juce::Uuid().toString()))
    {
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

void setDataHome (const std::optional<std::string>& value)
{
    if (value)
        ::setenv ("XDG_DATA_HOME", value->c_str(), 1);
    else
        ::unsetenv ("XDG_DATA_HOME");
}

std::pair<juce::File, std::string> resourcesFolderAndOutput()
{
    testing::internal::CaptureStdout();
    const auto folder = PluginProperties::getResourcesFolder();
    return { folder, testing::internal::GetCapturedStdout() };
}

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
    const auto folder = scratch.getChildFile (kind == WorkingDirectory::plain                         ? "work"
                                              : kind == WorkingDirectory::archivesOutsideABuildFolder ? "out"
                                                                                                      : "build");
    folder.createDirectory();

    if (kind == WorkingDirectory::buildTree || kind == WorkingDirectory::archivesOutsideABuildFolder)
        folder.getChildFile ("ResourceArchives").createDirectory();

    if (kind == WorkingDirectory::buildFolderWithAnArchivesFile)
        folder.getChildFile ("ResourceArchives").create();

    folder.setAsCurrentWorkingDirectory();
}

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
          WorkingDirectory::buildFolderWithAnArchivesFile, "xdg/ORV/Kestrune/Resources", false },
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
                setDataHome (c.dataHome ? std::optional (juce::String (*c.dataHome).replace ("$S", s).toStdString())
                                        : std::nullopt);
                enter (c.workingDirectory, scratch.folder);

                const auto [folder, output] = resourcesFolderAndOutput();
                const auto expected = scratch.folder.getChildFile (c.expected);

                EXPECT_EQ (folder.getFullPathName(), expected.getFullPathName());
                EXPECT_EQ (output, c.announced ? "Using temporary resource archives directory: "
                                                     + expected.getFullPathName().toStdString() + "\n"
                                               : std::string());
            });
    }
}

TEST (PluginProperties, ResourcesFolderIsComputedOncePerProcess)
{
    expectInFreshProcess (
        []
        {
            const ScratchFolder scratch;
            setDataHome (scratch.folder.getChildFile ("first").getFullPathName().toStdString());
            enter (WorkingDirectory::plain, scratch.folder);
            const auto first = PluginProperties::getResourcesFolder();

            setDataHome (scratch.folder.getChildFile ("second").getFullPathName().toStdString());
            enter (WorkingDirectory::buildTree, scratch.folder);
            const auto [again, output] = resourcesFolderAndOutput();

            EXPECT_EQ (again, first);
            EXPECT_EQ (again, scratch.folder.getChildFile ("first/ORV/Kestrune/Resources"));
            EXPECT_EQ (output, "");
        });
}
} // namespace
