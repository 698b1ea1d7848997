// The bundle's VST3 factory, read the way a host reads it when it restores a
// session: by class id. A host that saved a session with Kestrune finds the
// plug-in again only if these ids never change, so they are pinned here as
// literals. JUCE derives them (with JUCE_VST3_CAN_REPLACE_VST2) from the
// plug-in code KRZQ and the lower-cased name "kestrune"; renaming the product
// or changing its codes breaks every saved session, and this test.

#include "pluginterfaces/base/ipluginbase.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdio>
#include <string>

namespace
{
using namespace Steinberg;

using GetFactoryFunction = IPluginFactory*(PLUGIN_API*) ();
using ModuleEntryFunction = bool (*) (void*);
using ModuleExitFunction = bool (*)();

std::string toHex (const TUID id)
{
    std::string hex;

    for (int i = 0; i < 16; ++i)
    {
        char byte[3];
        std::snprintf (byte, sizeof (byte), "%02X", (unsigned) (unsigned char) id[i]);
        hex += byte;
    }

    return hex;
}

struct ExpectedClass
{
    const char* category;
    const char* classId;
};

// VST3 ids are byte strings here (not COM-ordered, as on Windows).
constexpr ExpectedClass expectedClasses[] {
    { "Audio Module Class", "5653544B525A516B65737472756E6500" },
    { "Component Controller Class", "5653454B525A516B65737472756E6500" },
};

class PluginFactory : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        module = dlopen (KESTRUNE_VST3_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE (module, nullptr) << dlerror();

        // Linux hosts call ModuleEntry before anything else, and ModuleExit last.
        auto moduleEntry = reinterpret_cast<ModuleEntryFunction> (dlsym (module, "ModuleEntry"));
        ASSERT_NE (moduleEntry, nullptr) << "the module exports no ModuleEntry";
        ASSERT_TRUE (moduleEntry (module));

        auto getFactory = reinterpret_cast<GetFactoryFunction> (dlsym (module, "GetPluginFactory"));
        ASSERT_NE (getFactory, nullptr) << "the module exports no GetPluginFactory";

        factory = getFactory();
        ASSERT_NE (factory, nullptr);
    }

    static void TearDownTestSuite()
    {
        if (factory != nullptr)
            factory->release();

        if (module != nullptr)
            if (auto moduleExit = reinterpret_cast<ModuleExitFunction> (dlsym (module, "ModuleExit")))
                moduleExit();

        // The module stays mapped until the process ends: JUCE's static
        // objects inside it are not meant to outlive an unload.
        factory = nullptr;
    }

    void SetUp() override
    {
        ASSERT_NE (factory, nullptr);
    }

    static void* module;
    static IPluginFactory* factory;
};

void* PluginFactory::module = nullptr;
IPluginFactory* PluginFactory::factory = nullptr;

TEST_F (PluginFactory, NamesTheVendor)
{
    PFactoryInfo info {};
    ASSERT_EQ (factory->getFactoryInfo (&info), kResultOk);
    EXPECT_STREQ (info.vendor, "Orvanta");
}

TEST_F (PluginFactory, HoldsExactlyAProcessorAndItsController)
{
    ASSERT_EQ (factory->countClasses(), static_cast<int32> (std::size (expectedClasses)));

    for (const auto& expected : expectedClasses)
    {
        SCOPED_TRACE (expected.category);
        int found = 0;

        for (int32 i = 0; i < factory->countClasses(); ++i)
        {
            PClassInfo info {};
            ASSERT_EQ (factory->getClassInfo (i, &info), kResultOk);

            if (std::string (info.category) != expected.category)
                continue;

            ++found;
            EXPECT_EQ (toHex (info.cid), expected.classId);
            EXPECT_STREQ (info.name, "Kestrune");
            EXPECT_EQ (info.cardinality, static_cast<int32> (PClassInfo::kManyInstances));
        }

        EXPECT_EQ (found, 1);
    }
}

TEST_F (PluginFactory, ClassesCarryTheirSubCategoriesVendorAndVersion)
{
    IPluginFactory2* factory2 = nullptr;
    ASSERT_EQ (factory->queryInterface (IPluginFactory2_iid, reinterpret_cast<void**> (&factory2)), kResultOk);
    ASSERT_NE (factory2, nullptr);

    for (int32 i = 0; i < factory2->countClasses(); ++i)
    {
        PClassInfo2 info {};
        ASSERT_EQ (factory2->getClassInfo2 (i, &info), kResultOk);
        SCOPED_TRACE (info.category);

        EXPECT_STREQ (info.subCategories, "Fx|Generator");
        EXPECT_STREQ (info.vendor, "Orvanta");
        EXPECT_STREQ (info.version, "3.1.1");
    }

    factory2->release();
}
} // namespace
