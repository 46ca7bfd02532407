// vh-activation-token: asks the Wayland compositor of $WAYLAND_DISPLAY for an activation token
// (xdg_activation_v1), as a launcher does before it starts a program, and prints it. Exit status 1
// without a compositor, 2 when the compositor has no activation protocol, 3 when no token came.
#include "xdg-activation-v1-client-protocol.h"

#include <wayland-client.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Shared by both listeners through their user-data pointer; activation stays null when the
// compositor does not announce the protocol.
struct State {
    xdg_activation_v1* activation = nullptr;
    std::string token;
    bool done = false;
};

// Binds version 1 of the activation global when the registry announces it.
void global(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t)
{
    if (std::strcmp(interface, xdg_activation_v1_interface.name) == 0)
        static_cast<State*>(data)->activation = static_cast<xdg_activation_v1*>(
            wl_registry_bind(registry, name, &xdg_activation_v1_interface, 1));
}

// Removals are ignored; the listener struct still needs a function for them.
void globalRemoved(void*, wl_registry*, uint32_t) { }

void tokenDone(void* data, xdg_activation_token_v1*, const char* token)
{
    auto* state = static_cast<State*>(data);
    state->token = token;
    state->done = true;
}

} // namespace

int main()
{
    // A null name makes libwayland use WAYLAND_DISPLAY.
    wl_display* display = wl_display_connect(nullptr);
    if (!display) {
        std::fprintf(stderr, "vh-activation-token: no Wayland compositor\n");
        return 1;
    }
    State state;
    const wl_registry_listener registryListener {global, globalRemoved};
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &registryListener, &state);
    // The round trip returns once the compositor has sent its initial globals, so the check below
    // sees the activation global if there is one.
    wl_display_roundtrip(display);
    if (!state.activation) {
        std::fprintf(stderr, "vh-activation-token: the compositor offers no xdg_activation_v1\n");
        wl_display_disconnect(display);
        return 2;
    }
    const xdg_activation_token_v1_listener tokenListener {tokenDone};
    xdg_activation_token_v1* request = xdg_activation_v1_get_activation_token(state.activation);
    xdg_activation_token_v1_add_listener(request, &tokenListener, &state);
    xdg_activation_token_v1_commit(request);
    // Dispatches until the token arrives or the connection fails; there is no timeout.
    while (!state.done && wl_display_dispatch(display) != -1) { }
    xdg_activation_token_v1_destroy(request);
    xdg_activation_v1_destroy(state.activation);
    wl_registry_destroy(registry);
    wl_display_disconnect(display);
    // A failed connection and an empty token both exit with 3.
    if (!state.done || state.token.empty())
        return 3;
    std::printf("%s\n", state.token.c_str());
    return 0;
}
