/*
 * Keeps the process-wide list of preset packs and turns description files into entries that can
 * read their banks. Announced packs join the same path as installed ones: the announcement is
 * written out as a description file, and loading that file adds or updates an entry, gives it a
 * loader and starts the read when the pack's files are there. The capture settings are separate
 * state under their own lock, so they can be replaced and read from other threads while the pack
 * list stays with the message thread.
 */
#include "KestruneProfilesManager.h"

#include "ContentPackReader.h"
#include "capture/TracingDataset.h"
#include "core/codecs/JsonNestingLimit.h"
#include "core/parameters/PrototypeProfileBinder.h"
#include "models/resources/SharedResource.h"
#include "program/KestrunePrototypeProgram.h"
#include "services/AutoLoginManager.h"

#include <iostream>

namespace
{
/** The layout every pack preset is read into and loaded from: the processor binds preset slots to its own by
    name, so a preset in any other layout would land its values in the wrong slots. Lives as long as the process,
    for the packs' reading threads. */
const PrototypeProfileBinder& profileLayout()
{
    // Initialisation of a local static is thread-safe, so several reading threads may arrive here
    // first at once.
    static const PrototypeProfileBinder layout;
    return layout;
}

/** The built-in pack: one preset "Default" in the profile layout that holds the processor's default program, so
    that loading it gives every slot and attribute the two layouts share its default value back. */
std::shared_ptr<Sorvik::ProgramBank> makeDefaultBank (const Sorvik::ApplicationDescriptor& descriptor)
{
    auto bank = std::make_shared<Sorvik::ProgramBank> ("Default", profileLayout().getPrototype(), descriptor);
    auto& preset = *bank->getPrograms()[0];
    const auto& defaults = KestrunePrototypeProgram::get();

    // Slot numbers of one layout mean nothing in the other, so values are matched by parameter
    // name. A name the processor's program lacks gives a negative slot and leaves the preset's own
    // value.
    for (int index = 0; index < preset.getNumParameters(); ++index)
        if (const auto* parameter = preset.getParameter (index); parameter != nullptr)
            if (const auto slot = defaults.indexOf (parameter->name); slot >= 0)
                preset.setValue (index, defaults.getParameter (slot)->value);

    // Only keys the preset already has are copied, so the profile layout decides which attributes
    // exist.
    for (const auto& [key, entry] : defaults.getMetadataMap())
        if (preset.getMetadataMap().count (key) != 0)
            preset.setMetadataValue (key, entry.value);

    // Comes after both loops so that the copied values are the ones stored.
    preset.storeAsDefaults();
    return bank;
}
} // namespace

// Members initialise in declaration order: properties must stay declared before defaultBank, whose
// initialiser dereferences it.
KestruneProfilesManager::KestruneProfilesManager()
    : properties (Sorvik::PluginProperties::getInstance())
    , defaultBank (makeDefaultBank (*properties))
{
    auto product =
        std::make_unique<ProgramBankReference> ("Default", properties->getServiceEndpoints().productType.toStdString());
    product->setLoaded (nullptr);
    product->setDefaultBank (defaultBank);
    // Taken before the move below empties the local pointer. The address stays valid because the
    // deque holds owning pointers, not the entries themselves.
    defaultProduct = product.get();
    productProfile = { { "StaticCurveDataProps", Sorvik::defaultStaticCurveDataProps() } };
    products.push_back (std::move (product));
    loadCaptureConfiguration();
}

KestruneProfilesManager::~KestruneProfilesManager()
{
    // The sign-in manager is shared and may outlive this object, so it must not keep a listener
    // that is gone.
    if (autoLoginManager != nullptr)
        autoLoginManager->removeActionListener (this);
}

bool KestruneProfilesManager::connectAutoLoginManager (std::shared_ptr<AutoLoginManager> manager)
{
    // A null manager is turned away too, which leaves a later call free to connect a real one.
    if (autoLoginManager != nullptr || manager == nullptr)
        return false;

    autoLoginManager = std::move (manager);
    autoLoginManager->addActionListener (this);
    return true;
}

std::shared_ptr<AutoLoginManager> KestruneProfilesManager::getAutoLoginManager() const
{
    return autoLoginManager;
}

void KestruneProfilesManager::setContentFolder (const juce::File& folder)
{
    contentFolder = folder;
}

void KestruneProfilesManager::actionListenerCallback (const juce::String& message)
{
    // The message is only a signal; the notifications themselves are fetched from the manager that
    // sent it.
    if (message.toStdString() == numNotificationsUpdatedMessage && autoLoginManager != nullptr)
        describeAnnouncedPacks (autoLoginManager->getNotifications());
}

