/*
 * Defines the texts the chain and its modules use as metadata keys, default impulse responses and
 * archive names. The included header declares each one extern; without that, const at namespace
 * scope would give them internal linkage and other files could not link to them. They are built
 * during static initialisation, so another file's static initialisers cannot count on finding them
 * ready.
 */
#include "KestruneModuleKeys.h"

namespace Sorvik::KestruneModuleKeys
{
const std::string CaptraSaturationDescription = "CaptraSaturationDescription";

const std::string MatchingEq = "MatchingEq";
const std::string DelayModel = "DelayModel";
const std::string ReverbModel = "ReverbModel";

// Programs store their positions under these texts, so a changed text no longer finds an entry
// saved under the old one.
const std::string ModulePositionEq1 = "ModulePositionEq1";
const std::string ModulePositionColor = "ModulePositionColor";
const std::string ModulePositionTransientShaper = "ModulePositionTransientShaper";
const std::string ModulePositionCompressor = "ModulePositionCompressor";
const std::string ModulePositionDeesser = "ModulePositionDeesser";
const std::string ModulePositionEq2 = "ModulePositionEq2";
const std::string ModulePositionDelay = "ModulePositionDelay";
const std::string ModulePositionReverb = "ModulePositionReverb";
const std::string ModulePositionLimiter = "ModulePositionLimiter";
const std::string ModulePositionClipper = "ModulePositionClipper";
const std::string ModulePositionEq3 = "ModulePositionEq3";
const std::string ModulePositionCompressor2 = "ModulePositionCompressor2";
const std::string ModulePositionLofi = "ModulePositionLofi";
const std::string ModulePositionCassette = "ModulePositionCassette";
const std::string ModulePositionGate = "ModulePositionGate";

const std::string SaturationModel = "SaturationModel";
const std::string IRName = "IRName";
const std::string Model = "Model";

const std::string DefaultDelayModel = "Default/Reflection/Studio Tape.wav";
const std::string DefaultReverbModel = "Heaven/Chamber 1/Short.wav";

const std::string DefaultDelayModuleModel = "Default/Reflection/Studio Tape.wav";
// Medium here but Short in DefaultReverbModel, whereas the two delay defaults are the same text.
const std::string DefaultReverbModuleIRName = "Heaven/Chamber 1/Medium.wav";

const std::string ReverbArchiveFile = "Reverb.rsc";
const std::string DelayArchiveFile = "Delay.rsc";
const std::string ProductArchiveName = "Kestrune";
const std::string TapeHissEntry = "AmpexTape_Stereo96kHz.wav";
} // namespace Sorvik::KestruneModuleKeys
