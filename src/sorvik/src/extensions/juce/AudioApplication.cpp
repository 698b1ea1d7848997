/*
 * Keeps one current program in step with the host's parameters, the attribute hooks and the saved
 * state. Parameter values are published without a lock: a dirty flag and a counter wake the
 * forwarding thread, which copies them into the program under programMutex. Attributes are
 * validated, stored and then handed to a hook that may reject them by throwing. Loading a program
 * replaces the current one and pushes all its values out again; saving flushes pending values
 * first, and restoring tries plain JSON, decoded JSON and salvage in that order. programMutex is
 * taken again by methods already holding it, so it has to be recursive.
 */
#include "AudioApplication.h"

#include "core/programs/DamagedProgramReader.h"

#include <simdjson.h>

#include <chrono>
#include <iostream>

namespace Sorvik::juce_ext
{
namespace
{
double millisecondsSince (std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count();
}

// Sent as the message of a successful result: setStateInformation compares this text to tell a
// salvaged state from an intact one.
const std::string damagedStateMessage = "State was damaged.";

bool isCaptraKey (const std::string& key)
{
    // Searching backwards from position 0 can match only at the start, so a key with the prefix
    // further in does not count.
    return key.rfind ("Captra", 0) == 0;
}
} // namespace

//==============================================================================
AudioApplication::UndoRedoHandler::UndoRedoHandler (AudioApplication& application)
    : owner (application)
{
}

void AudioApplication::UndoRedoHandler::undoAction (const Action& action)
{
    apply (action, action.oldValue);
}

void AudioApplication::UndoRedoHandler::redoAction (const Action& action)
{
    apply (action, action.newValue);
}

// Puts one side of a recorded step back. Metadata goes through setProgramAttribute, not the
// variant with undo, so replaying a step records no new one. A step whose kind, target or value
// type does not fit is ignored.
void AudioApplication::UndoRedoHandler::apply (const Action& action, const nlohmann::json& value)
{
    if (action.kind == "Metadata" && action.target.is_string())
    {
        owner.setProgramAttribute (action.target.get<std::string>(), value);
    }
    else if (action.kind == "Parameter" && action.target.is_number_integer() && value.is_number())
    {
        if (auto* parameter = owner.getHostParameter (action.target.get<int>()))
        {
            parameter->setValueNotifyingHost (value.get<float>());
            // Brings the program up to date before returning, without waiting for the forwarding
            // thread.
            owner.flushParameterChanges();
        }
    }
}

//==============================================================================
AudioApplication::AudioApplication (const BusesProperties& buses, const Program& prototypeProgram,
                                    std::unique_ptr<AudioApplicationStateEncryptor> encryptor)
    : juce::AudioProcessor (buses)
    , prototype (prototypeProgram)
    , currentProgram ("Default", prototypeProgram)
    , stateEncryptor (std::move (encryptor))
    , undoHandler (*this)
{
}

AudioApplication::~AudioApplication()
{
    // A std::thread destroyed while still joinable ends the process, so the forwarder is joined
    // before the members go.
    stopParameterForwarding();
}

// Must run before any value is published, as publishParameterValue indexes the flag array
// unchecked. Run it once: a second call would append to hostParameters and leave more parameters
// than flags.
void AudioApplication::createHostParameters (const std::function<bool (int)>& isReserved)
{
    const auto count = currentProgram.getNumParameters();
    parameterDirty = std::make_unique<std::atomic<bool>[]> (static_cast<std::size_t> (count));

    for (int index = 0; index < count; ++index)
    {
        auto parameter = std::make_unique<AudioApplicationParameter> (
            index, *currentProgram.getParameter (index), isReserved (index),
            [this] (int changed, float value) { publishParameterValue (changed, value); });
        // The plain pointer is kept first, because release() hands ownership to the JUCE processor
        // and empties the unique_ptr. The processor keeps its parameters for its whole life, so
        // the pointer stays valid.
        hostParameters.push_back (parameter.get());
        addParameter (parameter.release());
    }
}

AudioApplicationParameter* AudioApplication::getHostParameter (int index) const
{
    // Undo steps bring an index out of JSON, so a negative or too large one yields null instead of
    // reading outside the list.
    return index >= 0 && index < static_cast<int> (hostParameters.size())
               ? hostParameters[static_cast<std::size_t> (index)]
               : nullptr;
}

//==============================================================================
void AudioApplication::publishParameterValue (int index, float normalisedValue) noexcept
{
    parameterValuePublished (index, normalisedValue);
    // The flag goes up before the counter. The other way round, the forwarder could see the new
    // count, find no flag and sleep with the value still pending. The value itself is not queued:
    // the flush reads the parameter's latest one, so several quick changes may end up as a single
    // update.
    parameterDirty[static_cast<std::size_t> (index)].store (true, std::memory_order_release);
    parameterSignal.fetch_add (1, std::memory_order_release);

    // A futex wake, and only when the forwarder sleeps: no lock, no allocation.
    parameterSignal.notify_one();
}

// Leaves the reset to the forwarding thread instead of running it on the caller's. Requests made
// before that thread gets to them merge into one reset.
void AudioApplication::requestAudioReset() noexcept
{
    audioResetRequested.store (true);
    parameterSignal.fetch_add (1, std::memory_order_release);
    parameterSignal.notify_one();
}

void AudioApplication::setProgramModified (bool isModified)
{
    const std::lock_guard lock (programMutex);
    currentProgram.setModified (isModified);
}

void AudioApplication::startParameterForwarding()
{
    // A second start does nothing; assigning over a running std::thread would end the process.
    if (forwarding.exchange (true))
        return;

    forwarder = std::thread ([this] { forwardParameterChanges(); });
}

void AudioApplication::stopParameterForwarding()
{
    // Only the call that clears the flag goes on to join, so stopping twice, or without a start,
    // does nothing.
    if (! forwarding.exchange (false))
        return;

    parameterSignal.fetch_add (1, std::memory_order_release);
    parameterSignal.notify_one();
    // Don't call this while holding programMutex or from the forwarding thread itself: the
    // forwarder may be waiting for that mutex in its flush, and a thread cannot join itself.
    forwarder.join();
}

void AudioApplication::forwardParameterChanges()
{
    juce::Thread::setCurrentThreadName ("Parameter forwarding");

    while (forwarding.load())
    {
        // Read the signal before flushing: a value published during the flush changes it, so the wait
        // returns at once instead of sleeping on a pending value.
        const auto seen = parameterSignal.load (std::memory_order_acquire);
        flushParameterChanges();

        // The request is cleared before the reset runs, so one that arrives meanwhile causes
        // another reset rather than being lost. programMutex is not held here.
        if (audioResetRequested.exchange (false))
            resetAudio();

        parameterSignal.wait (seen, std::memory_order_acquire);
    }
}

void AudioApplication::flushParameterChanges()
{
    const std::lock_guard lock (programMutex);

    // Each flag is cleared before its value is read. A value published in between raises the flag
    // again and is applied on the next flush; reading first could drop it.
    for (std::size_t index = 0; index < hostParameters.size(); ++index)
        if (parameterDirty[index].exchange (false, std::memory_order_acq_rel))
            setParameterValue (static_cast<int> (index), hostParameters[index]->getValue());
}

// Marks the program modified whatever the value, so code that merely synchronises values has to
// put the flag back afterwards, as reloadCurrentProgram does. The hook runs with programMutex
// held.
void AudioApplication::setParameterValue (int index, float normalisedValue)
{
    const std::lock_guard lock (programMutex);
    currentProgram.setValue (index, normalisedValue);
    currentProgram.setModified (true);
    parameterValueChanged (index, normalisedValue);
}

//==============================================================================
void AudioApplication::prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock)
{
    const auto start = std::chrono::steady_clock::now();
    setBlockSize (maximumExpectedSamplesPerBlock);
    setSampleRate (static_cast<float> (sampleRate));
    std::cout << "Prepare to play with " << sampleRate << ", " << maximumExpectedSamplesPerBlock
              << " took: " << millisecondsSince (start) << "ms" << std::endl;
}

