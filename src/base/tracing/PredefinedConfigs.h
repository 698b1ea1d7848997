#pragma once

#include <array>
#include <cstddef>
#include <string>

namespace Sorvik
{
/**
    The names of the predefined layer configurations a training configuration may ask for under
    "predefined_config". The position is the configuration's index in predefinedConfigTexts. One table for the
    whole process, built once at load.
*/
inline const std::array<std::string, 14> predefinedConfigNames {
    "EWA_FEATHER",
    "EWA_FEATHER_NO_GAIN_RED",
    "EWA_LIGHT",
    "EWA_LIGHT_WITH_PRECOMP",
    "EWA_STANDARD",
    "EWA_STANDARD_NO_GAIN_RED",
    "EWA_STANDARD_WITH_IR",
    "EWA_STANDARD_WITH_LONG_IR",
    "EWA_LONG",
    "EWA_HEAVY",
    "EWA_LONGANDHEAVY",
    "EWA_DEEP",
    "EWA_STANDARD_WITH_PRE_IR",
    "EWA_STANDARD_WITH_PRE_AND_POST_IR",
};

/** The index a name that matches no entry resolves to: "EWA_STANDARD". */
inline constexpr std::size_t defaultPredefinedConfigIndex = 4;

/** The layer configuration of each predefined name, as JSON text, parsed when it is used. */
// clang-format off
inline constexpr std::array<const char*, 14> predefinedConfigTexts {
    // EWA_FEATHER
    R"({"layers":[{"input_size":2,"condition_size":2,"channels":8,"head_size":4,"kernel_size":3,"dilations":[1,2,4,8,16,32,64],"activation":"Tanh","gated":false,"head_bias":false},{"input_size":8,"condition_size":2,"channels":4,"head_size":1,"kernel_size":3,"dilations":[128,256,512,1,2,4,8,16,32,64,128,256,512],"activation":"Tanh","gated":false,"head_bias":true}],"head_scale":0.02,"head":null})",
    // EWA_FEATHER_NO_GAIN_RED
    R"({"layers":[{"input_size":1,"condition_size":1,"channels":8,"head_size":4,"kernel_size":3,"dilations":[1,2,4,8,16,32,64],"activation":"Tanh","gated":false,"head_bias":false},{"input_size":8,"condition_size":1,"channels":4,"head_size":1,"kernel_size":3,"dilations":[128,256,512,1,2,4,8,16,32,64,128,256,512],"activation":"Tanh","gated":false,"head_bias":true}],"head_scale":0.02,"head":null})",
    // EWA_LIGHT
    R"({"layers":[{"input_size":2,"condition_size":2,"channels":12,"head_size":6,"kernel_size":3,"dilations":[1,2,4,8,16,32,64],"activation":"Tanh","gated":false,"head_bias":false},{"input_size":12,"condition_size":2,"channels":6,"head_size":1,"kernel_size":3,"dilations":[128,256,512,1,2,4,8,16,32,64,128,256,512],"activation":"Tanh","gated":false,"head_bias":true}],"head_scale":0.02,"head":null})",
    // EWA_LIGHT_WITH_PRECOMP
    R"({"layers":[{"input_size":2,"condition_size":2,"channels":12,"head_size":6,"kernel_size":3,"dilations":[1,2,4,8,16,32,64],"activation":"Tanh","gated":false,"head_bias":false},{"input_size":12,"condition_size":2,"channels":6,"head_size":1,"kernel_size":3,"dilations":[128,256,512,1,2,4,8,16,32,64,128,256,512],"activation":"Tanh","gated":false,"head_bias":true}],"head_scale":0.02,"head":null,"precomp":true})",
    // EWA_STANDARD
    R"({"layers":[{"input_size":2,"condition_size":2,"channels":16,"head_size":8,"kernel_size":3,"dilations":[1,2,4,8,16,32,64,128,256,512],"activation":"Tanh","gated":false,"head_bias":false},{"input_size":16,"condition_size":2,"channels":8,"head_size":1,"kernel_size":3,"dilations":[1,2,4,8,16,32,64,128,256,512],"activation":"Tanh","gated":false,"head_bias":true}],"head_scale":0.02,"head":null})",
    // EWA_STANDARD_NO_GAIN_RED
    R"({"layers":[{"input_size":1,"condition_size":1,"channels":16,"head_size":8,"kernel_size":3,"dilations":[1,2,4,8,16,32,64,128,256,512],"activation":"Tanh","gated":false,"head_bias":false},{"input_size":16,"condition_size":1,"channels":8,"head_size":1,"kernel_size":3,"dilations":[1,2,4,8,16,32,64,128,256,512],"activation":"Tanh","gated":false,"head_bias":true}],"head_scale":0.02,"head":null})",
    // EWA_STANDARD_WITH_IR
    R"({"layers":[{"input_size":2,"condition_size":2,"channels":16,"head_size":8,"kernel_size":3,"dilations":[1,2,4,8,16,32,64,128,256,512],"activation":"Tanh","gated":false,"head_bias":false},{"input_size":16,"condition_size":2,"channels":8,"head_size":1,"kernel_size":3,"dilations":[1,2,4,8,16,32,64,128,256,512],"activation":"Tanh","gated":false,"head_bias":true}],"head_scale":0.02,"head":null,"post_ir_size":128})",
    // EWA_STANDARD_WITH_LONG_IR
    R"({"layers":[{"input_size":2,"condition_size":2,"channels":16,"head_size":8,"kernel_size":3,"dilations":[1,2,4,8,16,32,64,128,256,512],"activation":"Tanh","gated":false,"head_bias":false},{"input_size":16,"condition_size":2,"channels":8,"head_size":1,"kernel_size":3,"dilations":[1,2,4,8,16,32,64,128,256,512],"activation":"Tanh","gated":false,"head_bias":true}],"head_scale":0.02,"head":null,"post_ir_size":1024})",
    // EWA_LONG
    R"({"layers":[{"input_size":2,"condition_size":2,"channels":16,"head_size":8,"kernel_size":3,"dilations":[1,2,4,8,16,32,64,128,256,512,1024],"activation":"Tanh","gated":false,"head_bias":false},{"input_size":16,"condition_size":2,"channels":8,"head_size":1,"kernel_size":3,"dilations":[1,2,4,8,16,32,64,128,256,512,1024],"activation":"Tanh","gated":false,"head_bias":true}],"head_scale":0.02,"head":null})",
    // EWA_HEAVY
    R"({"layers":[{"input_size":2,"condition_size":2,"channels":24,"head_size":12,"kernel_size":3,"dilations":[1,2,4,8,16,32,64,128,256,512],"activation":"Tanh","gated":false,"head_bias":false},{"input_size":24,"condition_size":2,"channels":12,"head_size":1,"kernel_size":3,"dilations":[1,2,4,8,16,32,64,128,256,512],"activation":"Tanh","gated":false,"head_bias":true}],"head_scale":0.02,"head":null})",
    // EWA_LONGANDHEAVY
    R"({"layers":[{"input_size":2,"condition_size":2,"channels":24,"head_size":12,"kernel_size":3,"dilations":[1,2,4,8,16,32,64,128,256,512,1024],"activation":"Tanh","gated":false,"head_bias":false},{"input_size":24,"condition_size":2,"channels":12,"head_size":1,"kernel_size":3,"dilations":[1,2,4,8,16,32,64,128,256,512,1024],"activation":"Tanh","gated":false,"head_bias":true}],"head_scale":0.02,"head":null})",
    // EWA_DEEP
    R"({"layers":[{"input_size":2,"condition_size":2,"channels":16,"head_size":8,"kernel_size":6,"dilations":[1,2,4,8,16,32,64,128,256,512],"activation":"Tanh","gated":false,"head_bias":false},{"input_size":16,"condition_size":2,"channels":8,"head_size":1,"kernel_size":6,"dilations":[1,2,4,8,16,32,64,128,256,512],"activation":"Tanh","gated":false,"head_bias":true}],"head_scale":0.02,"head":null})",
    // EWA_STANDARD_WITH_PRE_IR
    R"({"layers":[{"input_size":2,"condition_size":2,"channels":16,"head_size":8,"kernel_size":3,"dilations":[1,2,4,8,16,32,64,128,256,512],"activation":"Tanh","gated":false,"head_bias":false},{"input_size":16,"condition_size":2,"channels":8,"head_size":1,"kernel_size":3,"dilations":[1,2,4,8,16,32,64,128,256,512],"activation":"Tanh","gated":false,"head_bias":true}],"head_scale":0.02,"head":null,"pre_ir_size":128})",
    // EWA_STANDARD_WITH_PRE_AND_POST_IR
    R"({"layers":[{"input_size":2,"condition_size":2,"channels":16,"head_size":8,"kernel_size":3,"dilations":[1,2,4,8,16,32,64,128,256,512],"activation":"Tanh","gated":false,"head_bias":false},{"input_size":16,"condition_size":2,"channels":8,"head_size":1,"kernel_size":3,"dilations":[1,2,4,8,16,32,64,128,256,512],"activation":"Tanh","gated":false,"head_bias":true}],"head_scale":0.02,"head":null,"post_ir_size":128,"pre_ir_size":128})",
};
// clang-format on
} // namespace Sorvik
