/*
 * Builds the capture host's parameter table, copies it into a component, and joins part of it to
 * the chain. The rows are made once, on first use, by appending names in index order and then
 * overriding single defaults by name, so a row's place in that sequence is its parameter index.
 * Registration walks the finished rows, while binding works from separate tables of plain index
 * numbers. Inserting, removing or reordering a row therefore also means updating bindingRuns and
 * the Index constants, which rangeOf relies on too.
 */
#include "KestruneCaptraLayout.h"

#include "KestruneModuleKeys.h"

#include <array>
#include <initializer_list>
#include <string_view>

namespace Sorvik
{
// These strings are constructed during static initialisation, in no fixed order relative to other
// source files, so registerMetadata must not run from another file's static initialiser.
const std::string KestruneCaptraLayout::CompressorModel = "CompressorModel";
const std::string KestruneCaptraLayout::Compressor2Model = "Compressor2Model";
const std::string KestruneCaptraLayout::SaturationModel = "SaturationModel";
const std::string KestruneCaptraLayout::CaptraCompressorDescription = "CaptraCompressorDescription";
const std::string KestruneCaptraLayout::CaptraCompressor2Description = "CaptraCompressor2Description";
const std::string KestruneCaptraLayout::AudioDirect = "AudioDirect";
const std::string KestruneCaptraLayout::AudioReference = "AudioReference";
const std::string KestruneCaptraLayout::OutputMode = "OutputMode";
const std::string KestruneCaptraLayout::MatchingEqIRSize = "MatchingEqIRSize";

namespace
{
using Index = KestruneCaptraLayout::Index;

// The size test has to come first: with a suffix longer than the text the subtraction would wrap
// around and substr would throw.
bool endsWith (std::string_view text, std::string_view suffix)
{
    return text.size() >= suffix.size() && text.substr (text.size() - suffix.size()) == suffix;
}

/** The default a name gets unless its row says otherwise: switches on, solos, slopes, knees and the like off,
    mixes fully wet, everything else centred. */
float commonDefault (std::string_view name)
{
    // The match is on the bare ending, so "Preamp TubeMix" and "Cassette Warble Status" also get 1
    // here and need their own rows among the exceptions in parameterRows.
    if (endsWith (name, "Status") || endsWith (name, "Mix"))
        return 1.0f;

    // The side chain filter appears under three spellings because the table uses all three. Each
    // needs its own entry, since "SideChainFilt" does not end with "SideChainF".
    for (const auto* suffix :
         { "Solo", "Slope", "Knee", "AutoRelease", "SideChainFilter", "SideChainFilt", "SideChainF", "AutoMakeupGain" })
        if (endsWith (name, suffix))
            return 0.0f;

    return 0.5f;
}

// One parameter slot. A slot that is skipped keeps these initial values, an empty name and 0.5.
struct Row
{
    std::string name;
    float defaultValue = 0.5f;
};

/** Builds the rows in index order; `add` takes the common default, `set` overrides one by name. */
class RowBuilder
{
public:
    void add (std::string name)
    {
        // The default is worked out before the name is moved into the row, because the moved-from
        // string could no longer be matched against the suffixes.
        const auto value = commonDefault (name);
        rows[(std::size_t) next++] = { std::move (name), value };
    }

    void add (const std::string& prefix, std::initializer_list<const char*> names)
    {
        for (const auto* name : names)
            add (prefix + name);
    }

    // Leaves a slot untouched but still uses up its index, so that the rows after it keep their
    // numbers.
    void skip()
    {
        ++next;
    }

    // Changes the first row whose name matches exactly, so the row must already have been added. A
    // name that matches nothing is ignored without any signal, which means a renamed row silently
    // falls back to its common default unless the matching set call or exception is renamed as
    // well.
    void set (std::string_view name, float value)
    {
        for (auto& row : rows)
        {
            if (row.name == name)
            {
                row.defaultValue = value;
                return;
            }
        }
    }

    // Appends 23 rows: four for the high end of the list, fifteen for the three bands and four for
    // the LP group. With "PreEq" starting at index 11 they fill 11 to 33. The band names carry no
    // space before the last word, as in "PreEq Band1Frequency".
    void addEq (const std::string& prefix, float hpFrequency)
    {
        add (prefix, { " HPStatus", " HPSolo", " HPFrequency", " HPSlope" });

        for (const auto* band : { " Band1", " Band2", " Band3" })
        {
            const auto stem = prefix + band;
            add (stem, { "Status", "Solo", "Frequency", "Gain", "Bandwidth" });
        }

        add (prefix, { " LPStatus", " LPSolo", " LPFrequency", " LPSlope" });
        // The common rule would give both frequencies 0.5. They can be overridden only now that
        // their rows exist.
        set (prefix + " HPFrequency", hpFrequency);
        set (prefix + " LPFrequency", 1.0f);
    }

