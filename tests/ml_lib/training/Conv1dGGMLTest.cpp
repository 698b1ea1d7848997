/*
 * Checks how a trainable network is built from a JSON document: its sizes, the order and shapes of
 * its parameters, their starting values and the documents it refuses. The fixture supplies a ggml
 * context and an allocator over a CPU buffer, and build passes both to Conv1dGGML::fromConfig.
 * Parameters are filled from "weights" when the document has them and otherwise start at random,
 * provided the allocator has real memory. Wrongly typed documents must raise the JSON library's
 * type errors, and well-typed but unusable ones std::invalid_argument.
 */
#include "training/Conv1dGGML.h"

#include "TrainingTestSupport.h"
#include "ggml/ggml-alloc.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <numeric>

namespace Sorvik
{
namespace
{
using kestrune::test::layerArray;
using kestrune::test::standardDocument;
using kestrune::test::tinyDocument;
using nlohmann::json;

/** A context and a real allocator over a CPU buffer, for building networks. */
class Conv1dGGMLTest : public ::testing::Test
{
protected:
    Conv1dGGMLTest()
    {
        GTEST_FLAG_SET (death_test_style, "threadsafe");
    }

    ~Conv1dGGMLTest() override
    {
        // The allocator goes before the buffer it works on, and the buffer before the backend that
        // made it.
        ggml_allocr_free (alloc);
        ggml_backend_buffer_free (buffer);
        cpu->iface.free (cpu);
        ggml_free (ctx);
    }

    std::unique_ptr<Conv1dGGML> build (const json& document, ggml_type type = GGML_TYPE_F32)
    {
        return Conv1dGGML::fromConfig (document, type, ctx, alloc);
    }

    static int64_t countValues (const Conv1dGGML& network)
    {
        // Counts what a document's "weights" must hold, head_scale and both outer filters
        // included.
        int64_t n = 0;
        for (ggml_tensor* t : network.parameterOrder())
            n += ggml_nelements (t);
        return n;
    }

