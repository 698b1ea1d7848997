/*
 * Checks that a trained network can be written out as a JSON document and read back by the
 * runtime. The fixture builds a network from a document with known weights, buildCapturedModel
 * turns it into a new document, and the tests compare weights, settings and key order before
 * handing the result to loadWaveNetModel. The last test takes appendTensorValues alone, to fix the
 * order in which a tensor's elements are listed.
 */
#include "training/CapturedModel.h"

#include "ggml/ggml-alloc.h"
#include "ggml/ggml-backend.h"
#include "runtime/WaveNetModelReader.h"
#include "training/TrainingData.h"

#include "TrainingTestSupport.h"

#include <gtest/gtest.h>

#include <numeric>
#include <string>

namespace Sorvik
{
namespace
{
using kestrune::test::layerArray;
using kestrune::test::tinyDocument;
using nlohmann::json;

/** Networks with real memory, built from documents with given weights. */
class CapturedModelTest : public ::testing::Test
{
protected:
    // Frees in the reverse order of creation: the allocator works on the buffer, and the buffer
    // came from the backend. Networks are locals of the test bodies, so they are gone by now.
    ~CapturedModelTest() override
    {
        ggml_allocr_free (alloc);
        ggml_backend_buffer_free (buffer);
        cpu->iface.free (cpu);
        ggml_free (ctx);
    }

    std::unique_ptr<Conv1dGGML> build (json document, size_t weightCount)
    {
        std::vector<double> weights (weightCount);
        // Values run from -0.4 to 0.596 in steps of 0.001 and repeat after 997, so a weight
        // written to a nearby wrong place differs from the expected one.
        for (size_t i = 0; i < weightCount; ++i)
            weights[i] = 0.001 * static_cast<double> (i % 997) - 0.4;
        document["weights"] = weights;
        return Conv1dGGML::fromConfig (document, GGML_TYPE_F32, ctx, alloc);
    }

