#include "window/sounds.h"

#include <QApplication>

#include <dlfcn.h>

namespace quorba::window {

namespace {

// The few entry points of libcanberra that are used, by their C signatures.
using createFunction = int (*)(void** context);
using destroyFunction = int (*)(void* context);
using playFunction = int (*)(void* context, unsigned id, ...);

// ALSA's error handler, by its C signature; ALSA prints every failure to
// find a sound device on standard error unless it is given one.
using alsaErrorHandler = void (*)(const char* file, int line, const char* function, int err, const char* fmt, ...);
using setAlsaErrorHandler = int (*)(alsaErrorHandler handler);

extern "C" void ignoreAlsaError(const char*, int, const char*, int, const char*, ...) {}

constexpr const char* propertyEventId = "event.id";
constexpr const char* propertyEventDescription = "event.description";

} // namespace

sounds::~sounds() {
    if (context)
        if (auto destroy = reinterpret_cast<destroyFunction>(::dlsym(library, "ca_context_destroy")))
            destroy(context);
    if (library)
        ::dlclose(library);
    if (alsa)
        ::dlclose(alsa);
}

void sounds::silenceAlsa() {
    // The sound library's ALSA driver uses this same copy of ALSA, loaded once.
    alsa = ::dlopen("libasound.so.2", RTLD_LAZY | RTLD_LOCAL);
    if (auto set = alsa ? reinterpret_cast<setAlsaErrorHandler>(::dlsym(alsa, "snd_lib_error_set_handler")) : nullptr)
        set(&ignoreAlsaError);
}

const char* sounds::eventName(run::sound which) { return which == run::sound::warning ? "dialog-warning" : "complete"; }

bool sounds::ensureContext() {
    if (!triedLoading) {
        triedLoading = true;
        silenceAlsa(); // no sound device is no failure, and nothing to tell
        library = ::dlopen("libcanberra.so.0", RTLD_LAZY | RTLD_LOCAL);
        auto create = library ? reinterpret_cast<createFunction>(::dlsym(library, "ca_context_create")) : nullptr;
        if (create && create(&context) != 0)
            context = nullptr;
    }
    return context != nullptr;
}

void sounds::play(run::sound which) {
    if (ensureContext()) {
        if (auto playSound = reinterpret_cast<playFunction>(::dlsym(library, "ca_context_play"))) {
            const char* description = which == run::sound::warning ? "Quorba: some files failed" : "Quorba: done";
            if (playSound(context, 0, propertyEventId, eventName(which), propertyEventDescription, description,
                          static_cast<const char*>(nullptr)) == 0)
                return;
        }
    }
    QApplication::beep();
}

} // namespace quorba::window