    // The order of these members is the order of creation: buffer uses cpu, and alloc uses buffer.
    // The context keeps tensor headers without their data.
    ggml_context* ctx = ggml_init (8u << 20, nullptr, true);
    ggml_backend* cpu = ggml_backend_cpu_init();
    ggml_backend_buffer* buffer = cpu->iface.alloc_buffer (cpu, 4u << 20);
    ggml_allocr* alloc = ggml_allocr_new_from_buffer (buffer);
};

json sampleDocument (int preIr, int postIr)
{
    // K 3 with dilations 1, 2, 4 (receptive field 15), then K 2 with 8, 16 (receptive field 25).
    json config = { { "layers",
                      { layerArray (1, 1, 2, 4, 3, { 1, 2, 4 }, false), layerArray (4, 1, 1, 2, 2, { 8, 16 }, true) } },
                    { "head_scale", 0.02 } };
    // A size of 0 leaves the key out, so these cases also cover documents without the filter keys.
    if (preIr != 0)
        config["pre_ir_size"] = preIr;
    if (postIr != 0)
        config["post_ir_size"] = postIr;
    return { { "config", config } };
}

TEST_F (Conv1dGGMLTest, ReceptiveFieldsAndWeightCountsOfTheGivenConfigurations)
{
    struct Case
    {
        const char* name;
        json document;
        std::vector<int32_t> arrayFields;
        int32_t field;
        int64_t values;
    };
    // An array's field is 1 + (K - 1) * the sum of its dilations: 1 + 2 * 7 = 15 and 1 + 1 * 24 =
    // 25. Stages in a row share one sample, so the network sees 15 + 25 - 1 = 39, and filters of 5
    // and 3 taps add 4 and 2 to make 45. The values of the first case are 240 for the first array,
    // 47 for the second and 1 for head_scale, 288 in all.
    const Case cases[] = {
        { "K3 [1,2,4] then K2 [8,16]", sampleDocument (0, 0), { 15, 25 }, 39, 288 },
        { "same with pre_ir 5, post_ir 3", sampleDocument (5, 3), { 15, 25 }, 45, 296 },
        { "tiny, 4 and 2 channels", tinyDocument(), { 7, 7 }, 13, 220 },
        { "tiny with pre_ir 3, post_ir 2", tinyDocument (3, 2), { 7, 7 }, 16, 225 },
        { "standard", standardDocument(), { 2047, 2047 }, 4093, 14058 },
    };
    for (const Case& c : cases)
    {
        auto network = build (c.document);
        ASSERT_EQ (network->arrays.size(), c.arrayFields.size()) << c.name;
        for (size_t i = 0; i < c.arrayFields.size(); ++i)
            EXPECT_EQ (network->arrays[i].receptiveField(), c.arrayFields[i]) << c.name;
        EXPECT_EQ (network->receptiveField(), c.field) << c.name;
        EXPECT_EQ (countValues (*network), c.values) << c.name;
    }

    // An input of 8230 samples gives 8192 outputs through the network of receptive field 39.
    auto network = build (sampleDocument (0, 0));
    // The axes are samples, channels and batch. The tensor has no data behind it, so what is
    // tested is the shape of the graph that forward builds: 8230 - 39 + 1 = 8192.
    ggml_tensor* input = ggml_new_tensor_3d (ctx, GGML_TYPE_F32, 8230, 1, 16);
    ggml_tensor* output = network->forward (input);
    EXPECT_EQ (output->ne[0], 8192);
    EXPECT_EQ (output->ne[1], 1);
    EXPECT_EQ (output->ne[2], 16);
}

TEST_F (Conv1dGGMLTest, ParametersComeInTheSavedOrderWithTheirNamesShapesAndGradients)
{
    auto network = build (tinyDocument (3, 2));
    std::vector<std::string> names;
    for (ggml_tensor* t : network->parameterOrder())
        names.push_back (ggml_get_name (t));
    // This is also the order in which "weights" is read, so moving an entry would load existing
    // documents into the wrong tensors. Array and layer numbers start at 1. The first array has no
    // head bias and therefore no entry for one.
    const std::vector<std::string> expected = {
        "pre_ir_filt",
        "ls1_rechannel_filt",
        "ls1_layer1_conv_filt",
        "ls1_layer1_conv_bias",
        "ls1_layer1_input_mixer_filt",
        "ls1_layer1_1x1_filt",
        "ls1_layer1_1x1_bias",
        "ls1_layer2_conv_filt",
        "ls1_layer2_conv_bias",
        "ls1_layer2_input_mixer_filt",
        "ls1_layer2_1x1_filt",
        "ls1_layer2_1x1_bias",
        "ls1_head_rechannel_filt",
        "ls2_rechannel_filt",
        "ls2_layer1_conv_filt",
        "ls2_layer1_conv_bias",
        "ls2_layer1_input_mixer_filt",
        "ls2_layer1_1x1_filt",
        "ls2_layer1_1x1_bias",
        "ls2_layer2_conv_filt",
        "ls2_layer2_conv_bias",
        "ls2_layer2_input_mixer_filt",
        "ls2_layer2_1x1_filt",
        "ls2_layer2_1x1_bias",
        "ls2_head_rechannel_filt",
        "ls2_head_rechannel_bias",
        "head_scale",
        "post_ir_filt",
    };
    EXPECT_EQ (names, expected);

    // Indices here start at 0, so this is the convolution named ls1_layer2.
    const Conv1dParams& conv = network->arrays[0].layers[1].conv;
    EXPECT_EQ (conv.weight->ne[0], 4); // out channels
    EXPECT_EQ (conv.weight->ne[1], 4); // in channels
    EXPECT_EQ (conv.weight->ne[2], 3); // taps
    EXPECT_EQ (conv.dilation, 2);
    // One value per channel, with size 1 along the sample axis.
    EXPECT_EQ (conv.bias->ne[0], 1);
    EXPECT_EQ (conv.bias->ne[1], 4);
    EXPECT_TRUE (conv.weight->is_param);
    EXPECT_STREQ (ggml_get_name (conv.weight->grad), "ls1_layer2_conv_filt_grad");
    EXPECT_STREQ (ggml_get_name (conv.bias->grad), "ls1_layer2_conv_bias_grad");
    // head_scale is listed and saved with the parameters but is not marked as one that ggml should
    // compute gradients for.
    EXPECT_FALSE (network->head_scale->is_param);
    EXPECT_EQ (network->arrays[0].head_rechannel.bias, nullptr);
    EXPECT_EQ (network->arrays[1].configuration["activation"], "Tanh");
    EXPECT_EQ (network->arrays[1].configuration["gated"], false);
    EXPECT_EQ (network->arrays[1].configuration["head_bias"], true);
}

TEST_F (Conv1dGGMLTest, WeightsFillTheParametersTapFastestAndReplaceHeadScale)
{
    json document = tinyDocument();
    std::vector<double> weights (220);
    // A weight's value is its position in the list, so the checks below read positions straight
    // from the tensors.
    std::iota (weights.begin(), weights.end(), 0.0);
    weights.push_back (-1.0); // surplus, ignored
    document["weights"] = weights;
    auto network = build (document);

    // ls1_rechannel {4, 1, 1} takes 0..3; ls1_layer1_conv {O 4, C 4, K 3} starts at 4 with the tap fastest.
    const ggml_tensor* rechannel = network->arrays[0].rechannel.weight;
    const ggml_tensor* conv = network->arrays[0].layers[0].conv.weight;
    EXPECT_EQ (ggml_get_f32_nd (rechannel, 3, 0, 0, 0), 3.0f);
    // Element (o, c, k) is at 4 + (o * 4 + c) * 3 + k, so (0, 1, 0) is at 7 and (1, 0, 0) at 16.
    // The 48 taps end at 51 and the bias takes 52 to 55.
    EXPECT_EQ (ggml_get_f32_nd (conv, 0, 0, 0, 0), 4.0f);
    EXPECT_EQ (ggml_get_f32_nd (conv, 0, 0, 1, 0), 5.0f);
    EXPECT_EQ (ggml_get_f32_nd (conv, 0, 1, 0, 0), 7.0f);
    EXPECT_EQ (ggml_get_f32_nd (conv, 1, 0, 0, 0), 16.0f);
    EXPECT_EQ (ggml_get_f32_nd (network->arrays[0].layers[0].conv.bias, 0, 3, 0, 0), 55.0f);
    EXPECT_EQ (ggml_get_f32_1d (network->head_scale), 219.0f);

    // Half precision stores the nearest half.
    document["weights"] = std::vector<double> (220, 0.1);
    // Half-precision values near 0.1 are 2^-14 apart, and the nearest is 1638 / 16384. The value
    // is read from the second array's last bias, so the type is seen to reach biases too.
    auto half = build (document, GGML_TYPE_F16);
    EXPECT_EQ (ggml_get_f32_nd (half->arrays[1].layers[1].oneByOne.bias, 0, 1, 0, 0), 0.0999755859375f);

    // One weight short is a damaged document, refused with a text rather than ending the process.
    document["weights"] = std::vector<double> (219, 0.1);
    EXPECT_THROW (build (document), std::invalid_argument);
}

TEST_F (Conv1dGGMLTest, RandomStartValuesComeFromRandOnlyWhenMemoryIsReal)
{
    std::srand (11);
    const int firstDraw = std::rand();
    std::srand (11);
    ggml_allocr* measure = ggml_allocr_new_measure (256);
    // A measuring allocator adds up sizes without providing memory, so starting values must not be
    // written. If the build drew a random number here, the next rand() would no longer equal
    // firstDraw.
    auto measured = Conv1dGGML::fromConfig (tinyDocument(), GGML_TYPE_F32, ctx, measure);
    EXPECT_EQ (std::rand(), firstDraw);
    EXPECT_GT (measure->max_size, 0u);
    ggml_allocr_free (measure);

    auto a = build (tinyDocument());
    // Continues the same random sequence, so its weights must differ from those of a.
    auto b = build (tinyDocument());
    const ggml_tensor* wa = a->arrays[0].layers[0].conv.weight;
    const ggml_tensor* wb = b->arrays[0].layers[0].conv.weight;
    EXPECT_NE (ggml_get_f32_nd (wa, 0, 0, 0, 0), ggml_get_f32_nd (wb, 0, 0, 0, 0));
    // Uniform in ±1/√(K·C) = ±1/√12.
    const float bound = 1.0f / std::sqrt (12.0f);
    for (int i = 0; i < 4; ++i)
        EXPECT_LE (std::abs (ggml_get_f32_nd (wa, i, 1, 2, 0)), bound);
    // Exactly 0.5, so head_scale takes no random start.
    EXPECT_EQ (ggml_get_f32_1d (a->head_scale), 0.5f);
}

TEST_F (Conv1dGGMLTest, MalformedDocumentsThrowTheJsonTypeErrors)
{
    auto withConfig = [] (const char* key, json value)
    {
        json document = tinyDocument();
        document["config"][key] = std::move (value);
        return document;
    };
    auto withLayerKey = [] (const char* key, json value)
    {
        json document = tinyDocument();
        // A null value stands for a missing key here, so it is erased. Reading it then yields
        // null, which gives the "but is null" message.
        if (value.is_null())
            document["config"]["layers"][0].erase (key);
        else
            document["config"]["layers"][0][key] = std::move (value);
        return document;
    };
    json nullEntry = tinyDocument();
    // Looking up a key in a null value does not throw in this library; it yields another null, so
    // the error appears at the first number read from it.
    nullEntry["config"]["layers"][1] = nullptr;
    json badWeights = tinyDocument();
    // This list is also far too short, yet the type error is the one expected: the values must be
    // converted before they are counted.
    badWeights["weights"] = { 0.5, "x" };

    const std::pair<json, std::string> cases[] = {
        { "text", "cannot use operator[] with a string argument with string" },
        { json { { "config", json::array() } }, "cannot use operator[] with a string argument with array" },
        { withConfig ("post_ir_size", "3"), "type must be number, but is string" },
        { withConfig ("precomp", 1), "type must be boolean, but is number" },
        { withConfig ("layers", json::object()), "type must be array, but is object" },
        { json { { "config", { { "layers", json::array() } } } }, "type must be number, but is null" },
        { withConfig ("layers", { 5 }), "cannot use operator[] with a string argument with number" },
        { nullEntry, "type must be number, but is null" },
        { withLayerKey ("channels", nullptr), "type must be number, but is null" },
        { withLayerKey ("dilations", "1"), "type must be array, but is string" },
        { withLayerKey ("head_bias", 1), "type must be boolean, but is number" },
        { badWeights, "type must be number, but is string" },
    };
    for (const auto& [document, text] : cases)
    {
        // Other exception types are not caught and fail the test. The text is searched for within
        // the message because the library puts its own error id in front.
        try
        {
            build (document);
            ADD_FAILURE() << "no error for " << document.dump();
        }
        catch (const json::type_error& e)
        {
            EXPECT_NE (std::string (e.what()).find (text), std::string::npos) << e.what();
        }
    }

    // Booleans read as numbers, and keys the network does not know are ignored.
    json loose = tinyDocument();
    // true reads as 1, and a kernel of one tap sees a single sample whatever the dilations: 1 + 0
    // * their sum = 1.
    loose["config"]["layers"][0]["kernel_size"] = true;
    loose["config"]["layers"][0]["activation"] = "ReLU";
    loose["config"]["layers"][0]["gated"] = true;
    auto network = build (loose);
    EXPECT_EQ (network->arrays[0].receptiveField(), 1);
    EXPECT_EQ (network->arrays[0].configuration["activation"], "Tanh");
    EXPECT_EQ (network->arrays[0].configuration["gated"], false);
}
// The training job runs inside the host: each of these ended the process through the tensor engine's assertions
// or asked for a gigabyte. Each is now refused with a text before anything is built.
TEST_F (Conv1dGGMLTest, HostileDocumentsAreRefusedWithATextBeforeBuilding)
{
    const auto withLayerKey = [] (const char* key, json value)
    {
        json document = tinyDocument();
        document["config"]["layers"][0][key] = std::move (value);
        return document;
    };
    json shortWeights = tinyDocument();
    shortWeights["weights"] = { 0.5, 0.25 };
    json manyArrays = tinyDocument();
    manyArrays["config"]["layers"] = json::array();
    // Each copy is acceptable by itself; it is their number that must be refused.
    for (int i = 0; i < 1000; ++i)
        manyArrays["config"]["layers"].push_back (tinyDocument()["config"]["layers"][0]);

    // The types are right in all of these, so the refusal has to come from checks on ranges and
    // counts. With 100000 channels and 3 taps, one convolution alone would need 100000 * 100000 *
    // 3 = 3 * 10^10 weights, which is why the checks must run before tensors are allocated. The
    // last case offers 2 weights where 220 are needed.
    const std::pair<const char*, json> cases[] = {
        { "channels 0", withLayerKey ("channels", 0) },
        { "channels 100000", withLayerKey ("channels", 100000) },
        { "kernel 0", withLayerKey ("kernel_size", 0) },
        { "kernel of a million", withLayerKey ("kernel_size", 1000000) },
        { "no dilations", withLayerKey ("dilations", json::array()) },
        { "a dilation of 0", withLayerKey ("dilations", { 1, 0 }) },
        { "1000 layer arrays", manyArrays },
        { "too few weights", shortWeights },
    };

    for (const auto& [what, document] : cases)
    {
        SCOPED_TRACE (what);
        EXPECT_THROW (build (document), std::invalid_argument);
    }
}

} // namespace
} // namespace Sorvik
