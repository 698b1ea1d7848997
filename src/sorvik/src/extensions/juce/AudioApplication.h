#pragma once

#include "AudioApplicationParameter.h"
#include "AudioApplicationStateEncryptor.h"
#include "core/application/AbstractUndoRedoHandler.h"
#include "core/programs/OperationResult.h"
#include "core/programs/Program.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace Sorvik::juce_ext
{
/**
    The framework's JUCE processor: it owns the JUCE entry points, the current program with its attributes,
    the session values, the undo history and one host parameter per program parameter, and calls the
    application's hooks around them.

    Threads. The host may set a parameter from any thread, the audio thread included; the value is only
    published there (an atomic store and a wake-up of the forwarding thread, no lock, no allocation). The
    forwarding thread, or any message-thread operation that needs the program current
    (flushParameterChanges), stores published values into the current program and calls
    parameterValueChanged, serialised by one program mutex that the audio thread never takes; the attribute
    hooks hold the same mutex, so parameter and attribute changes reach the application one at a time.
    Attributes and session values are set on the message thread (or during a state restore, under the state
    mutex).
*/
class AudioApplication : public juce::AudioProcessor, public juce::ActionBroadcaster
{
public:
    /** Undoes and redoes parameter and "Metadata" steps. */
    class UndoRedoHandler final : public AbstractUndoRedoHandler
    {
    public:
        explicit UndoRedoHandler (AudioApplication& owner);
        void undoAction (const Action& action) override;
        void redoAction (const Action& action) override;

    private:
        void apply (const Action& action, const nlohmann::json& value);
        AudioApplication& owner;
    };

    AudioApplication (const BusesProperties& buses, const Program& prototype,
                      std::unique_ptr<AudioApplicationStateEncryptor> stateEncryptor);
    ~AudioApplication() override;

    //==============================================================================
    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    using juce::AudioProcessor::processBlock;
    using juce::AudioProcessor::processBlockBypassed;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages) override;
    void processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages) override;

    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    //==============================================================================
    /** The audio reset: the application's resetAudioState. */
    void resetAudio();

    /** Stores the value in the current program, marks it modified and tells parameterValueChanged. Not for the
        audio thread; the host parameters reach it through the forwarding. */
    void setParameterValue (int index, float normalisedValue);

    /** Applies every value the host published since the last flush, on the calling thread. */
    void flushParameterChanges();

    /** A copy of the current program's value of the attribute, taken under the program lock (a state restore on
        another thread may be rewriting the program); std::out_of_range for a key it does not hold. */
    nlohmann::json getProgramAttribute (const std::string& key) const;
    OperationResult setProgramAttribute (const std::string& key, const nlohmann::json& value);
    OperationResult setProgramAttributeWithUndo (const std::string& key, const nlohmann::json& value);

    /** A copy of the stored value taken under the session lock, or a JSON null. */
    nlohmann::json getSessionMetadata (const std::string& key) const;
    OperationResult setSessionMetadata (const std::string& key, const nlohmann::json& value);
    /** Stores without check or notification (the constructor's defaults). */
    void storeSessionMetadata (const std::string& key, const nlohmann::json& value);

    /** Copies the program's descriptive fields and every value the current program knows, then reloads. */
    void loadProgram (const Program& program);
    virtual void reloadCurrentProgram();
    void resetToDefaultProgram();

    const Program& getCurrentProgramObject() const noexcept
    {
        return currentProgram;
    }
    const Program& getPrototypeProgram() const noexcept
    {
        return prototype;
    }
    UndoRedoHandler& getUndoHandler() noexcept
    {
        return undoHandler;
    }
    AudioApplicationParameter* getHostParameter (int index) const;

    /** The bytes of a state chunk: the current program's JSON with "Session Metadata", compact, and a NUL. */
    std::string writeState();

protected:
    /** Builds one host parameter per program parameter; the reserved ones are not automatable. */
    void createHostParameters (const std::function<bool (int)>& isReserved);

    /** The audio thread's way to resetAudio: the reset runs soon on the forwarding thread. No lock, no
        allocation. */
    void requestAudioReset() noexcept;

    void setProgramModified (bool isModified);

    /** Stores the value in the current program with no check, hook or undo step: records of where the program
        came from, which drive nothing. */
    void storeProgramAttribute (const std::string& key, const nlohmann::json& value);

    /** Start once every hook's target exists; stop before any of them goes away. */
    void startParameterForwarding();
    void stopParameterForwarding();

    //==============================================================================
    virtual void processModules (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages) = 0;
    virtual void processBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages) = 0;
    virtual void setBlockSize (int maximumBlockSize) = 0;
    virtual void setSampleRate (float sampleRate) = 0;
    virtual void resetAudioState() = 0;

    virtual OperationResult validateProgramAttribute (const std::string& key, const nlohmann::json& value);
    virtual void programAttributeChanged (const std::string& key, const nlohmann::json& value);
    virtual void parameterValueChanged (int index, float normalisedValue);
    /** Any thread, the audio thread included: must not lock, allocate or throw. */
    virtual void parameterValuePublished (int index, float normalisedValue) noexcept;
    virtual OperationResult validateSessionMetadata (const std::string& key, const nlohmann::json& value);
    virtual void sessionMetadataChanged (const std::string& key, const nlohmann::json& value);
    virtual std::unique_ptr<Program::BackwardCompatibilityHandler> createBackwardCompatibilityHandler();
    /** After a state restore loaded the program read from the chunk. */
    virtual void stateRestored (const Program& restored);

    /** Held by the state restore for its whole call. */
    std::mutex stateMutex;

private:
    void clearSurplusOutputs (juce::AudioBuffer<float>& buffer) const;
    void publishParameterValue (int index, float normalisedValue) noexcept;
    void forwardParameterChanges();
    OperationResult readState (const char* text, std::size_t size, Program& program, nlohmann::json& session);
    void applyAttributeSilently (const std::string& key, const nlohmann::json& value);

    Program prototype;
    Program currentProgram;
    std::map<std::string, nlohmann::json> sessionMetadata;
    mutable std::mutex sessionMutex;
    std::unique_ptr<AudioApplicationStateEncryptor> stateEncryptor;
    UndoRedoHandler undoHandler;
    std::vector<AudioApplicationParameter*> hostParameters;

    // Published host values on their way from any thread to the current program and the hooks.
    std::unique_ptr<std::atomic<bool>[]> parameterDirty;
    std::atomic<std::uint32_t> parameterSignal { 0 };
    std::atomic<bool> forwarding { false };
    std::atomic<bool> audioResetRequested { false };
    std::thread forwarder;
    mutable std::recursive_mutex programMutex;
};
} // namespace Sorvik::juce_ext
