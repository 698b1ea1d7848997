/*
 * Checks which model documents loadWaveNetModel refuses, with the exact error text, which it
 * accepts, and how it takes filter taps from the weights. The two table-driven tests build a fresh
 * valid document for each case, let the case alter it, and pass the result to the loader. Refusals
 * compares the text that errorOf reports, while Acceptances expects an empty text and then
 * inspects the model. The last test builds its own configuration, because a filter size changes
 * how many weights the document must hold.
 */
#include "runtime/WaveNetModelReader.h"

#include "ModelDocuments.h"
#include "RuntimeModels.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace
{
using namespace kestrune::test;
using json = nlohmann::json;

// The configuration goes to both calls so that layer sizes and weight count agree: 2000 + 1025 + 1
// = 3026 weights. The defaults of makeDocument and seededWeights supply version 0.5.1, a rate of
// 48000 and a head scale of 0.75, which some cases rely on. The seed only makes runs repeatable;
// no case using this document depends on a particular random value.
json validDocument()
{
    const auto config = exampleConfig();
    return makeDocument (config, seededWeights (config, 11));
}

TEST (WaveNetModelReader, Refusals)
{
    struct Case
    {
        const char* name;
        // Edits the document in place. Assigning through operator[] creates a missing key and
        // erase ignores one, so a misspelt key leaves the tested member as it was, and the case
        // fails because no error appears.
        std::function<void (json&)> change;
        // The whole message, compared exactly. The entries starting with "[json.exception" carry
        // the wording and error number of nlohmann::json itself, so a library that phrases them
        // differently breaks these cases.
        const char* error;
    };

    // An erased member is expected to read as null, hence the many "but is null" texts. Some cases
    // also fix the order of checks. With 5 channels the second array would need 40 + 13 * 115 + 6
    // = 1541 weights instead of 1025, yet the error must name the channels, so that check comes
    // before the weight count.
    const Case cases[] = {
        { "version 0.5.2", [] (json& d) { d["version"] = "0.5.2"; }, "Model config is an unsupported version" },
        { "numeric version", [] (json& d) { d["version"] = 0.5; },
          "[json.exception.type_error.302] type must be string, but is number" },
        { "no version", [] (json& d) { d.erase ("version"); },
          "[json.exception.type_error.302] type must be string, but is null" },
        { "architecture Wavenet", [] (json& d) { d["architecture"] = "Wavenet"; }, "Unrecognized architecture" },
        { "wrong architecture and malformed weights fail on the weights",
          [] (json& d)
          {
              // Two faults at once: the type error from the weights must win, so the weights are
              // converted before the architecture is judged.
              d["architecture"] = "Wavenet";
              d["weights"] = "none";
          },
          "[json.exception.type_error.302] type must be array, but is string" },
        { "a weight that is not a number", [] (json& d) { d["weights"][5] = "x"; },
          "[json.exception.type_error.302] type must be number, but is string" },
        { "a weight beyond single precision", [] (json& d) { d["weights"][5] = 1e39; },
          "Parameter weights out of range" },
        { "no architecture", [] (json& d) { d.erase ("architecture"); },
          "[json.exception.type_error.302] type must be string, but is null" },
        { "gated layer", [] (json& d) { d["config"]["layers"][1]["gated"] = true; },
          "Current implementation does not support gated layers" },
        { "gated is judged before the activation",
          [] (json& d)
          {
              d["config"]["layers"][0]["gated"] = true;
              d["config"]["layers"][0]["activation"] = "ReLU";
          },
          "Current implementation does not support gated layers" },
        { "ReLU activation", [] (json& d) { d["config"]["layers"][0]["activation"] = "ReLU"; },
          "Current implementation only supports Tanh activation" },
        { "no activation", [] (json& d) { d["config"]["layers"][1].erase ("activation"); },
          "Current implementation only supports Tanh activation" },
        { "no dilations", [] (json& d) { d["config"]["layers"][0].erase ("dilations"); },
          "[json.exception.type_error.302] type must be array, but is null" },
        { "a dilation that is a string", [] (json& d) { d["config"]["layers"][0]["dilations"][2] = "4"; },
          "[json.exception.type_error.302] type must be number, but is string" },
        { "kernel size as a string", [] (json& d) { d["config"]["layers"][0]["kernel_size"] = "3"; },
          "[json.exception.type_error.302] type must be number, but is string" },
        { "no channels", [] (json& d) { d["config"]["layers"][1].erase ("channels"); },
          "[json.exception.type_error.302] type must be number, but is null" },
        { "no head bias", [] (json& d) { d["config"]["layers"][0].erase ("head_bias"); },
          "[json.exception.type_error.302] type must be boolean, but is null" },
        { "no head scale", [] (json& d) { d["config"].erase ("head_scale"); },
          "[json.exception.type_error.302] type must be number, but is null" },
        { "a configuration that is a number", [] (json& d) { d["config"] = 3; },
          "[json.exception.type_error.305] cannot use operator[] with a string argument with number" },
        { "layers as an object",
          [] (json& d) {
              // nlohmann::json turns a braced list of string-and-value pairs into an object, here
              // {"a": 1}, so the reader's numeric index into the layers throws error 305.
              d["config"]["layers"] = { { "a", 1 } };
          },
          "[json.exception.type_error.305] cannot use operator[] with a numeric argument with object" },
        { "a layer entry that is a number", [] (json& d) { d["config"]["layers"][1] = 7; },
          "[json.exception.type_error.305] cannot use operator[] with a string argument with number" },
        { "no layers", [] (json& d) { d["config"].erase ("layers"); }, "Model has no layer arrays" },
        { "empty layers", [] (json& d) { d["config"]["layers"] = json::array(); }, "Model has no layer arrays" },
        { "a document that is an array",
          [] (json& d) {
              // Replaces the whole document, so the failure comes from the first lookup by name at
              // the top level.
              d = json::array ({ 1, 2 });
          },
          "[json.exception.type_error.305] cannot use operator[] with a string argument with array" },
        { "one weight short", [] (json& d) { d["weights"].erase (d["weights"].size() - 1); },
          "Parameter weights mismatch" },
        { "one weight long", [] (json& d) { d["weights"].push_back (0.5); }, "Parameter weights mismatch" },
        { "second channels differ from first head size", [] (json& d) { d["config"]["layers"][1]["channels"] = 5; },
          "layer channels mismatch" },
        { "a negative kernel size", [] (json& d) { d["config"]["layers"][0]["kernel_size"] = -1; },
          "Asked to accept a buffer that is too large" },
        { "a kernel size beyond 64 bits", [] (json& d) { d["config"]["layers"][0]["kernel_size"] = 1e30; },
          "Asked to accept a buffer that is too large" },
        { "sample rate 0", [] (json& d) { d["samplerate"] = 0; }, "Unsupported sample rate" },
        // Accepted before, it made the delay measurement play ten million samples per instance.
        { "a sample rate of 10 MHz", [] (json& d) { d["samplerate"] = 1e7; }, "Unsupported sample rate" },
        { "a sample rate beyond single precision", [] (json& d) { d["samplerate"] = 1e300; },
          "Unsupported sample rate" },
        { "a sample rate that is a string", [] (json& d) { d["samplerate"] = "48000"; },
          "[json.exception.type_error.302] type must be number, but is string" },
    };

    for (const auto& c : cases)
    {
        // Built anew for each case, so one case's change can't leak into the next.
        auto document = validDocument();
        c.change (document);
        EXPECT_EQ (errorOf ([&] { loadWaveNetModel (document); }), c.error) << c.name;
    }
}

TEST (WaveNetModelReader, Acceptances)
{
    struct Case
    {
        const char* name;
        std::function<void (json&)> change;
        // Runs only on a model that loaded. An empty lambda means that loading without an error is
        // all the case asks for.
        std::function<void (const WaveNetModel&)> check;
    };

    // Where a value is checked, the change has to make the outcomes distinguishable. The head
    // scale case writes 9 because makeDocument puts the weights' own 0.75 into the configuration,
    // and equal numbers would not show which one was used.
    const Case cases[] = {
        { "version 0.5.1", [] (json&) {}, [] (const WaveNetModel&) {} },
        { "version 0.5.0", [] (json& d) { d["version"] = "0.5.0"; }, [] (const WaveNetModel&) {} },
        { "a layer without gated", [] (json& d) { d["config"]["layers"][0].erase ("gated"); },
          [] (const WaveNetModel&) {} },
        { "gated false", [] (json& d) { d["config"]["layers"][0]["gated"] = false; }, [] (const WaveNetModel&) {} },
        { "no sample rate is 48000", [] (json& d) { d.erase ("samplerate"); },
          [] (const WaveNetModel& m) { EXPECT_EQ (m.getSampleRate(), 48000.0f); } },
        { "sample rate 44100", [] (json& d) { d["samplerate"] = 44100; },
          [] (const WaveNetModel& m)
          {
              EXPECT_EQ (m.getSampleRate(), 44100.0f);
              EXPECT_EQ (m.inputGain.getTargetValue(), 0.001f);
          } },
        { "precomp yes (a string) is false", [] (json& d) { d["config"]["precomp"] = "yes"; },
          [] (const WaveNetModel& m) { EXPECT_FALSE (m.precomp); } },
        { "precomp true", [] (json& d) { d["config"]["precomp"] = true; },
          [] (const WaveNetModel& m) { EXPECT_TRUE (m.precomp); } },
        { "no filter sizes, no filters", [] (json&) {},
          [] (const WaveNetModel& m)
          {
              // With both sizes 0, makeDocument leaves out pre_ir_size and post_ir_size
              // altogether, so this covers absent keys rather than keys holding zero.
              EXPECT_EQ (m.preFilter, nullptr);
              EXPECT_EQ (m.postFilter, nullptr);
          } },
        { "kernel size 3.0 reads as 3", [] (json& d) { d["config"]["layers"][0]["kernel_size"] = 3.0; },
          [] (const WaveNetModel& m) { EXPECT_EQ (m.layerArrays[0].layers[0].kernelSize, 3u); } },
        { "the training's other members are ignored",
          [] (json& d)
          {
              d["delay_compensation"] = 12;
              d["validation_loss_history"] = json::array ({ 0.5, 0.25 });
              d["config"]["head"] = nullptr;
          },
          [] (const WaveNetModel&) {} },
        { "the configuration's head scale is replaced by the weights'", [] (json& d) { d["config"]["head_scale"] = 9; },
          [] (const WaveNetModel& m) { EXPECT_EQ (m.headScale, 0.75f); } },
    };

    for (const auto& c : cases)
    {
        // The expectations inside check carry no case name of their own; the trace adds it to
        // their failure output.
        SCOPED_TRACE (c.name);
        auto document = validDocument();
        c.change (document);
        // Declared outside the lambda so that the model outlives the errorOf call and can be
        // checked afterwards.
        std::unique_ptr<WaveNetModel> model;
        EXPECT_EQ (errorOf ([&] { model = loadWaveNetModel (document); }), "");

        // EXPECT_EQ doesn't stop the test, so after a failed load the pointer is still null and
        // must not be dereferenced; the loop goes on to the next case.
        if (model != nullptr)
            c.check (*model);
    }
}

// The filter's 128 taps come ahead of the network's weights, giving 128 + 3026 = 3154 in all. A
// reader that took them from elsewhere would shift every later tensor.
TEST (WaveNetModelReader, PreFilterSizeTakesTheFirstWeights)
{
    auto config = exampleConfig();
    config.preIrSize = 128;
    const auto weights = seededWeights (config, 4);
    const auto model = loadWaveNetModel (makeDocument (config, weights));

    // ASSERT rather than EXPECT, since the lines below dereference the filter.
    ASSERT_NE (model->preFilter, nullptr);
    EXPECT_EQ (model->postFilter, nullptr);
    // The reversal is easy to tell apart: seededWeights makes the last tap, weights[127], exactly
    // 1 and scales the oldest, weights[0], by exp(-127 / 4). So index 0 of the held response must
    // be 1 and index 127 nearly 0. The expected values are narrowed to float because makeDocument
    // narrows the weights too.
    EXPECT_EQ (model->preIrSize, 128u);

    // Held newest-sample first: the response's first value is the 128th weight.
    for (int m = 0; m < 128; ++m)
        EXPECT_EQ (model->preFilter->getImpulseResponse()[m], static_cast<float> (weights[std::size_t (127 - m)]));
}
} // namespace
