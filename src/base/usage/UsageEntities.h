#pragma once

#include "UsageReportRecord.h"

#include <memory>
#include <string>
#include <vector>

class KestruneProfilesManager;
class ProgramBankManager;
class ProgramBankManagerStore;

namespace Sorvik
{
class Program;
}

/** The exchange id of the preset a model reference "Ref|folder|preset" names in the family, possibly empty; empty
    for any other text, another number of "|"-separated parts, or a folder or preset the family does not hold. */
std::string resolveModelReference (const std::string& text, const ProgramBankManager& family);

/**
    The entities the program names, as far as they can be known off the preset store: the main product entity
    (the product "ProfilePack" names, with U+001F and "ProfileName" after its id; the default product, not main,
    for "Default" or an unknown pack) and the signal-chain preset's exchange entity. A text attribute holding
    another JSON type counts as its default value. Reads the product list: call it where the list is changed.
*/
std::shared_ptr<const UsageEntitySnapshot> makeUsageEntitySnapshot (const Sorvik::Program& program,
                                                                    const KestruneProfilesManager& products,
                                                                    std::shared_ptr<ProgramBankManagerStore> store);

/** The report's entity list: the snapshot's program entities, then each model reference that resolves to an
    exchange id ("CompressorModel" and "Compressor2Model" among the captured compressors, "SaturationModel" among
    the captured models). */
std::vector<UsageEntity> resolveUsageEntities (const UsageEntitySnapshot& snapshot);
