// The filled discover landing page repainted whole at the default scale with JUCE's software renderer (six
// new-release cards, seven collections of four entries), beside the editor's own full repaint in the same run.
// Target: a repaint under 16 ms on one core.

#include "EditorBenchSession.h"
#include "PluginProcessor.h"
#include "api/VexmoorLandingPageResult.h"
#include "editor/PluginEditor.h"
#include "exchange/discover/CollectionFeaturesContainer.h"
#include "exchange/discover/LandingPageViewportWrapper.h"
#include "presets/ArtistPackInterface.h"

#include <benchmark/benchmark.h>

namespace
{
using kestrune::bench::editorBenchSession;
using kestrune::bench::repaintInto;

// Returns no presets, so an entry for this pack has only its name and the fixed artist name to
// show.
struct Pack final : ArtistPackInterface
{
    explicit Pack (std::string packName)
        : name (std::move (packName))
    {
    }
    std::vector<std::unique_ptr<PresetInterface>> getPresets() const override
    {
        return {};
    }
    std::string getName() const override
    {
        return name;
    }
    std::string getArtistName() const override
    {
        return "Mara Voss";
    }
    std::string name;
};

// The name doubles as the id, so entries stay distinct only as long as their names do; the other
// fields are the same for every entry.
VexmoorEntity entity (const std::string& name)
{
    VexmoorEntity made;
    made.mId = name;
    made.mName = name;
    made.mEntityType = "full_signal_chain";
    made.mUserName = "Cara Lindqvist";
    made.mDownloadCount = 1200;
    return made;
}

/** A reply as full as the page shows: six releases, five pages of four, four creators. */
VexmoorLandingPageResult fullReply()
{
    VexmoorLandingPageResult reply;
    for (int i = 0; i < 6; ++i)
    {
        DiscoverItemEntity item;
        item.mTitle = "Release " + std::to_string (i);
        item.mReleaseDate = "2020-01-01T10:00:00";
        item.mPreset = entity ("Release " + std::to_string (i));
        reply.mDiscoverItems.push_back (item);
    }
    // Numbers the entries by page and place, from "Chain 0-0" to "Chain 4-3", so the twenty ids do
    // not repeat.
    for (int page = 0; page < 5; ++page)
    {
        VexmoorPage made;
        for (int i = 0; i < 4; ++i)
            made.mItems.add (entity ("Chain " + std::to_string (page) + "-" + std::to_string (i)));
        reply.mPresetResults.add (made);
    }
    for (int i = 0; i < 4; ++i)
    {
        VexmoorUserInfo creator;
        creator.mName = "Creator " + std::to_string (i);
        creator.mNumFollowers = 1234;
        creator.mPresetCount = 56;
        reply.mTopCreators.push_back (creator);
    }
    return reply;
}

void BM_EditorFullRepaint (benchmark::State& state)
{
    std::unique_ptr<juce::AudioProcessorEditor> editor (editorBenchSession().processor.createEditor());
    repaintInto (state, *editor);
}

void BM_FilledLandingPageFullRepaint (benchmark::State& state)
{
    std::unique_ptr<juce::AudioProcessorEditor> made (editorBenchSession().processor.createEditor());
    // The cast is to a reference, so an editor of another type throws std::bad_cast here and does
    // not go on as a null pointer.
    auto& editor = dynamic_cast<KestruneProfilerAudioProcessorEditor&> (*made);
    auto& exchange = editor.exchangeView;

    // The view is given raw pointers while this vector owns the packs. It is declared after the
    // editor and so is destroyed first, which is why the lists are emptied at the end of the
    // function.
    std::vector<std::unique_ptr<Pack>> packs;
    std::vector<ArtistPackInterface*> pointers;
    for (int i = 0; i < 7; ++i)
    {
        // Each pack has its own allocation, so the pointers taken here stay valid when the vector
        // grows and moves its elements.
        packs.push_back (std::make_unique<Pack> ("Expansion " + std::to_string (i)));
        pointers.push_back (packs.back().get());
    }
    exchange.sortAndStorePointerList (pointers);

    // The exchange browser at its default scale over the editor's default size.
    exchange.mScaleFactor = (double) editor.getWidth() / 1403.0;
    exchange.mUnscaledWidth = 1403;
    // Dividing by the scale turns the editor's height into the browser's own units: an editor of
    // 1200 x 714 gives a scale of about 0.855 and a height of 834, the fraction being cut off.
    exchange.mUnscaledHeight = (int) (editor.getHeight() / exchange.mScaleFactor);
    exchange.setBounds (editor.getLocalBounds());
    // setBounds calls resized only when the size changes, so the explicit call makes the layout
    // use the scale fields set above in either case.
    exchange.resized();
    exchange.setVisible (true);

    auto& landing = exchange.mLandingPage;
    // The collections are filled first and then laid out from the outermost component inwards,
    // since each inner layout depends on the bounds its parent has given it.
    landing.mView.mCollections->updateCollections (fullReply());
    landing.resized();
    landing.mView.resized();
    landing.mView.mCollections->resized();

    repaintInto (state, exchange);

    // Read from the header after the run, so a page that was not filled shows up in the reported
    // results.
    state.counters["cards"] = (double) landing.mView.mHeader.mCards.size();
    // The pointers are withdrawn while the packs still exist; the editor outlives them by a moment
    // and must not be left holding them.
    exchange.sortAndStorePointerList ({});
    landing.mView.mCollections->mRows[0]->setItems ({});
}

} // namespace

BENCHMARK (BM_EditorFullRepaint)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_FilledLandingPageFullRepaint)->Unit (benchmark::kMillisecond);

int main (int argc, char** argv)
{
    return kestrune::bench::runEditorBenchmarks (argc, argv);
}
