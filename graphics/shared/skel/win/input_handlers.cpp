// The keyboard, mouse and pad handler slots.
#include "graphics/shared/skel/win/skeleton_state.h"

namespace {

// An unset slot or a null handler answers SKEL_RESULT_NOT_HANDLED; kind is not range-checked here,
// and only the shell's constants reach it.
std::int32_t Send(std::int32_t kind, std::int32_t event, void* data) {
    const SkelInputSlot& slot = gSkel.inputs[kind];
    if (!slot.installed || slot.handler == nullptr) return SKEL_RESULT_NOT_HANDLED;
    return slot.handler(event, data);
}

}  // namespace

std::int32_t SkelSetInputHandler(std::int32_t kind, SkelInputHandler handler) {
    // Kinds 0 to 2 index the three slots; anything else would fall outside gSkel.inputs.
    if (kind < SKEL_INPUT_KEYBOARD || kind > SKEL_INPUT_PAD) return SKEL_RESULT_FAIL;
    gSkel.inputs[kind] = SkelInputSlot{handler, handler != nullptr};
    return SKEL_RESULT_SUCCESS;
}

std::int32_t SkelSendKeyboardEvent(std::int32_t event, void* data) {
    return Send(SKEL_INPUT_KEYBOARD, event, data);
}

std::int32_t SkelSendMouseEvent(std::int32_t event, void* data) {
    return Send(SKEL_INPUT_MOUSE, event, data);
}
