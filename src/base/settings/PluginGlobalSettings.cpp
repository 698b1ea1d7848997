/*
 * Reads and merges the sections of a JSON settings file. The list base class holds the sections in
 * the order load walks them, while a map of plain pointers serves lookup by id. load hands each
 * section its property of the root and, after a failure, passes the sections to saveSubSettings
 * one by one. saveSubSettings reads the file again under the inter-process lock, replaces one
 * property and swaps the new text in. Sections must be registered before load, since it visits
 * only those in the list.
 */
#include "PluginGlobalSettings.h"

#include "core/codecs/JsonNestingLimit.h"

namespace
{
/** The whole text of the file, or the failure of opening it. */
juce::Result readText (const juce::File& file, juce::String& text)
{
    juce::FileInputStream stream (file);

    if (stream.failedToOpen())
        return stream.getStatus();

    text = stream.readEntireStreamAsString();
    return juce::Result::ok();
}
} // namespace

PluginGlobalSettings::PluginGlobalSettings (const juce::File& file)
    : file (file)
{
}

PluginGlobalSettings::~PluginGlobalSettings()
{
    file = juce::File();
    // The map only borrows the sections, so it is emptied before the list lets them go.
    sectionsById.clear();
    clear();
}

PluginGlobalSettings::SubSettings* PluginGlobalSettings::getSubSettings (int id) const
{
    const auto found = sectionsById.find (id);
    return found != sectionsById.end() ? found->second : nullptr;
}

void PluginGlobalSettings::addSubSettings (int id, std::unique_ptr<SubSettings> section)
{
    auto* const added = section.release();
    sectionsById[id] = added;

    if (! contains (added))
        addLast (added);
}

juce::Result PluginGlobalSettings::load()
{
    // A lambda, so that an early return ends only the reading and the rewrite below still gets its
    // turn.
    auto outcome = [this]
    {
        if (! file.existsAsFile())
            return juce::Result::fail ("Global settings file does not exist");

        juce::String text;

        if (const auto opened = readText (file, text); opened.failed())
            return opened;

        juce::var root;

        if (Sorvik::JsonNestingLimit::parse (text, root).failed())
            return juce::Result::fail ("Error parsing global settings file");

        // Every section is read, also after one failed, so the rewrite below keeps what the later ones hold.
        auto first = juce::Result::ok();
        const auto note = [&first] (juce::Result result)
        {
            if (first.wasOk())
                first = result;
        };

        for (int i = 0; i < getCount(); ++i)
        {
            auto* const section = (*this)[i];
            auto* const object = root.getDynamicObject();

            if (object == nullptr || root.isArray())
                note (juce::Result::fail ("JSON root is not an Object"));
            else if (! object->hasProperty (section->getName()) || object->hasMethod (section->getName()))
                note (juce::Result::fail ("Expected Variant object not found"));
            else
                note (section->fromVar (object->getProperty (section->getName())));
        }

        return first;
    }();

    if (outcome.wasOk())
        return outcome;

    bool persisted = true;

    // The save stands left of the && so that it runs for each section, even after an earlier one
    // failed.
    for (int i = 0; i < getCount(); ++i)
        persisted = saveSubSettings (*(*this)[i]).wasOk() && persisted;

    // A successful rewrite still returns the first read failure, so the caller learns that the
    // file was not complete.
    return persisted ? outcome : juce::Result::fail ("Failed to persist settings");
}

juce::Result PluginGlobalSettings::saveSubSettings (const SubSettings& section)
{
    // Another process's save in between our read and our write would be lost; a bounded wait keeps the
    // message thread from hanging behind a stuck process.
    juce::InterProcessLock lock (interProcessLockName);

    if (! lock.enter (interProcessLockTimeoutMs))
        return juce::Result::fail ("Global settings file is locked by another process");

    // Releases the lock on every return below. The temporary file is declared later and so is
    // destroyed first, while the lock is still held.
    struct Exit
    {
        juce::InterProcessLock& lock;
        ~Exit()
        {
            lock.exit();
        }
    } exit { lock };

    juce::String text;

    if (const auto opened = readText (file, text); opened.failed())
        return opened;

    if (text.isEmpty())
        text = "{}";

    juce::var root;

    if (const auto parsed = Sorvik::JsonNestingLimit::parse (text, root); parsed.failed())
        return parsed;

    // Starts void, so toVar fills a new array and the file's old records for this section are
    // replaced, not added to.
    juce::var value;
    section.toVar (value);

    auto* const object = root.getDynamicObject();

    if (object == nullptr || root.isArray())
        return juce::Result::fail ("Parsed JSON is not an Object");

    object->setProperty (section.getName(), value);
    const auto formatted = juce::JSON::toString (root);

    // Written beside the file and renamed over it: a crash or a reader in another process never meets a
    // truncated or mixed file.
    juce::TemporaryFile temporary (file);

    {
        juce::FileOutputStream stream (temporary.getFile(), 16384);

        if (stream.failedToOpen())
            return stream.getStatus();

        if (! stream.writeText (formatted, false, false, nullptr))
            return juce::Result::fail ("File write failure");

        // Buffered text may reach the file only here, so the status is checked after the flush and
        // before the rename.
        stream.flush();

        if (stream.getStatus().failed())
            return juce::Result::fail ("File write failure");
    }

    if (! temporary.overwriteTargetFileWithTemporary())
        return juce::Result::fail ("File write failure");

    return juce::Result::ok();
}
