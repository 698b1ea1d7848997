/*
 * Turns a constant table of parameter slots into the program "Default". The table is the single
 * source: getSlots hands it out as it stands, while get walks it on its first call, asks makeSpec
 * for the range, unit and labels of each named slot, and adds the parameter under that slot's own
 * index. It then adds the program attributes and keeps the result for later calls. No call order
 * is needed, since get reads the table directly.
 */
#include "KestrunePrototypeProgram.h"

#include "core/parameters/ParameterCurve.h"
#include "models/chain/KestruneModuleKeys.h"

namespace
{
using Kind = KestrunePrototypeProgram::Kind;

// Index, name, the capture host's parameter, default (normalised), kind. Slots 2 and 3 carry the capture
// host's names for the preamp's and the compressor's on/off parameters. The defaults are the capture
// add-on's prototype program where it names the slot (so a fresh insert leaves the level alone: no high-pass
// on the second EQ, the limiter's threshold and ceiling at the top), except the EQ bands' frequencies,
// which stay at 200 Hz, 1 kHz and 6 kHz in every EQ; the capture host's own defaults fill the rest.
const std::array<KestrunePrototypeProgram::Slot, KestrunePrototypeProgram::numSlots> slots = { {
    { 0, "Input Level", -1, 0.5f, Kind::plain },
    { 1, "PreEq Status", 1, 1.0f, Kind::plain },
    { 2, "Preamp Status", 2, 1.0f, Kind::plain },
    { 3, "Compressor Status", 3, 1.0f, Kind::plain },
    { 4, "TransientDesigner Status", 4, 0.0f, Kind::plain },
    { 5, "Deesser Status", 5, 0.0f, Kind::plain },
    { 6, nullptr, -1, 0.5f, Kind::reserved },
    { 7, "MasterEq Status", 6, 1.0f, Kind::plain },
    { 8, nullptr, -1, 0.5f, Kind::reserved },
    { 9, nullptr, -1, 0.5f, Kind::reserved },
    { 10, "Delay Status", 8, 0.0f, Kind::plain },
    { 11, "Reverb Status", 9, 0.0f, Kind::plain },
    { 12, "Limiter Status", 10, 1.0f, Kind::plain },
    { 13, "PreEq HPStatus", 11, 1.0f, Kind::plain },
    { 14, "PreEq HPSolo", 12, 0.0f, Kind::plain },
    { 15, "PreEq HPFrequency", 13, 0.0f, Kind::frequency },
    { 16, "PreEq HPSlope", 14, 0.0f, Kind::plain },
    { 17, "PreEq Band1Status", 15, 1.0f, Kind::plain },
    { 18, "PreEq Band1Solo", 16, 0.0f, Kind::plain },
    { 19, "PreEq Band1Frequency", 17, 0.069172f, Kind::frequency },
    { 20, "PreEq Band1Gain", 18, 0.5f, Kind::gain },
    { 21, "PreEq Band1Bandwidth", 19, 0.5f, Kind::plain },
    { 22, "PreEq Band2Status", 20, 1.0f, Kind::plain },
    { 23, "PreEq Band2Solo", 21, 0.0f, Kind::plain },
    { 24, "PreEq Band2Frequency", 22, 0.295775f, Kind::frequency },
    { 25, "PreEq Band2Gain", 23, 0.5f, Kind::gain },
    { 26, "PreEq Band2Bandwidth", 24, 0.5f, Kind::plain },
    { 27, "PreEq Band3Status", 25, 1.0f, Kind::plain },
    { 28, "PreEq Band3Solo", 26, 0.0f, Kind::plain },
    { 29, "PreEq Band3Frequency", 27, 0.770839f, Kind::frequency },
    { 30, "PreEq Band3Gain", 28, 0.5f, Kind::gain },
    { 31, "PreEq Band3Bandwidth", 29, 0.5f, Kind::plain },
    { 32, "PreEq LPStatus", 30, 1.0f, Kind::plain },
    { 33, "PreEq LPSolo", 31, 0.0f, Kind::plain },
    { 34, "PreEq LPFrequency", 32, 1.0f, Kind::frequency },
    { 35, "PreEq LPSlope", 33, 0.0f, Kind::plain },
    { 36, "Preamp Drive", 34, 0.5f, Kind::plain },
    { 37, "Preamp Bass", 35, 0.5f, Kind::plain },
    { 38, "Preamp Treble", 37, 0.5f, Kind::plain },
    { 39, "Preamp Tube Mix", 38, 0.5f, Kind::plain },
    { 40, "Preamp Tape Mix", 39, 0.5f, Kind::plain },
    { 41, "Preamp Level", 40, 0.5f, Kind::plain },
    { 42, "Compressor InputLevel", 41, 0.5f, Kind::plain },
    { 43, "Compressor Threshold", 42, 1.0f, Kind::plain },
    { 44, "Compressor Ratio", 43, 0.5f, Kind::plain },
    { 45, "Compressor Attack", 44, 0.5f, Kind::plain },
    { 46, "Compressor Release", 45, 0.5f, Kind::plain },
    { 47, "Compressor Knee", 46, 0.0f, Kind::plain },
    { 48, "Compressor AutoRelease", 47, 0.0f, Kind::plain },
    { 49, "Compressor SideChainFilter", 48, 0.0f, Kind::plain },
    { 50, "Compressor OutputLevel", 49, 0.5f, Kind::plain },
    { 51, "Compressor AutoMakeupGain", 50, 0.0f, Kind::plain },
    { 52, "Compressor AutoMakeupOffset", 51, 1.0f, Kind::plain },
    { 53, "Compressor Mix", 52, 1.0f, Kind::plain },
    { 54, "TransientDesigner OutputGain", 53, 0.5f, Kind::plain },
    { 55, "TransientDesigner Attack", 54, 0.5f, Kind::plain },
    { 56, "TransientDesigner Sustain", 55, 0.5f, Kind::plain },
    { 57, "TransientDesigner SidechainOn", 56, 0.0f, Kind::plain },
    { 58, "TransientDesigner SidechainFreq", 57, 0.11468813f, Kind::plain },
    { 59, "TransientDesigner Limiter", 58, 0.0f, Kind::plain },
    { 60, "TransientDesigner Bandpass", 59, 1.0f, Kind::plain },
    { 61, "Deesser OutputGain", 60, 0.5f, Kind::plain },
    { 62, "Deesser Threshold", 61, 1.0f, Kind::plain },
    { 63, "Deesser Mix", 62, 1.0f, Kind::plain },
    { 64, "Deesser Frequency", 63, 0.3617021f, Kind::plain },
    { 65, "Deesser Listen", 64, 0.0f, Kind::plain },
    { 66, "Deesser Wideband", 65, 0.0f, Kind::plain },
    { 67, "Deesser Bandpass", 66, 0.0f, Kind::plain },
    { 68, "MasterEq HPStatus", 67, 1.0f, Kind::plain },
    { 69, "MasterEq HPSolo", 68, 0.0f, Kind::plain },
    { 70, "MasterEq HPFrequency", 69, 0.0f, Kind::frequency },
    { 71, "MasterEq HPSlope", 70, 0.0f, Kind::plain },
    { 72, "MasterEq Band1Status", 71, 1.0f, Kind::plain },
    { 73, "MasterEq Band1Solo", 72, 0.0f, Kind::plain },
    { 74, "MasterEq Band1Frequency", 73, 0.069172f, Kind::frequency },
    { 75, "MasterEq Band1Gain", 74, 0.5f, Kind::gain },
    { 76, "MasterEq Band1Bandwidth", 75, 0.5f, Kind::plain },
    { 77, "MasterEq Band2Status", 76, 1.0f, Kind::plain },
    { 78, "MasterEq Band2Solo", 77, 0.0f, Kind::plain },
    { 79, "MasterEq Band2Frequency", 78, 0.295775f, Kind::frequency },
    { 80, "MasterEq Band2Gain", 79, 0.5f, Kind::gain },
    { 81, "MasterEq Band2Bandwidth", 80, 0.5f, Kind::plain },
    { 82, "MasterEq Band3Status", 81, 1.0f, Kind::plain },
    { 83, "MasterEq Band3Solo", 82, 0.0f, Kind::plain },
    { 84, "MasterEq Band3Frequency", 83, 0.770839f, Kind::frequency },
    { 85, "MasterEq Band3Gain", 84, 0.5f, Kind::gain },
    { 86, "MasterEq Band3Bandwidth", 85, 0.5f, Kind::plain },
    { 87, "MasterEq LPStatus", 86, 1.0f, Kind::plain },
    { 88, "MasterEq LPSolo", 87, 0.0f, Kind::plain },
    { 89, "MasterEq LPFrequency", 88, 1.0f, Kind::frequency },
    { 90, "MasterEq LPSlope", 89, 0.0f, Kind::plain },
    { 91, "Delay Mix", 90, 0.5f, Kind::plain },
    { 92, "Delay Time", 91, 0.5f, Kind::plain },
    { 93, "Delay Tempo", 92, 0.5f, Kind::plain },
    { 94, "Delay Bpm Sync", 93, 0.0f, Kind::plain },
    { 95, "Delay Feedback", 94, 0.5f, Kind::plain },
    { 96, "Delay HPF", 95, 0.0f, Kind::plain },
    { 97, "Delay LPF", 96, 1.0f, Kind::plain },
    { 98, "Delay Modulation Factor", 97, 0.0f, Kind::plain },
    { 99, "Delay Modulation Rate", 98, 0.5f, Kind::plain },
    { 100, "Delay PingPong Mode", 99, 0.0f, Kind::plain },
    { 101, "Reverb Mix", 100, 0.5f, Kind::plain },
    { 102, "Reverb PreDelay", 101, 0.0f, Kind::plain },
    { 103, "Reverb Decay", 102, 0.5f, Kind::plain },
    { 104, "Reverb HPF", 103, 0.0f, Kind::plain },
    { 105, "Reverb LPF", 104, 1.0f, Kind::plain },
    { 106, "Reverb Modulation Factor", 105, 0.0f, Kind::plain },
    { 107, "Reverb Modulation Rate", 106, 0.5f, Kind::plain },
    { 108, "Limiter Threshold", 108, 1.0f, Kind::plain },
    { 109, "Limiter Release", 109, 0.5f, Kind::plain },
    { 110, nullptr, -1, 0.5f, Kind::reserved },
    { 111, "Limiter Ceiling", 111, 1.0f, Kind::plain },
    { 112, nullptr, -1, 0.5f, Kind::reserved },
    { 113, nullptr, -1, 0.5f, Kind::reserved },
    { 114, nullptr, -1, 0.5f, Kind::reserved },
    { 115, nullptr, -1, 0.5f, Kind::reserved },
    { 116, "Mix Level", 118, 1.0f, Kind::plain },
    { 117, "Stereo Balance", 119, 0.5f, Kind::plain },
    { 118, "StereoLink", 120, 0.0f, Kind::plain },
    { 119, "MidSide Balance", 121, 0.5f, Kind::plain },
    { 120, "MidSide Processing", 122, 0.0f, Kind::plain },
    { 121, nullptr, -1, 0.5f, Kind::reserved },
    { 122, nullptr, -1, 0.5f, Kind::reserved },
    { 123, nullptr, -1, 0.5f, Kind::reserved },
    { 124, "Output Level", -1, 0.5f, Kind::plain },
    { 125, "Phase Invert", -1, 0.0f, Kind::offOn },
    { 126, "CompressorCaptra Ratio", 123, 0.5f, Kind::plain },
    { 127, "CompressorCaptra Attack", 124, 0.5f, Kind::plain },
    { 128, "CompressorCaptra Release", 125, 0.5f, Kind::plain },
    { 129, "CompressorCaptra Knee", 126, 0.0f, Kind::plain },
    { 130, "CompressorCaptra SideChainFilt", 127, 0.0f, Kind::plain },
    { 131, "CompressorCaptra Mix", 128, 1.0f, Kind::plain },
    { 132, "CompressorTraceModel Ratio", 129, 0.5f, Kind::plain },
    { 133, "CompressorTraceModel Attack", 130, 0.5f, Kind::plain },
    { 134, "CompressorTraceModel Release", 131, 0.5f, Kind::plain },
    { 135, "CompressorTraceModel Knee", 132, 0.0f, Kind::plain },
    { 136, "CompressorTraceModel SideChainF", 133, 0.0f, Kind::plain },
    { 137, "CompressorTraceModel Mix", 134, 1.0f, Kind::plain },
    { 138, "Preamp DriveLevelLink", -1, 0.0f, Kind::plain },
    { 139, nullptr, -1, 0.5f, Kind::reserved },
    { 140, "Clipper Status", 135, 0.0f, Kind::plain },
    { 141, "Clipper Ceiling", 136, 1.0f, Kind::plain },
    { 142, "Clipper Softness", 137, 0.0f, Kind::plain },
    { 143, "Clipper OutputGain", 138, 0.25f, Kind::plain },
    { 144, "Eq3 Status", 139, 0.0f, Kind::plain },
    { 145, "Eq3 HPStatus", 140, 0.0f, Kind::plain },
    { 146, "Eq3 HPSolo", 141, 0.0f, Kind::plain },
    { 147, "Eq3 HPFrequency", 142, 0.0f, Kind::frequency },
    { 148, "Eq3 HPSlope", 143, 0.0f, Kind::plain },
    { 149, "Eq3 Band1Status", 144, 1.0f, Kind::plain },
    { 150, "Eq3 Band1Solo", 145, 0.0f, Kind::plain },
    { 151, "Eq3 Band1Frequency", 146, 0.069172f, Kind::frequency },
    { 152, "Eq3 Band1Gain", 147, 0.5f, Kind::gain },
    { 153, "Eq3 Band1Bandwidth", 148, 0.5f, Kind::plain },
    { 154, "Eq3 Band2Status", 149, 1.0f, Kind::plain },
    { 155, "Eq3 Band2Solo", 150, 0.0f, Kind::plain },
    { 156, "Eq3 Band2Frequency", 151, 0.295775f, Kind::frequency },
    { 157, "Eq3 Band2Gain", 152, 0.5f, Kind::gain },
    { 158, "Eq3 Band2Bandwidth", 153, 0.5f, Kind::plain },
    { 159, "Eq3 Band3Status", 154, 1.0f, Kind::plain },
    { 160, "Eq3 Band3Solo", 155, 0.0f, Kind::plain },
    { 161, "Eq3 Band3Frequency", 156, 0.770839f, Kind::frequency },
    { 162, "Eq3 Band3Gain", 157, 0.5f, Kind::gain },
    { 163, "Eq3 Band3Bandwidth", 158, 0.5f, Kind::plain },
    { 164, "Eq3 LPStatus", 159, 0.0f, Kind::plain },
    { 165, "Eq3 LPSolo", 160, 0.0f, Kind::plain },
    { 166, "Eq3 LPFrequency", 161, 1.0f, Kind::frequency },
    { 167, "Eq3 LPSlope", 162, 0.0f, Kind::plain },
    { 168, "Compressor2 Status", 163, 0.0f, Kind::plain },
    { 169, "Compressor2 InputLevel", 164, 0.5f, Kind::plain },
    { 170, "Compressor2 Threshold", 165, 1.0f, Kind::plain },
    { 171, "Compressor2 Ratio", 166, 0.5f, Kind::plain },
    { 172, "Compressor2 Attack", 167, 0.5f, Kind::plain },
    { 173, "Compressor2 Release", 168, 0.5f, Kind::plain },
    { 174, "Compressor2 Knee", 169, 0.0f, Kind::plain },
    { 175, "Compressor2 AutoRelease", 170, 0.0f, Kind::plain },
    { 176, "Compressor2 SideChainFilter", 171, 0.0f, Kind::plain },
    { 177, "Compressor2 OutputLevel", 172, 0.5f, Kind::plain },
    { 178, "Compressor2 AutoMakeupGain", 173, 0.0f, Kind::plain },
    { 179, "Compressor2 AutoMakeupOffset", 174, 1.0f, Kind::plain },
    { 180, "Compressor2 Mix", 175, 1.0f, Kind::plain },
    { 181, "Compressor2Captra Ratio", 176, 0.5f, Kind::plain },
    { 182, "Compressor2Captra Attack", 177, 0.5f, Kind::plain },
    { 183, "Compressor2Captra Release", 178, 0.5f, Kind::plain },
    { 184, "Compressor2Captra Knee", 179, 0.0f, Kind::plain },
    { 185, "Compressor2Captra SideChainFilt", 180, 0.0f, Kind::plain },
    { 186, "Compressor2Captra Mix", 181, 1.0f, Kind::plain },
    { 187, "Compressor2TraceModel Ratio", 182, 0.5f, Kind::plain },
    { 188, "Compressor2TraceModel Attack", 183, 0.5f, Kind::plain },
    { 189, "Compressor2TraceModel Release", 184, 0.5f, Kind::plain },
    { 190, "Compressor2TraceModel Knee", 185, 0.0f, Kind::plain },
    { 191, "Compressor2TraceModel SideChainF", 186, 0.0f, Kind::plain },
    { 192, "Compressor2TraceModel Mix", 187, 1.0f, Kind::plain },
    { 193, "PreEq Band1Shape", 188, 1.0f, Kind::plain },
    { 194, "PreEq Band2Shape", 189, 1.0f, Kind::plain },
    { 195, "PreEq Band3Shape", 190, 1.0f, Kind::plain },
    { 196, "MasterEq Band1Shape", 191, 1.0f, Kind::plain },
    { 197, "MasterEq Band2Shape", 192, 1.0f, Kind::plain },
    { 198, "MasterEq Band3Shape", 193, 1.0f, Kind::plain },
    { 199, "PreEq Band1Slope", 194, 0.0f, Kind::plain },
    { 200, "PreEq Band2Slope", 195, 0.0f, Kind::plain },
    { 201, "PreEq Band3Slope", 196, 0.0f, Kind::plain },
    { 202, "MasterEq Band1Slope", 197, 0.0f, Kind::plain },
    { 203, "MasterEq Band2Slope", 198, 0.0f, Kind::plain },
    { 204, "MasterEq Band3Slope", 199, 0.0f, Kind::plain },
    { 205, "Eq3 Band1Shape", 200, 1.0f, Kind::plain },
    { 206, "Eq3 Band2Shape", 201, 1.0f, Kind::plain },
    { 207, "Eq3 Band3Shape", 202, 1.0f, Kind::plain },
    { 208, "Eq3 Band1Slope", 203, 0.0f, Kind::plain },
    { 209, "Eq3 Band2Slope", 204, 0.0f, Kind::plain },
    { 210, "Eq3 Band3Slope", 205, 0.0f, Kind::plain },
    { 211, "LoFi Status", 206, 1.0f, Kind::plain },
    { 212, "LoFi Quality", 207, 1.0f, Kind::plain },
    { 213, "LoFi Anti-Aliasing", 208, 0.5f, Kind::plain },
    { 214, "LoFi Bits", 209, 1.0f, Kind::plain },
    { 215, "LoFi Resolution", 210, 0.0f, Kind::plain },
    { 216, "LoFi Resolution Type", 211, 0.0f, Kind::noiseType },
    { 217, "LoFi Mix", 212, 1.0f, Kind::plain },
    { 218, "Cassette Status", 213, 1.0f, Kind::plain },
    { 219, "Cassette Drive", 214, 0.0f, Kind::plain },
    { 220, "Cassette Tension", 215, 0.0f, Kind::plain },
    { 221, "Cassette Wow", 216, 0.0f, Kind::plain },
    { 222, "Cassette Flutter", 217, 0.0f, Kind::plain },
    { 223, "Cassette Warble Status", 218, 0.0f, Kind::plain },
    { 224, "Cassette Age", 219, 1.0f, Kind::plain },
    { 225, "Cassette Hiss", 220, 0.0f, Kind::plain },
    { 226, "Gate Status", 221, 0.0f, Kind::plain },
    { 227, "Gate Attack", 222, 0.5f, Kind::plain },
    { 228, "Gate Hold", 223, 0.5f, Kind::plain },
    { 229, "Gate Release", 224, 0.5f, Kind::plain },
    { 230, "Gate Threshold", 225, 0.5f, Kind::plain },
    { 231, "Gate Range", 226, 0.5f, Kind::plain },
    { 232, "Gate In Sidechain HP Cutoff", 227, 0.0f, Kind::plain },
} };
} // namespace