    // Initialised in the order of declaration, which matters: the buffer needs cpu and the
    // allocator needs the buffer. The context holds tensor headers, while the weights live in the
    // 4 MiB buffer.
    ggml_context* ctx = ggml_init (8u << 20, nullptr, true);
    ggml_backend* cpu = ggml_backend_cpu_init();
    ggml_backend_buffer* buffer = cpu->iface.alloc_buffer (cpu, 4u << 20);
    ggml_allocr* alloc = ggml_allocr_new_from_buffer (buffer);
};

TEST_F (CapturedModelTest, TwoArraysWithoutFiltersGiveTheDocumentTheReaderPlays)
{
    const json config = { { "layers",
                            { layerArray (2, 2, 6, 12, 3, { 1, 2, 4, 8, 16, 32, 64 }, false),
                              layerArray (12, 2, 1, 6, 3, { 1, 2, 4, 8, 16, 32, 64, 128, 256, 512, 1, 2, 4 }, true) } },
                          { "head_scale", 0.25 } };
    // 12·2 + 7·(432 + 12 + 24 + 144 + 12) + 6·12 = 4464; 6·12 + 13·(108 + 6 + 12 + 36 + 6) + 6 + 1 = 2263; + 1.
    const auto network = build ({ { "config", config } }, 6728);

    // Passing this data is what puts "samplerate" and the two file paths into the document; its
    // defaults are expected below.
    TrainingData data;
    const json document = buildCapturedModel (*network, 23, 0.0125, { 0.5f, 0.25f, 0.0125f }, &data);

    ASSERT_EQ (document["weights"].size(), 6728u);
    EXPECT_EQ (document["weights"].back(), document["config"]["head_scale"]);
    // "weights" replaced the configuration's head scale with its own value number 6727.
    const float headScale = static_cast<float> (0.001 * (6727 % 997) - 0.4);
    EXPECT_EQ (document["config"]["head_scale"].get<double>(), static_cast<double> (headScale));
    // The fill read "weights" tap fastest; writing gives them back in the same order.
    EXPECT_EQ (document["weights"][5].get<double>(), static_cast<double> (static_cast<float> (0.001 * 5 - 0.4)));
    EXPECT_EQ (document["weights"][6726].get<double>(),
               static_cast<double> (static_cast<float> (0.001 * (6726 % 997) - 0.4)));

    EXPECT_FALSE (document["config"].contains ("pre_ir_size"));
    EXPECT_FALSE (document["config"].contains ("post_ir_size"));
    EXPECT_TRUE (document["config"]["head"].is_null());
    EXPECT_EQ (document["config"]["layers"][0], config["layers"][0]);
    EXPECT_EQ (document["config"]["layers"][1], config["layers"][1]);
    EXPECT_EQ (document["config"]["precomp"], false);
    EXPECT_EQ (document["version"], "0.5.0");
    EXPECT_EQ (document["architecture"], "WaveNet");
    EXPECT_EQ (document["epochs"], 23u);
    EXPECT_EQ (document["validation_loss"].get<double>(), 0.0125);
    EXPECT_EQ (document["validation_loss_history"].size(), 3u);
    EXPECT_EQ (document["samplerate"].get<double>(), 48000.0);
    EXPECT_EQ (document["ref_file_path"], "");
    EXPECT_EQ (document["proc_file_path"], "");

    // Compact text lists every object's keys in ascending byte order.
    const std::string text = document.dump();
    // rfind from position 0 can match at the start of the text alone, so this is a prefix test.
    EXPECT_EQ (text.rfind ("{\"architecture\":\"WaveNet\",\"config\":{\"head\":null,\"head_scale\":", 0), 0u);
    // The expected text stops after 0.25 because 0.0125f, widened to double, prints with more
    // digits than 0.0125.
    EXPECT_NE (text.find ("],\"precomp\":false},\"epochs\":23,\"proc_file_path\":\"\",\"ref_file_path\":\"\","
                          "\"samplerate\":48000.0,\"validation_loss\":0.0125,\"validation_loss_history\":[0.5,0.25,"),
               std::string::npos);
    EXPECT_NE (text.find ("\"version\":\"0.5.0\",\"weights\":[-0.4"), std::string::npos);
    EXPECT_EQ (json::parse (text), document);

    const auto model = loadWaveNetModel (json::parse (text));
    ASSERT_NE (model, nullptr);
    EXPECT_EQ (model->preIrSize, 0u);
    EXPECT_EQ (model->postIrSize, 0u);
    EXPECT_EQ (model->headScale, headScale);
}

TEST_F (CapturedModelTest, FiltersComeFirstAndLastAndTheirSizesAreWritten)
{
    const auto network = build (tinyDocument (3, 2), 225);
    const json document = buildCapturedModel (*network, 1, 0.5, { 0.5f }, nullptr);

    EXPECT_EQ (document["config"]["pre_ir_size"], 3);
    EXPECT_EQ (document["config"]["post_ir_size"], 2);
    EXPECT_FALSE (document.contains ("samplerate"));
    const json& weights = document["weights"];
    ASSERT_EQ (weights.size(), 225u);
    EXPECT_EQ (weights[0].get<double>(), static_cast<double> (-0.4f));
    // Three filter taps and 219 layer weights come before it, so head_scale is at 222 and the two
    // closing taps are at 223 and 224.
    EXPECT_EQ (weights[222], document["config"]["head_scale"]);
    EXPECT_EQ (weights[224].get<double>(), static_cast<double> (static_cast<float> (0.001 * 224 - 0.4)));
    EXPECT_NE (loadWaveNetModel (document), nullptr);
}

TEST_F (CapturedModelTest, TensorValuesComeIndexZeroOutermostAndEmptyTensorsAddNothing)
{
    // Unlike the fixture's context, this one stores the elements itself, so they can be set
    // without an allocator.
    ggml_context* small = ggml_init (1u << 20, nullptr, false);
    ggml_tensor* t = ggml_new_tensor_3d (small, GGML_TYPE_F32, 2, 3, 2);
    for (int i0 = 0; i0 < 2; ++i0)
        for (int i1 = 0; i1 < 3; ++i1)
            for (int i2 = 0; i2 < 2; ++i2)
                ggml_set_f32_nd (t, i0, i1, i2, 0, static_cast<float> (100 * i0 + 10 * i1 + i2));
    // The first value must survive, which shows that the function appends. In memory ggml runs
    // index 0 fastest, so the expected list is a reordering, with index 2 fastest.
    std::vector<float> list { -1.0f };
    appendTensorValues (list, t);
    EXPECT_EQ (list, (std::vector<float> { -1, 0, 1, 10, 11, 20, 21, 100, 101, 110, 111, 120, 121 }));

    appendTensorValues (list, ggml_new_tensor_3d (small, GGML_TYPE_F32, 2, 0, 2));
    // Still the one starting value plus 2 * 3 * 2 = 12 elements.
    EXPECT_EQ (list.size(), 13u);
    ggml_free (small);
}
} // namespace
} // namespace Sorvik