juce::File KestruneProfilesManager::getContentFolder() const
{
    // A default-constructed File stands for a folder that was not set.
    return contentFolder != juce::File() ? contentFolder : Sorvik::PluginProperties::getContentFolder();
}

void KestruneProfilesManager::loadInstalledPacks()
{
    auto descriptions = getContentFolder().findChildFiles (juce::File::findFiles, false, "*.json");
    // Directory listings have no guaranteed order. The names are compared as byte strings, so
    // "Zeta.json" comes before "alpha.json".
    std::sort (descriptions.begin(), descriptions.end(),
               [] (const juce::File& a, const juce::File& b)
               { return a.getFileName().toStdString() < b.getFileName().toStdString(); });

    for (const auto& description : descriptions)
        loadPackDescription (description);
}

ProgramBankReference* KestruneProfilesManager::loadPackDescription (const juce::File& description)
{
    // The file name decides the pack's id: "Blue.json" gives "Blue", whatever "id" the JSON holds.
    const auto id = description.getFileNameWithoutExtension().toStdString();
    const auto text = description.loadFileAsString().toStdString();

    if (! Sorvik::JsonNestingLimit::allows (text))
    {
        std::cerr << "Skipping the description of pack \"" << id << "\": " << Sorvik::JsonNestingLimit::refusal
                  << std::endl;
        return nullptr;
    }

    // With exceptions switched off, broken text gives a discarded value, which is no object. The
    // empty text of a missing file ends in the same branch, where the message tells the two apart.
    const auto parsed = nlohmann::json::parse (text, nullptr, false, false);

    if (! parsed.is_object())
    {
        std::cerr << "Skipping the description of pack \"" << id
                  << "\": " << (description.existsAsFile() ? "it is no JSON object" : "it is missing") << std::endl;
        return nullptr;
    }

    const auto index = findProductIndex (id);

    // Without this, a file named "Default.json" would give the built-in entry a description and a
    // loader.
    if (index >= 0 && products[(std::size_t) index].get() == defaultProduct)
    {
        std::cerr << "Skipping the description of pack \"" << id << "\": the default product has that id" << std::endl;
        return nullptr;
    }

    auto* pack = index >= 0 ? products[(std::size_t) index].get() : nullptr;

    if (pack == nullptr)
    {
        const auto usage = parsed.value ("id", nlohmann::json());
        pack = &addProduct (
            std::make_unique<ProgramBankReference> (id, usage.is_string() ? usage.get<std::string>() : id));
    }

    // The description's texts (artist, subtitle, description, preset count) are what the exchange's tiles show.
    pack->setMetadata (parsed);

    // A loaded pack keeps the version of its installed files; the others take the announced one.
    if (const auto version = parsed.value ("version", nlohmann::json());
        version.is_number_integer() && pack->getLoadState() != ProgramBankReference::loaded)
        pack->setVersion (ContentPackReader::versionOf (version));

    // The unpacked files lie in a folder named after the description: "Blue.json" goes with "Blue"
    // beside it.
    const auto folder = description.getSiblingFile (description.getFileNameWithoutExtension());

    // The loader runs on a reading thread, so it captures copies and shared pointers but not the
    // manager. An entry being read keeps the loader it has.
    if (pack->getLoadState() != ProgramBankReference::loading)
        pack->setLoader (
            [folder, id, properties = properties, index = artistPackSearchIndex, description = parsed]
            {
                auto result = ContentPackReader::read (folder, id, profileLayout().getPrototype(), *properties);
                // Only a completely read pack enters the search index.
                if (result.state == ProgramBankReference::loaded && result.bank != nullptr)
                    index->appendPack (id, *result.bank, description);
                return result;
            });

    if (ContentPackReader::isInstalled (folder))
        pack->reload();

    return pack;
}

