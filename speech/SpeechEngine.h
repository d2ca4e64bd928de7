#pragma once
// The voice a spoken alarm talks through. The real one (Qt TextToSpeech over the desktop's
// speech service) lives in a module of its own, bosstimer-speech.so, loaded only when the
// first sentence is said, so that a program that never speaks never maps the speech
// libraries; this header is Qt Core only.
#include <QString>
#include <functional>

namespace bosstimer {

enum class TSpeechEvent {
    Started,      // the sentence Say was given is being spoken
    Finished,     // it has been said, or was stopped
    Failed,       // it cannot be said: the message says why (no speech service, no voice, …)
    Unreachable,  // Prepare found no speech service: the message says why
};

class ISpeechEngine {
public:
    // Returns promptly, also while a sentence is being spoken (which then stops).
    virtual ~ISpeechEngine() = default;
    // Starts saying `text` with a voice of `language` ("ru", "en"; the service's own voice
    // when it has none of that language) and returns at once: nothing waits for the speech
    // service, not even for it to start. Every Say ends with Finished or Failed.
    virtual void Say(const QString& text, const QString& language) = 0;
    // Reaches the speech service ahead, in the background (starting it takes a while), so that
    // the first sentence is prompt; reports Unreachable when there is none. Returns at once.
    virtual void Prepare(const QString& language) = 0;
    // Called, on the thread that made the engine and from its event loop, as a sentence is
    // started and ended.
    virtual void OnEvent(std::function<void(TSpeechEvent, const QString& message)> call) = 0;
};

// The module's one exported function: a new engine, owned by the caller. Nothing is started
// before the first Say.
inline constexpr const char* SpeechModuleSymbol = "bosstimer_speech_engine";
using TSpeechEngineEntry = ISpeechEngine* (*)();
inline constexpr const char* SpeechModuleFile = "bosstimer-speech.so";

}  // namespace bosstimer
