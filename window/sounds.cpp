#include "window/sounds.h"

#include <QApplication>

#include <dlfcn.h>

namespace quorba::window {

namespace {

// The few entry points of libcanberra that are used, by their C signatures.
using createFunction = int (*)(void** context);
using destroyFunction = int (*)(void* context);
using playFunction = int (*)(void* context, unsigned id, ...);

constexpr const char* propertyEventId = "event.id";
constexpr const char* propertyEventDescription = "event.description";

} // namespace

sounds::~sounds() {
    if (context)
        if (auto destroy = reinterpret_cast<destroyFunction>(::dlsym(library, "ca_context_destroy")))
            destroy(context);
    if (library)
        ::dlclose(library);
}

const char* sounds::eventName(run::sound which) { return which == run::sound::warning ? "dialog-warning" : "complete"; }

bool sounds::ensureContext() {
    if (!triedLoading) {
        triedLoading = true;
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
