/*
 * Keeps the list of products, each a handle to a program bank that may still be loading, and finds
 * a bank for a product index. An index out of range or a bank that is not loaded leads to the
 * default bank, so callers get a valid reference in each case. The product profile, a JSON value,
 * is guarded by its own lock and read by copy.
 */
#include "KestruneProfilesManager.h"

#include "KestrunePrototypeProgram.h"
#include "capture/TracingDataset.h"
#include "models/orvanta/Kestrune/SharedResource.h"

KestruneProfilesManager::KestruneProfilesManager()
    : properties (Sorvik::PluginProperties::getInstance())
    , defaultBank (std::make_unique<Sorvik::ProgramBank> ("Default", KestrunePrototypeProgram::get(), *properties))
{
    auto product =
        std::make_unique<ProgramBankReference> ("Default", properties->getServiceEndpoints().productType.toStdString());
    // Marks the entry as loaded without a bank: waitUntilLoaded() returns at once, and
    // getProgramBankForProduct (0) finds null and falls back to defaultBank.
    product->setLoaded (nullptr);
    defaultProduct = product.get();
    productProfile = { { "StaticCurveDataProps", Sorvik::defaultStaticCurveDataProps() } };
    products.push_back (std::move (product));
}

KestruneProfilesManager::~KestruneProfilesManager() = default;

std::shared_ptr<KestruneProfilesManager> KestruneProfilesManager::getInstance()
{
    static Sorvik::SharedResource<KestruneProfilesManager> shared;
    return shared.acquire ([] { return std::make_shared<KestruneProfilesManager>(); });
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
        if (const auto bank = products[static_cast<std::size_t> (index)]->getProgramBank())
            return *bank;

    return *defaultBank;
}

ProgramBankReference& KestruneProfilesManager::addProduct (std::unique_ptr<ProgramBankReference> entry)
{
    // Taken before the move empties entry; the object itself stays where it is on the heap, so the
    // reference survives growth of products.
    auto& added = *entry;
    products.push_back (std::move (entry));
    sendChangeMessage();
    return added;
}

nlohmann::json KestruneProfilesManager::getStaticCurveDataProps() const
{
    const std::lock_guard lock (productProfileLock);
    if (productProfile.is_object())
        if (const auto found = productProfile.find ("StaticCurveDataProps"); found != productProfile.end())
            return *found;
    return nullptr;
}

void KestruneProfilesManager::setProductProfile (nlohmann::json profile)
{
    const std::lock_guard lock (productProfileLock);
    productProfile = std::move (profile);
}
