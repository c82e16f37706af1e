// Feeds arbitrary bytes to the program as its settings files (see
// FuzzedSettingsFiles.h), through the store and the whole panel, and checks what
// the run stores again: a file read whole, with a mode of 0 or 1 and sensitivities
// from 0 to 10, written as the program writes them.

#include "FuzzedSettingsFiles.h"

#include "app/SettingsFile.h"

#include "link/AmplifierState.h"
#include "panel/ConfigPanel.h"

#include <cstdlib>

namespace
{
class NoPorts final : public MidiPortService
{
public:
    juce::Array<juce::MidiDeviceInfo> getOutputPorts() override { return {}; }
    std::unique_ptr<MidiOutputPort> openOutput (const juce::String&) override { return nullptr; }
};

// The settings folders live in $FUZZ_SANDBOX (or a temporary folder). The sandbox
// is never destroyed: libFuzzer ends with exit(), after which the framework's own
// statics are already gone.
struct Sandbox
{
    Sandbox() { FuzzedSettingsFiles::useSandboxFolders(); }

    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    NoPorts ports;
};

// The store posts a message to the message loop when a value changes, and a
// fuzzer runs no loop: deliver what an input posted, so that nothing piles up.
void deliverPostedMessages()
{
    auto delivered = false;
    juce::MessageManager::callAsync ([&delivered] { delivered = true; });

    while (! delivered)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (0);
}

void require (bool condition, const juce::String& key, const juce::String& value)
{
    if (! condition)
    {
        std::fprintf (stderr, "stored %s=\"%s\"\n", key.toRawUTF8(), value.toRawUTF8());
        std::abort();
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size);

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static auto& sandbox = *new Sandbox();

    if (size == 0)
        return 0;

    FuzzedSettingsFiles::writeFiles (data, size);
    const auto userFile = SettingsStore::getUserSettingsFile();

    {
        SettingsStore store;
        store.configure();
        ConfigPanel panel (store, sandbox.ports);
    }

    deliverPostedMessages();

    juce::MemoryBlock file;
    juce::StringPairArray stored;
    require (userFile.loadFileAsData (file)
                 && SettingsFile::read (file.getData(), file.getSize(), stored, AmplifierState::keys()),
             "the file",
             "is not read whole");

    for (auto* key : { "VolumeMix", "VolumeCh1", "VolumeCh2" })
    {
        const auto value = stored[key];
        require (value == juce::String (juce::jlimit (0, 10, value.getIntValue())), key, value);
    }

    const auto mode = stored["StereoMode"];
    require (mode == "0" || mode == "1", "StereoMode", mode);
    return 0;
}