void AudioApplication::releaseResources()
{
}

bool AudioApplication::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto isMonoOrStereo = [] (const juce::AudioChannelSet& set)
    { return set == juce::AudioChannelSet::mono() || set == juce::AudioChannelSet::stereo(); };

    // Input and output are judged separately, so mono in and stereo out passes. A disabled main
    // bus is refused, and buses beyond the main ones are not looked at.
    return isMonoOrStereo (layouts.getMainInputChannelSet()) && isMonoOrStereo (layouts.getMainOutputChannelSet());
}

// With one input and two outputs, channel 1 is cleared and channel 0 keeps its input. A buffer
// already marked as cleared needs no work.
void AudioApplication::clearSurplusOutputs (juce::AudioBuffer<float>& buffer) const
{
    // An output channel without an input holds whatever the host left in it.
    if (! buffer.hasBeenCleared())
        for (auto channel = getTotalNumInputChannels(); channel < getTotalNumOutputChannels(); ++channel)
            buffer.clear (channel, 0, buffer.getNumSamples());
}

void AudioApplication::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages)
{
    // Comes before the modules, so they read silence and not leftovers in the channels without an
    // input.
    clearSurplusOutputs (buffer);
    processModules (buffer, midiMessages);
}

void AudioApplication::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages)
{
    clearSurplusOutputs (buffer);
    processBypassed (buffer, midiMessages);
}