// Each row stands at the position its index names, so getSlots()[124] is the slot with index 124,
// "Output Level". Nothing here compares the two, so keep them in step when editing. The length is
// fixed by numSlots: a row too many does not compile, but a missing row does. It shifts the rows
// after it and leaves a last slot with index 0 and no name, which get skips like a reserved one.
const std::array<KestrunePrototypeProgram::Slot, KestrunePrototypeProgram::numSlots>&
KestrunePrototypeProgram::getSlots()
{
    // The capture host's number has to be read from the row, as no fixed offset leads to it: slot
    // 36 drives 34, slot 38 drives 37 and slot 126 drives 123. A -1 marks the reserved slots but
    // also four named ones, 0, 124, 125 and 138, so it does not show by itself that a slot is
    // reserved.
    return slots;
}

// Chooses by the slot's kind alone; index, name and default play no part. A name that suggests a
// unit may still belong to a plain slot: "Deesser Frequency" gets no Hertz range and "Clipper
// OutputGain" no decibel range. Defaults stay normalised, so changing a kind or a range here
// changes what the same number means.
Sorvik::ParametricComponent::ParameterSpec KestrunePrototypeProgram::makeSpec (const Slot& slot)
{
    Sorvik::ParametricComponent::ParameterSpec spec;

    // There is no default label, so a compiler that warns about unhandled enumerators points here
    // when Kind grows. Without a case of its own, a new kind would quietly come out with the
    // spec's initial values.
    switch (slot.kind)
    {
        case Kind::offOn:
            // Replaces the whole spec, where the other cases fill in single fields, so anything
            // set before this line would be lost. "Phase Invert" is the one slot of this kind; the
            // Status and Solo slots are plain and get no "Off" and "On" labels.
            spec = Sorvik::ParametricComponent::makeLabeledRange ("Off", "On");
            break;
        case Kind::noiseType:
            // The order of the labels fixes what a stored value means: as choice / 2 the three sit
            // at 0, 0.5 and 1, and slot 216 starts at 0, "Rectangular". Swapping two labels would
            // make an existing value name another noise shape.
            spec.labels = { "Rectangular", "Triangular", "Gaussian" };
            // Has to change together with the labels. A fourth label would also break the choice /
            // 2 scheme, as its choice 3 would come out at 1.5, outside 0 to 1.
            spec.labelCount = 3;
            break;
        // To place a default at f Hz, solve the curve for n: with d = f - 20, n = 9 d / (21980 + 8
        // d). For 1000 Hz d is 980, giving 8820 / 29820 = 0.295775, the second band's default. The
        // lower frequencies get more of the travel: n = 0.5 gives 20 + 21980 * 0.5 / 5 = 2218 Hz,
        // where a linear range would give 11010 Hz. After a change to either end or to the 9, the
        // table's band defaults have to be worked out again.
        case Kind::frequency:
            // 20 + 21980 n / (9 - 8 n) Hz: 200, 1000 and 6000 Hz sit at 0.069172, 0.295775 and 0.770839.
            spec.range = { 20.0f, 22000.0f, Sorvik::ParameterCurve::SkewLow, 9.0f, 0.0f, true, true };
            // The six-digit band defaults come out at about 200.001, 1000.002 and 5999.993 Hz, so
            // without decimals they read as round figures. The high-pass and low-pass defaults, 0
            // and 1, are the exact ends of the range.
            spec.decimals = 0;
            spec.unit = "Hz";
            break;
        // The value is -15 + 30 n dB, so the default 0.5 is 0 dB and 0.7 is +6 dB; backwards, n =
        // (g + 15) / 30. The middle is 0 dB only while both ends lie equally far from it: a range
        // of -12 to +15 would turn each gain default of 0.5 into +1.5 dB.
        case Kind::gain:
            spec.range = { -15.0f, 15.0f, Sorvik::ParameterCurve::Linear, 0.0f, 0.0f, true, true };
            spec.decimals = 1;
            spec.unit = "dB";
            break;
        // Both keep the spec's initial values. get passes over reserved slots and never brings one
        // here, but makeSpec is public, so a caller that goes through the whole table can.
        case Kind::plain:
        case Kind::reserved:
            break;
    }

    return spec;
}