void KestruneProfilesManager::describeAnnouncedPacks (const std::vector<VexmoorNotification>& notifications)
{
    const auto folder = getContentFolder();

    for (const auto& notification : notifications)
    {
        if (notification.mNotificationType != NotificationType::DownloadablePack)
            continue;

        // A missing version counts as 0. With version 3 listed, an announced 3 is skipped and a 4
        // goes on.
        const auto version = notification.mVersion.value_or (0);
        if (const auto index = findProductIndex (notification.mTitle); index >= 0)
            if (products[(std::size_t) index]->getVersion() >= version)
                continue;

        // The title comes from the service: it may name no file, or one outside the content folder.
        const auto name = juce::File::createLegalFileName (juce::String::fromUTF8 (notification.mTitle.c_str()));
        // Dots alone pass createLegalFileName unchanged, and an empty name would become the bare
        // file ".json".
        if (name.isEmpty() || name.containsOnly ("."))
        {
            std::cerr << "Skipping the description of announced pack \"" << notification.mTitle
                      << "\": its title is no file name" << std::endl;
            continue;
        }

        const auto file = folder.getChildFile (name + ".json");
        if (file.getParentDirectory() != folder)
        {
            std::cerr << "Skipping the description of announced pack \"" << notification.mTitle
                      << "\": its title leads out of the content folder" << std::endl;
            continue;
        }

        // The test succeeds only when the optional holds an object, so the dereference that
        // follows has a value.
        auto description = notification.mEntityMetadata.value_or (nlohmann::json()).is_object()
                               ? *notification.mEntityMetadata
                               : nlohmann::json::object();
        // These assignments replace entries of the same name in the announced metadata.
        description["version"] = version;
        description["id"] = notification.mId;
        description["_filename_in_bucket"] = notification.mFilenameInBucket.value_or ("");

        // After a failed write the listed version is unchanged, so the next notification update
        // tries again.
        if (! folder.createDirectory() || ! file.replaceWithText (description.dump (4)))
            continue;

        // The pack list belongs to the message thread, so loading is posted there. The weak
        // pointer expires with the manager, and a late callback then returns without touching it.
        juce::MessageManager::callAsync (
            [this, weak = std::weak_ptr<bool> (alive), file]
            {
                if (! weak.expired())
                    loadPackDescription (file);
            });
    }
}

std::shared_ptr<KestruneProfilesManager> KestruneProfilesManager::getInstance()
{
    static Sorvik::SharedResource<KestruneProfilesManager> shared;
    return shared.acquire (
        []
        {
            // The constructor does not look into the content folder, so a manager made directly
            // can be given another folder before it loads packs.
            auto manager = std::make_shared<KestruneProfilesManager>();
            manager->loadInstalledPacks();
            return manager;
        });
}

int KestruneProfilesManager::findProductIndex (const std::string& text) const
{
    for (std::size_t i = 0; i < products.size(); ++i)
        if (products[i]->getId() == text)
            return static_cast<int> (i);

    return -1;
}

const Sorvik::ProgramBank& KestruneProfilesManager::getProgramBankForProduct (int index) const
{
    if (index >= 0 && index < static_cast<int> (products.size()))
    {
        const auto& product = *products[static_cast<std::size_t> (index)];
        product.waitUntilLoaded();

        if (const auto bank = product.getProgramBank())
            return *bank;
    }

    // The -1 of findProductIndex lands here, so a failed search can be passed straight in.
    return *defaultBank;
}

ProgramBankReference& KestruneProfilesManager::addProduct (std::unique_ptr<ProgramBankReference> entry)
{
    auto& added = *entry;
    added.setDefaultBank (defaultBank);
    products.push_back (std::move (entry));
    // JUCE delivers this asynchronously, so a caller on the message thread finishes setting up the
    // entry before listeners run.
    sendChangeMessage();
    return added;
}

nlohmann::json KestruneProfilesManager::getStaticCurveDataProps() const
{
    const std::lock_guard lock (productProfileLock);
    if (productProfile.is_object())
        if (const auto found = productProfile.find ("StaticCurveDataProps"); found != productProfile.end())
            return *found;
    // Becomes a JSON null, which callers can tell apart with is_object().
    return nullptr;
}

void KestruneProfilesManager::setProductProfile (nlohmann::json profile)
{
    {
        // The lock is released before the reload below, which takes the same non-recursive mutex
        // and would otherwise deadlock.
        const std::lock_guard lock (productProfileLock);
        productProfile = std::move (profile);
    }

    loadCaptureConfiguration();
}

std::string KestruneProfilesManager::loadCaptureConfiguration()
{
    const auto props = getStaticCurveDataProps();
    std::string error;

    if (! props.is_object())
        error = "The product profile holds no \"StaticCurveDataProps\".";

    // The first problem found is kept. Testing the error first also means that keys are looked up
    // only in an object, and contains() guards the const operator[], which must not be given an
    // absent key.
    for (const char* key :
         { "num_points", "scaling_constant_min_dB", "scaling_constant_max_dB", "min_time_per_level", "freq_to_test" })
        if (error.empty() && (! props.contains (key) || ! props[key].is_number()))
            error = std::string ("The capture settings hold no number under \"") + key + "\".";

    {
        const std::lock_guard lock (productProfileLock);
        captureConfigurationError = error;
    }

    // Set after the text is stored, so a thread that sees this call clear the flag finds the
    // reason in place.
    captureConfigurationLoaded = error.empty();
    return error;
}

std::string KestruneProfilesManager::getCaptureConfigurationError() const
{
    // The returned copy is made before the lock is released.
    const std::lock_guard lock (productProfileLock);
    return captureConfigurationError;
}
