/*
 * Runs four effect modules through a shared race check that processes blocks while a callback
 * changes parameters. Each case supplies a factory, so every module starts fresh, and a flag for
 * stereo or mono processing. The sample rate is set before the check begins.
 */
#include "models/character/KestruneCassetteProcessor.h"
#include "models/character/KestruneLofiProcessor.h"
#include "models/dynamics/KestruneTransientDesignerProcessor.h"
#include "models/preamp/TubeAndTapePreampModel.h"

#include "ModuleBlockChecks.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>

namespace
{
using Module = Sorvik::ProgrammableSpecializedAudioProcessor<double>;

// Every parameter but "Status" takes random values from another thread while the module plays.
TEST (EffectModuleParameterRaces, ChangesFromAnotherThreadWhileProcessingAreSafe)
{
    struct Case
    {
        const char* label;
        std::function<std::unique_ptr<Module>()> make;
        bool stereo = true;
    };

    const Case cases[] = {
        { "transient designer", [] { return std::make_unique<Sorvik::KestruneTransientDesignerProcessor>(); } },
        { "lo-fi", [] { return std::make_unique<Sorvik::KestruneLofiProcessor>(); } },
        { "cassette", [] { return std::make_unique<Sorvik::KestruneCassetteProcessor>(); } },
        // A mono model: the chain runs a pair of them.
        { "tube and tape", [] { return std::make_unique<Sorvik::TubeAndTapePreampModel> (96000.0f); }, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        auto module = c.make();
        module->setSampleRate (96000.0f);
        std::mt19937 generator (17);
        std::uniform_real_distribution<float> value (0.0f, 1.0f);
        const auto count = module->getNumParameters();

        ModuleBlockChecks::expectParameterChangesRaceFree<double> (
            *module,
            [&] (int i)
            {
                // Cycles through the indices while skipping 0: with five parameters it visits 1,
                // 2, 3, 4 and then 1 again. At least two parameters are needed, or the remainder
                // would divide by zero.
                module->setParameterValue (1 + i % (count - 1), value (generator));
                return i < 2000;
            },
            c.stereo);
    }
}
} // namespace