const Sorvik::Program& KestrunePrototypeProgram::get()
{
    // The first call builds the program, and other threads that call meanwhile wait until the
    // lambda has returned. If it throws, nothing is kept and the next call tries again. Nothing
    // inside the lambda may call get, because re-entering an initialisation that is still running
    // is undefined.
    static const Sorvik::Program prototype = []
    {
        // The count includes the reserved slots: 233, although the loop below adds 221 parameters.
        // The indices have gaps and run up to 232, so a count of the named slots alone would fall
        // short of the highest index.
        Sorvik::Program program ("Default", numSlots, programVersion);

        // Passes over the twelve slots without a name: 6, 8, 9, 110, 112 to 115, 121 to 123 and
        // 139. The slot's own index is handed on, so a gap does not move what follows: after 5
        // comes 7, still as 7. The test is on the name and not on the kind, so a reserved slot
        // needs its null name as well as Kind::reserved. Defaults go in normalised: slot 19 is
        // added as 0.069172 with a range in Hertz, which means 200 Hz.
        for (const auto& slot : slots)
            if (slot.name != nullptr)
                program.addParameter (slot.index, slot.name, makeSpec (slot), slot.defaultValue);

        namespace Keys = Sorvik::KestruneModuleKeys;
        // The C++ type of each value decides its JSON type, and nlohmann::json throws when a
        // string is read from a number: "1176" is a string, -2.0 a floating-point number, the
        // module positions integers. ProfileReference names the same pack and preset as
        // ProfilePack and ProfileName, so the three change together. Nine positions run from 1 to
        // 9 without a repeat and six are 0. They are independent of the status slots: Delay has
        // position 7 with its status at 0, LoFi position 0 with its status at 1.
        const std::pair<std::string, nlohmann::json> attributes[] = {
            { "CompressorModel", "1176" },
            { "Compressor2Model", "1176" },
            { "SaturationModel", "Default" },
            { Keys::DelayModel, Keys::DefaultDelayModel },
            { Keys::ReverbModel, Keys::DefaultReverbModel },
            { "Routing", "Stereo" },
            { "LinkThresholdCeiling", -2.0 },
            { "ProfileReference", "RGVmYXVsdA==|RGVmYXVsdA==" }, // Base64 of pack "Default" and preset "Default"
            { "ProfilePack", "Default" },
            { "ProfileName", "Default" },
            { Keys::MatchingEq, "" },
            { "CaptraCompressorDescription", "" },
            { "CaptraCompressor2Description", "" },
            { Keys::CaptraSaturationDescription, "" },
            { "CaptraPresetType", "UserPreset" },
            { "TracePreamp", "Default" },
            { "TraceCompressor", "Default" },
            { "TraceMasterEq", "Default" },
            { "TraceEffect", "Default" },
            { "TraceNotes", "Default" },
            { "TraceCategory", "Misc" },
            { Keys::ModulePositionEq1, 1 },
            { Keys::ModulePositionColor, 2 },
            { Keys::ModulePositionTransientShaper, 3 },
            { Keys::ModulePositionCompressor, 4 },
            { Keys::ModulePositionDeesser, 5 },
            { Keys::ModulePositionEq2, 6 },
            { Keys::ModulePositionDelay, 7 },
            { Keys::ModulePositionReverb, 8 },
            { Keys::ModulePositionLimiter, 9 },
            { Keys::ModulePositionClipper, 0 },
            { Keys::ModulePositionEq3, 0 },
            { Keys::ModulePositionCompressor2, 0 },
            { Keys::ModulePositionLofi, 0 },
            { Keys::ModulePositionCassette, 0 },
            { Keys::ModulePositionGate, 0 },
        };

        for (const auto& [key, value] : attributes)
            program.addMetadata (key, value);

        return program;
    }();

    // The one constant instance, shared by all callers. The reference holds until static objects
    // are destroyed at exit, so destructors of other statics should not rely on it.
    return prototype;
}
