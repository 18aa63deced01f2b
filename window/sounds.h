#pragma once

#include "run/frontEnd.h"

namespace quorba::window {

/// Where the window's two sounds go.
class soundOutput {
public:
    virtual ~soundOutput() = default;
    virtual void play(run::sound which) = 0;
};

/// The two sounds of a run's end as desktop sound-theme events. The sound
/// library is loaded when first needed; without it, or without a sound
/// device, the bell rings instead, and no sound at all is no failure.
class sounds final : public soundOutput {
public:
    sounds() = default;
    sounds(const sounds&) = delete;
    sounds& operator=(const sounds&) = delete;
    ~sounds() override;

    void play(run::sound which) override;

    /// The theme event name of a sound.
    static const char* eventName(run::sound which);

private:
    bool ensureContext();
    void silenceAlsa();

    void* alsa = nullptr;
    void* library = nullptr;
    void* context = nullptr;
    bool triedLoading = false;
};

} // namespace quorba::window
