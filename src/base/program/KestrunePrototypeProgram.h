#pragma once

#include "core/programs/Program.h"

#include <array>

/**
    The processor's program layout: 233 parameter slots, the host-facing parameters index for index, and the
    36 program attributes with their defaults. The editor's panels address parameters by these indices and
    saved programs store them, so an index never moves: slots that no control uses stay in the table as
    reserved placeholders.
*/
class KestrunePrototypeProgram
{
public:
    enum class Kind
    {
        reserved,  // no control uses the slot; never shown to the host as automatable
        plain,     // 0 to 1
        offOn,     // two states, "Off" and "On"
        noiseType, // the lo-fi's three noise shapes, stored as choice / 2
        frequency, // an EQ frequency, 20 Hz to 22 kHz
        gain       // an EQ gain, -15 dB to +15 dB
    };

    struct Slot
    {
        int index;
        const char* name;     // nullptr for a reserved slot
        int captureHostIndex; // the capture host's parameter it drives, -1 when the processor keeps it
        float defaultValue;   // normalised
        Kind kind;
    };

    static constexpr int numSlots = 233;
    static constexpr int programVersion = 3300;

    static constexpr int inputLevel = 0;
    static constexpr int outputLevel = 124;
    static constexpr int phaseInvert = 125;
    static constexpr int clipperStatus = 140;

    static const std::array<Slot, numSlots>& getSlots();

    /** The program "Default" with every slot and attribute at its default; built once per process. */
    static const Sorvik::Program& get();

    /** Range, unit and labels of a slot as the program stores them. */
    static Sorvik::ParametricComponent::ParameterSpec makeSpec (const Slot& slot);
};