    // Appends twelve rows. Nothing in the common rule matches the makeup offset, so its default of
    // 1 is set by name afterwards.
    void addCompressor (const std::string& prefix)
    {
        add (prefix, { " InputLevel", " Threshold", " Ratio", " Attack", " Release", " Knee", " AutoRelease",
                       " SideChainFilter", " OutputLevel", " AutoMakeupGain", " AutoMakeupOffset", " Mix" });
        set (prefix + " AutoMakeupOffset", 1.0f);
    }

    // Appends six rows. The caller passes the side chain name with its leading space, because the
    // two variants spell it differently and the stored names must keep each spelling.
    void addCaptraCompressor (const std::string& prefix, const char* sideChainName)
    {
        add (prefix, { " Ratio", " Attack", " Release", " Knee", sideChainName, " Mix" });
    }

    int size() const noexcept
    {
        return next;
    }

    std::array<Row, KestruneCaptraLayout::numParameterSlots> rows;

private:
    int next = 0;
};

// The function-local static is initialised on the first call, and the language makes that safe
// when several threads arrive together. Later calls return a reference to the same array.
const std::array<Row, KestruneCaptraLayout::numParameterSlots>& parameterRows()
{
    static const auto rows = []
    {
        RowBuilder b;
        b.add ("Status");
        b.add ("", { "PreEq Status", "Preamp Status", "Compressor Status", "TransientDesigner Status", "Deesser Status",
                     "PostEq Status" });
        // Slot 7, Index::unregistered. Without this gap "Delay Status" would land on 7 instead of
        // 8 and all later rows would shift by one.
        b.skip();
        b.add ("", { "Delay Status", "Reverb Status", "Limiter Status" });
        b.addEq ("PreEq", 0.0f);
        b.add ("Preamp", { " Drive", " Bass", " Mids", " Treble", " TubeMix", " TapeMix", " Level" });
        b.addCompressor ("Compressor");
        b.add ("TransientDesigner",
               { " OutputGain", " Attack", " Sustain", " SidechainOn", " SidechainFreq", " Limiter", " Bandpass" });
        b.add ("Deesser", { " OutputGain", " Threshold", " Mix", " Frequency", " Listen", " Wideband", " Bandpass" });
        b.addEq ("PostEq", 0.5f);
        b.add ("Delay", { " Mix", " Time", " Tempo", " Bpm Sync", " Feedback", " HPF", " LPF", " Modulation Factor",
                          " Modulation Rate", " Ping Pong Mode" });
        b.add ("Reverb", { " Mix", " PreDelay", " Decay", " HPF", " LPF", " Modulation Factor", " Modulation Rate" });
        b.add ("PreLimiter OutputLevel");
        b.add ("Limiter", { " Threshold", " Release", " LookAhead", " Ceiling" });
        b.add ("Matching Region", { " Start", " Current PlayHead", " End" });
        b.add ("", { "Reference Level", "Direct Input Level", "Direct Output Level" });
        b.add ("", { "Mix Level", "Stereo Balance", "Stereo Link", "MidSide Balance", "MidSide Processing" });
        // Starts at index 123 and, with the next call, fills 123 to 134, the range that one entry
        // of bindingRuns sends to the chain.
        b.addCaptraCompressor ("CompressorCaptra", " SideChainFilt");
        b.addCaptraCompressor ("CompressorTraceModel", " SideChainF");
        b.add ("Clipper", { " Status", " Ceiling", " Softness", " OutputGain" });
        b.add ("Eq3 Status");
        b.addEq ("Eq3", 0.0f);
        b.add ("Compressor2 Status");
        b.addCompressor ("Compressor2");
        b.addCaptraCompressor ("Compressor2Captra", " SideChainFilt");
        b.addCaptraCompressor ("Compressor2TraceModel", " SideChainF");
        b.add ("", { "PreEq Band1Shape", "PreEq Band2Shape", "PreEq Band3Shape", "PostEq Band1Shape",
                     "PostEq Band2Shape", "PostEq Band3Shape" });
        b.add ("", { "PreEq Band1Slope", "PreEq Band2Slope", "PreEq Band3Slope", "PostEq Band1Slope",
                     "PostEq Band2Slope", "PostEq Band3Slope" });
        b.add ("Eq3", { " Band1Shape", " Band2Shape", " Band3Shape", " Band1Slope", " Band2Slope", " Band3Slope" });
        b.add ("LoFi", { " Status", " Quality", " Anti-Aliasing", " Bits", " Resolution", " Resolution Type", " Mix" });
        b.add ("Cassette", { " Status", " Drive", " Tension", " Wow", " Flutter", " Warble Status", " Age", " Hiss" });
        b.add ("Gate",
               { " Status", " Attack", " Hold", " Release", " Threshold", " Range", " In Sidechain HP Cutoff" });

        // The rows whose defaults differ from the common rule.
        const std::pair<std::string_view, float> exceptions[] = {
            { "Preamp TubeMix", 0.5f },
            { "Preamp TapeMix", 0.5f },
            { "TransientDesigner Status", 0.0f },
            { "Deesser Status", 0.0f },
            { "Delay Status", 0.0f },
            { "Reverb Status", 0.0f },
            { "TransientDesigner SidechainOn", 0.0f },
            { "TransientDesigner SidechainFreq", 0.11468813f },
            { "TransientDesigner Limiter", 0.0f },
            { "TransientDesigner Bandpass", 1.0f },
            { "Deesser Threshold", 1.0f },
            { "Deesser Frequency", 0.3617021f },
            { "Deesser Listen", 0.0f },
            { "Deesser Wideband", 0.0f },
            { "Deesser Bandpass", 0.0f },
            { "Delay Mix", 0.5f },
            { "Delay Bpm Sync", 0.0f },
            { "Delay HPF", 0.0f },
            { "Delay LPF", 1.0f },
            { "Delay Modulation Factor", 0.0f },
            { "Reverb Mix", 0.5f },
            { "Reverb PreDelay", 0.0f },
            { "Reverb HPF", 0.0f },
            { "Reverb LPF", 1.0f },
            { "Reverb Modulation Factor", 0.0f },
            { "Limiter LookAhead", 0.0f },
            { "Matching Region Start", 0.0f },
            { "Matching Region Current PlayHead", 0.0f },
            { "Matching Region End", 1.0f },
            { "Mix Level", 1.0f },
            { "Stereo Link", 0.0f },
            { "MidSide Processing", 0.0f },
            { "Clipper Status", 0.0f },
            { "Clipper Ceiling", 1.0f },
            { "Clipper Softness", 0.0f },
            { "Clipper OutputGain", 0.25f },
            { "PreEq Band1Shape", 1.0f },
            { "PreEq Band2Shape", 1.0f },
            { "PreEq Band3Shape", 1.0f },
            { "PostEq Band1Shape", 1.0f },
            { "PostEq Band2Shape", 1.0f },
            { "PostEq Band3Shape", 1.0f },
            { "Eq3 Band1Shape", 1.0f },
            { "Eq3 Band2Shape", 1.0f },
            { "Eq3 Band3Shape", 1.0f },
            { "LoFi Quality", 1.0f },
            { "LoFi Bits", 1.0f },
            { "LoFi Resolution", 0.0f },
            { "LoFi Resolution Type", 0.0f },
            { "Cassette Drive", 0.0f },
            { "Cassette Tension", 0.0f },
            { "Cassette Wow", 0.0f },
            { "Cassette Flutter", 0.0f },
            { "Cassette Warble Status", 0.0f },
            { "Cassette Age", 1.0f },
            { "Cassette Hiss", 0.0f },
            { "Gate Status", 0.0f },
            { "Gate Attack", 0.0f },
            { "Gate Hold", 0.0562249f },
            { "Gate Release", 0.049998097f },
            { "Gate In Sidechain HP Cutoff", 0.0f },
        };

        // Runs after all rows are in place, since set can only find names that were already added.
        for (const auto& [name, value] : exceptions)
            b.set (name, value);

        return b.rows;
    }();

    return rows;
}

// A block of consecutive indices, both ends included, that maps to an equally long block starting
// at coreFirst.
struct BindingRun
{
    int first;
    int last;
    int coreFirst;
};

// A new run begins wherever the distance between the two numberings changes. For example { 90,
// 106, 107 } sends 90 to 107 and 106 to 123, while { 107, 107, 104 } sends 107 back to 104.
// Indices 0, 7, 10 and 108 to 122 lie in no run and are not forwarded. The runs add up to 210
// indices, and their targets do not overlap.
constexpr BindingRun bindingRuns[] = {
    { 1, 6, 1 },       { 8, 9, 105 },     { 11, 33, 7 },     { 34, 40, 30 },    { 41, 52, 37 },   { 53, 59, 50 },
    { 60, 66, 57 },    { 67, 89, 64 },    { 90, 106, 107 },  { 107, 107, 104 }, { 123, 134, 92 }, { 135, 138, 130 },
    { 139, 162, 134 }, { 163, 175, 158 }, { 176, 187, 177 }, { 188, 227, 189 },
};

// Holds addresses rather than copies, so the table does not depend on the key strings having been
// constructed before it; they are read when bind runs. The limiter's position is registered as
// metadata but is absent here, so it is not forwarded by name.
const std::string* const boundNames[] = {
    &KestruneModuleKeys::CaptraSaturationDescription,
    &KestruneModuleKeys::MatchingEq,
    &KestruneModuleKeys::DelayModel,
    &KestruneModuleKeys::ReverbModel,
    &KestruneModuleKeys::ModulePositionEq1,
    &KestruneModuleKeys::ModulePositionColor,
    &KestruneModuleKeys::ModulePositionTransientShaper,
    &KestruneModuleKeys::ModulePositionCompressor,
    &KestruneModuleKeys::ModulePositionDeesser,
    &KestruneModuleKeys::ModulePositionEq2,
    &KestruneModuleKeys::ModulePositionDelay,
    &KestruneModuleKeys::ModulePositionReverb,
    &KestruneModuleKeys::ModulePositionClipper,
    &KestruneModuleKeys::ModulePositionEq3,
    &KestruneModuleKeys::ModulePositionCompressor2,
    &KestruneModuleKeys::ModulePositionLofi,
    &KestruneModuleKeys::ModulePositionCassette,
    &KestruneModuleKeys::ModulePositionGate,
};
} // namespace

// Passes each slot number on as the parameter index, so the gap at 7 is kept in the component and
// the later parameters are not renumbered.
void KestruneCaptraLayout::registerParameters (ProgrammableComponent& component)
{
    const auto& rows = parameterRows();

    for (int index = 0; index < numParameterSlots; ++index)
        if (index != Index::unregistered)
            component.addParameter (index, rows[(std::size_t) index].name, rangeOf (index),
                                    rows[(std::size_t) index].defaultValue);
}

void KestruneCaptraLayout::registerMetadata (ProgrammableComponent& component)
{
    namespace Keys = KestruneModuleKeys;

    component.addMetadata (CompressorModel, "1176");
    component.addMetadata (Compressor2Model, "1176");
    component.addMetadata (SaturationModel, "Default");
    component.addMetadata (Keys::DelayModel, Keys::DefaultDelayModel);
    component.addMetadata (Keys::ReverbModel, Keys::DefaultReverbModel);
    component.addMetadata (Keys::MatchingEq, "");
    component.addMetadata (CaptraCompressorDescription, "");
    component.addMetadata (CaptraCompressor2Description, "");
    component.addMetadata (Keys::CaptraSaturationDescription, "");
    component.addMetadata (AudioDirect, "");
    component.addMetadata (AudioReference, "");
    component.addMetadata (OutputMode, "Stream");
    component.addMetadata (MatchingEqIRSize, 16384);

    // The starting order: nine modules at 1 to 9 with the limiter last, and six at 0, which the
    // chain's order treats as not in the chain. These fifteen entries follow the thirteen above,
    // giving 28 in all.
    const std::pair<const std::string*, int> positions[] = {
        { &Keys::ModulePositionEq1, 1 },
        { &Keys::ModulePositionColor, 2 },
        { &Keys::ModulePositionTransientShaper, 3 },
        { &Keys::ModulePositionCompressor, 4 },
        { &Keys::ModulePositionDeesser, 5 },
        { &Keys::ModulePositionEq2, 6 },
        { &Keys::ModulePositionDelay, 7 },
        { &Keys::ModulePositionReverb, 8 },
        { &Keys::ModulePositionLimiter, 9 },
        { &Keys::ModulePositionClipper, 0 },
        { &Keys::ModulePositionEq3, 0 },
        { &Keys::ModulePositionCompressor2, 0 },
        { &Keys::ModulePositionLofi, 0 },
        { &Keys::ModulePositionCassette, 0 },
        { &Keys::ModulePositionGate, 0 },
    };

    for (const auto& [key, position] : positions)
        component.addMetadata (*key, position);
}

// Each index is shifted by its distance from the start of its run: index 45 lies in { 41, 52, 37 }
// and goes to 37 + 4 = 41. Names need no such translation, as both sides use the same key.
void KestruneCaptraLayout::bind (ParameterBinder& binder)
{
    for (const auto& run : bindingRuns)
        for (int index = run.first; index <= run.last; ++index)
            binder.bind (index, run.coreFirst + (index - run.first));

    for (const auto* name : boundNames)
        binder.bindNames (*name, *name);
}

ProgrammableComponent::Range KestruneCaptraLayout::rangeOf (int index)
{
    ProgrammableComponent::Range range;

    // Slots 107 and 115 to 117. If rows move, these constants must move with them, or the wide
    // range would be given to another parameter. Of the four, only 107 is also forwarded by bind.
    if (index == Index::preLimiterOutputLevel || index == Index::referenceLevel || index == Index::directInputLevel
        || index == Index::directOutputLevel)
    {
        range.min = -18.0f;
        range.max = 18.0f;
    }

    return range;
}
} // namespace Sorvik
