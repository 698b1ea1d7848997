#pragma once

#include <string>

class ProgramBankManager;

/**
    The raw compressor-trace text a trace text stands for. A reference "Ref|bank|preset" to a preset the
    captured-compressor family holds becomes that preset's "CaptraCompressorDescription"; the result is
    parsed and written back as a raw trace, so anything that is not a valid raw trace (an unknown reference
    included) gives the default compressor values.
*/
std::string resolveCompressorReference (const std::string& traceText, const ProgramBankManager& compressors);