void AudioApplication::resetAudio()
{
    resetAudioState();
}

//==============================================================================
int AudioApplication::getNumPrograms()
{
    // The host is shown a single fixed program, and its calls to select or rename one do nothing.
    // Presets arrive through loadProgram instead.
    return 1;
}

int AudioApplication::getCurrentProgram()
{
    return 0;
}

void AudioApplication::setCurrentProgram (int)
{
}

const juce::String AudioApplication::getProgramName (int)
{
    return "Default";
}

void AudioApplication::changeProgramName (int, const juce::String&)
{
}

//==============================================================================
nlohmann::json AudioApplication::getProgramAttribute (const std::string& key) const
{
    const std::lock_guard lock (programMutex);
    return currentProgram.findMetadata (key).value;
}

// Validates, stores, then applies. The value is stored before the hook runs, so that if the hook
// throws, applyAttributeSilently can overwrite it with the default. The result reports validation
// only: it is a success even when the default took the value's place.
OperationResult AudioApplication::setProgramAttribute (const std::string& key, const nlohmann::json& value)
{
    auto result = validateProgramAttribute (key, value);

    if (result.succeeded)
    {
        {
            const std::lock_guard lock (programMutex);
            currentProgram.setMetadataValue (key, value);
        }

        applyAttributeSilently (key, value);
    }

    return result;
}

OperationResult AudioApplication::setProgramAttributeWithUndo (const std::string& key, const nlohmann::json& value)
{
    nlohmann::json oldValue;

    // The old value stays null when the program had no such key, and undoing the step then sets
    // null.
    if (const std::lock_guard lock (programMutex); currentProgram.getMetadataMap().count (key) != 0)
        oldValue = currentProgram.findMetadata (key).value;

    auto result = setProgramAttribute (key, value);

    // A refused value changed nothing, so it leaves no undo step.
    if (result.succeeded)
        undoHandler.addStep ({ "Metadata", key, oldValue, value });

    return result;
}

void AudioApplication::applyAttributeSilently (const std::string& key, const nlohmann::json& value)
{
    // A damaged value (the wrong JSON type for its key) must not take the host down: the attribute then
    // counts as its default.
    try
    {
        // The hook drives the same programmable components as the forwarded parameters do, and those keep
        // their programs unguarded: one change at a time. The audio thread never waits for this lock.
        const std::lock_guard lock (programMutex);
        // Throwing a std::exception is how the hook turns a value down.
        programAttributeChanged (key, value);
    }
    catch (const std::exception&)
    {
        // Falls back to the prototype's value: it is stored, then applied through the same method.
        // If the default throws as well, the value now equals it and the recursion ends. A key the
        // prototype lacks keeps its stored value.
        const auto& defaults = prototype.getMetadataMap();

        if (const auto entry = defaults.find (key); entry != defaults.end() && entry->second.value != value)
        {
            {
                const std::lock_guard lock (programMutex);
                currentProgram.setMetadataValue (key, entry->second.value);
            }

            applyAttributeSilently (key, entry->second.value);
        }
    }
}

nlohmann::json AudioApplication::getSessionMetadata (const std::string& key) const
{
    const std::lock_guard lock (sessionMutex);
    const auto entry = sessionMetadata.find (key);
    // An unknown key gives a null JSON value, and the lookup does not insert it.
    return entry != sessionMetadata.end() ? entry->second : nlohmann::json();
}

OperationResult AudioApplication::setSessionMetadata (const std::string& key, const nlohmann::json& value)
{
    auto result = validateSessionMetadata (key, value);

    if (result.succeeded)
    {
        // The store takes and releases sessionMutex by itself, so the hook below runs without it
        // and may read session values.
        storeSessionMetadata (key, value);
        sessionMetadataChanged (key, value);
    }

    return result;
}

