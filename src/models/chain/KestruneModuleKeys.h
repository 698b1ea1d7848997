#pragma once

#include <string>

namespace Sorvik
{
/**
    The metadata keys through which the module chain and its modules address their program entries, and the
    impulse responses an effect module starts with.

    Each text exists once for the process and is used by name, so the chain's per-block lookups of the module
    positions build no key text on the audio thread.
*/
namespace KestruneModuleKeys
{
// Captured-model description of the colour slot, forwarded to the captured saturation models.
extern const std::string CaptraSaturationDescription;

// Other entries of the chain.
extern const std::string MatchingEq;
extern const std::string DelayModel;
extern const std::string ReverbModel;

// The fifteen module positions: JSON integers, 0 takes a module out of the chain.
extern const std::string ModulePositionEq1;
extern const std::string ModulePositionColor;
extern const std::string ModulePositionTransientShaper;
extern const std::string ModulePositionCompressor;
extern const std::string ModulePositionDeesser;
extern const std::string ModulePositionEq2;
extern const std::string ModulePositionDelay;
extern const std::string ModulePositionReverb;
extern const std::string ModulePositionLimiter;
extern const std::string ModulePositionClipper;
extern const std::string ModulePositionEq3;
extern const std::string ModulePositionCompressor2;
extern const std::string ModulePositionLofi;
extern const std::string ModulePositionCassette;
extern const std::string ModulePositionGate;

// The modules' own entries.
extern const std::string SaturationModel; // every preamp and compressor model
extern const std::string IRName;          // the reverb module's impulse response
extern const std::string Model;           // the delay module's colour impulse response

// Default impulse responses of the programs' "DelayModel" and "ReverbModel" entries.
extern const std::string DefaultDelayModel;
extern const std::string DefaultReverbModel;

// What the effect modules load when they are built, before any program reaches them.
extern const std::string DefaultDelayModuleModel;
extern const std::string DefaultReverbModuleIRName;

// The archives the effect modules and the cassette read from.
extern const std::string ReverbArchiveFile;
extern const std::string DelayArchiveFile;
extern const std::string ProductArchiveName;
extern const std::string TapeHissEntry;
} // namespace KestruneModuleKeys
} // namespace Sorvik
