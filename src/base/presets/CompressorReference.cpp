/*
 * Rewrites a compressor trace text into its raw form: a reference is first swapped for the
 * description text of the preset it names, then the resulting text goes through the same parse and
 * write step as plain input.
 */
#include "CompressorReference.h"

#include "ProgramBankManager.h"
#include "models/dynamics/CompressorTrace.h"

std::string resolveCompressorReference (const std::string& traceText, const ProgramBankManager& compressors)
{
    auto text = traceText;

    if (text.rfind ("Ref|", 0) == 0)
    {
        const auto fields = Sorvik::splitCompressorTraceValues (text);

        // "Ref|A|B" looks up preset B in bank A.
        if (fields.size() == 3)
            if (const auto preset = compressors.findProgram (fields[1], fields[2]))
            {
                const auto& metadata = preset->getMetadataMap();
                const auto description = metadata.find ("CaptraCompressorDescription");

                // A preset whose description is missing or not text counts as an unknown reference.
                if (description != metadata.end() && description->second.value.is_string())
                    text = description->second.value.get<std::string>();
            }
    }

    return Sorvik::makeRawCompressorTrace (Sorvik::parseCompressorTraceString (text));
}