void AudioApplication::storeSessionMetadata (const std::string& key, const nlohmann::json& value)
{
    const std::lock_guard lock (sessionMutex);
    sessionMetadata[key] = value;
}

//==============================================================================
void AudioApplication::loadProgram (const Program& program)
{
    {
        // A value the host published before this load is applied now, under the same lock, so the forwarding
        // thread cannot write it over the loaded program between here and the reload.
        const std::lock_guard lock (programMutex);
        flushParameterChanges();
        currentProgram.loadFrom (program);
        // Cleared after the flush, which would have set it for any pending value.
        currentProgram.setModified (false);
    }

    // Passes the loaded values on to the host parameters and the attribute hooks, and drops the
    // undo steps of the program before.
    reloadCurrentProgram();
    sendActionMessage ("Loaded Program Names Changed");
}

// Stores only: unlike setProgramAttribute it neither validates, calls the hook nor records a step.
void AudioApplication::storeProgramAttribute (const std::string& key, const nlohmann::json& value)
{
    const std::lock_guard lock (programMutex);
    currentProgram.setMetadataValue (key, value);
}

void AudioApplication::reloadCurrentProgram()
{
    const auto start = std::chrono::steady_clock::now();

    {
        const std::lock_guard lock (programMutex);

        // Publishing the program's own values to the host is no change of the program: a freshly loaded preset
        // stays unmodified (a restored state sets its flag after this).
        const auto wasModified = currentProgram.isModified();

        for (auto* parameter : hostParameters)
            parameter->setValueNotifyingHost (currentProgram.getParameter (parameter->getProgramIndex())->value);

        // Consumes the flags raised by the notifications above while the lock is still held. Left
        // to the forwarding thread, they would mark the program modified after its flag had been
        // put back.
        flushParameterChanges();
        currentProgram.setModified (wasModified);
    }

    // Byte order of the keys, except that the capture descriptions come after the models they describe.
    for (const bool captraPass : { false, true })
        for (const auto& [key, entry] : currentProgram.getMetadataMap())
            if (isCaptraKey (key) == captraPass && validateProgramAttribute (key, entry.value).succeeded)
                applyAttributeSilently (key, entry.value);

    // Earlier steps hold values of the replaced program, which an undo would write into this one.
    undoHandler.clear();
    sendActionMessage ("Performed reloadCurrentProgram");
    std::cout << "Sorvik::juce_ext::AudioApplication::reloadCurrentProgram took " << millisecondsSince (start)
              << std::endl;
}

void AudioApplication::resetToDefaultProgram()
{
    loadProgram (Program ("Default", prototype));
}

//==============================================================================
std::string AudioApplication::writeState()
{
    nlohmann::json state;

    {
        const std::lock_guard lock (programMutex);
        // Host values still waiting for the forwarding thread go into the saved state. The same
        // lock covers the conversion, so no change slips in between.
        flushParameterChanges();
        state = currentProgram.toJson();
    }

    // Some hosts save from a thread of their own while the editor writes session values.
    if (const std::lock_guard lock (sessionMutex); ! sessionMetadata.empty())
        state["Session Metadata"] = nlohmann::json (sessionMetadata);

    auto text = state.dump();
    // Marks the end for readState and counts in the size given to the host. JSON output escapes a
    // NUL inside a string, so the first one found is this.
    text.push_back ('\0');
    return text;
}

void AudioApplication::getStateInformation (juce::MemoryBlock& destData)
{
    const auto text = writeState();
    destData.replaceAll (text.data(), text.size());
}

// Tries the text as JSON, then the decoded text, then whatever DamagedProgramReader can salvage.
// Callers tell the outcomes apart by the result's message as well as its success. A salvaged state
// returns early, so session stays as it was passed in.
OperationResult AudioApplication::readState (const char* text, std::size_t size, Program& program,
                                             nlohmann::json& session)
{
    // The elements point into the parser's own memory, so it must outlive root, and each new parse
    // invalidates the elements of the last.
    simdjson::dom::parser parser;
    simdjson::dom::element root;

    // A NUL ends the input: the writer appends one.
    const auto length = std::find (text, text + size, '\0') - text;

    if (parser.parse (text, static_cast<std::size_t> (length)).get (root) != simdjson::SUCCESS)
    {
        juce::MemoryBlock decoded;

        // An empty decoded block has no data pointer at all, which the parser must not be handed.
        if (! stateEncryptor->decode (juce::MemoryBlock (text, static_cast<std::size_t> (length)), decoded).succeeded
            || decoded.isEmpty()
            || parser.parse (static_cast<const char*> (decoded.getData()), decoded.getSize()).get (root)
                   != simdjson::SUCCESS)
        {
            // A cut or locally damaged state still holds most of the user's values; only one with none of them
            // readable is no state at all.
            const auto salvaged =
                DamagedProgramReader::read (std::string_view (text, static_cast<std::size_t> (length)), program);

            // The salvaged values are written out and parsed again because fromJson takes a
            // simdjson element.
            if (! salvaged || parser.parse (salvaged->dump()).get (root) != simdjson::SUCCESS)
                return OperationResult::failure ("State is not JSON.");

            // May be null: the default createBackwardCompatibilityHandler returns none.
            const auto handler = createBackwardCompatibilityHandler();
            auto result = program.fromJson (root, handler.get());

            if (result.succeeded)
                result.message = damagedStateMessage;

            return result;
        }
    }

    // Read before the program, so the session values are filled in even when fromJson then fails.
    if (simdjson::dom::element metadata;
        root.is_object() && root["Session Metadata"].get (metadata) == simdjson::SUCCESS)
        session = Program::jsonFromElement (metadata);

    const auto handler = createBackwardCompatibilityHandler();
    return program.fromJson (root, handler.get());
}

void AudioApplication::setStateInformation (const void* data, int sizeInBytes)
{
    // Held for the whole restore, so two restores cannot interleave their session values and
    // programs.
    const std::lock_guard lock (stateMutex);

    // Whatever the host hands back, nothing may escape into it: a chunk that cannot be read at all gives the
    // default program, one that reads but is damaged keeps the current program.
    try
    {
        // Reading into a separate program leaves the current one untouched until the result is
        // known.
        Program restored ("Default", prototype);
        nlohmann::json session;
        const auto* bytes = static_cast<const char*> (data);
        // A null pointer or a size of zero or less counts as empty input.
        const auto size = data != nullptr && sizeInBytes > 0 ? static_cast<std::size_t> (sizeInBytes) : 0;

        const auto result = readState (bytes != nullptr ? bytes : "", size, restored, session);

        // Must match the failure text in readState letter for letter; any other failure keeps the
        // current program.
        if (result.message == "State is not JSON.")
        {
            resetToDefaultProgram();
            return;
        }

        // Goes through the validating setter, so each value can be refused by itself and accepted
        // ones reach the hook. It precedes the success check, so session values are restored even
        // if the program is not.
        if (session.is_object())
            for (const auto& [key, value] : session.items())
                setSessionMetadata (key, value);

        if (! result.succeeded)
            return;

        if (result.message == damagedStateMessage)
            std::cerr << "Sorvik::juce_ext::AudioApplication: the state was damaged; every value that could still be "
                         "read was restored"
                      << std::endl;

        // Older programs are raised to the layout's version once read.
        if (restored.getVersion() < prototype.getVersion())
            restored.setVersion (prototype.getVersion());

        loadProgram (restored);
        // Comes after the load, so an override finds the program in place and its modified flag
        // cleared.
        stateRestored (restored);
    }
    catch (const std::exception&)
    {
    }
}

//==============================================================================
OperationResult AudioApplication::validateProgramAttribute (const std::string&, const nlohmann::json&)
{
    return OperationResult::success();
}

// Called with programMutex held; an override may throw a std::exception to have the default used
// instead.
void AudioApplication::programAttributeChanged (const std::string&, const nlohmann::json&)
{
}

void AudioApplication::parameterValueChanged (int, float)
{
}

// Runs on whichever thread publishes the value, before the forwarder hears of it, so an override
// should neither block nor allocate. An exception leaving it would end the process.
void AudioApplication::parameterValuePublished (int, float) noexcept
{
}

OperationResult AudioApplication::validateSessionMetadata (const std::string&, const nlohmann::json&)
{
    return OperationResult::success();
}

void AudioApplication::sessionMetadataChanged (const std::string&, const nlohmann::json&)
{
}

std::unique_ptr<Program::BackwardCompatibilityHandler> AudioApplication::createBackwardCompatibilityHandler()
{
    return nullptr;
}

void AudioApplication::stateRestored (const Program&)
{
}
} // namespace Sorvik::juce_ext
