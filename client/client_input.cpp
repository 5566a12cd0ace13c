/*
 * Keeps, for each input code, a bound action or press and release command texts, and turns each
 * time slice's key events and polled device state into action values and queued impulses.
 * init_input sizes the tables as the keyboard codes plus one fixed block per device, and
 * done_input frees them with their command strings. build_input clears the impulses and seeds each
 * held action at 1 or 0. process_input_events then adds or subtracts the share of the slice each
 * key was down, and poll_input_device adds button and axis amounts. holders_ records which codes
 * keep each action down, and press_action and release_action share it with key events.
 */
#include "client/client_input.h"

#include "core/cons_cmd.h"
#include "core/console.h"
#include "core/input_event.h"
#include "core/kassert.h"
#include "core/key_names.h"
#include "core/print.h"
#include "platform/input_device.h"
#include "platform/message_pump.h"

#include <cstring>
#include <new>

namespace {

const char* code_name(uint32_t code)
{
    const char* const name = key_to_name(code);
    // Codes without a name show as "?" in the warnings.
    return name != nullptr ? name : "?";
}

} // namespace

int ClientInput::init_input(const InputDevices& devices)
{
    done_input();
    devices_ = devices;
    // With two devices the table holds INPUT_KEY_CODES + 2 * INPUT_CODES_PER_DEVICE codes; a count
    // of zero or less gives the keyboard codes alone.
    const int count = INPUT_KEY_CODES + INPUT_CODES_PER_DEVICE * (devices.count > 0 ? devices.count : 0);
    actions_ = new (std::nothrow) uint8_t[static_cast<size_t>(count)];
    // The trailing () makes every command slot start null, which the per-slot delete[] in
    // done_input relies on.
    press_ = new (std::nothrow) char*[static_cast<size_t>(count)]();
    release_ = new (std::nothrow) char*[static_cast<size_t>(count)]();
    // Masks start at zero, so a button already down at the first poll counts as newly pressed.
    device_masks_ = new (std::nothrow) uint32_t[static_cast<size_t>(devices.count > 0 ? devices.count : 1)]();
    if (actions_ == nullptr || press_ == nullptr || release_ == nullptr || device_masks_ == nullptr) {
        // code_count_ is still 0 here (done_input cleared it), so this call frees the tables
        // without walking slots that were never filled.
        done_input();
        return 0;
    }
    // The count is set only once every table exists, and it bounds every later index through
    // valid_code.
    code_count_ = count;
    // Every code starts bound to IA_COUNT, which stands for no action.
    std::memset(actions_, IA_COUNT, static_cast<size_t>(count));
    for (auto& h : holders_) {
        for (int& code : h) {
            // -1 marks a free holder slot, which holding(action, -1) looks for.
            code = -1;
        }
    }
    for (float& v : values_) {
        v = 0.0f;
    }
    impulse_count_ = 0;
    return 1;
}

void ClientInput::done_input()
{
    delete[] device_masks_;
    device_masks_ = nullptr;
    // done_input can run any number of times; with code_count_ 0 it skips the slots.
    for (int i = 0; i < code_count_; ++i) {
        delete[] press_[i];
        delete[] release_[i];
    }
    delete[] press_;
    delete[] release_;
    delete[] actions_;
    press_ = nullptr;
    release_ = nullptr;
    actions_ = nullptr;
    code_count_ = 0;
    devices_ = InputDevices{};
}

int ClientInput::replace_text(char*& slot, const char* text)
{
    // The copy is made before the old text is freed, so a failed allocation leaves the slot as it
    // was and returns 0; null text just clears it.
    char* copy = nullptr;
    if (text != nullptr) {
        const size_t n = std::strlen(text);
        copy = new (std::nothrow) char[n + 1];
        if (copy == nullptr) {
            return 0;
        }
        std::memcpy(copy, text, n + 1);
    }
    delete[] slot;
    slot = copy;
    return 1;
}

void ClientInput::bind_action(int code, int action)
{
    K_ASSERT(valid_code(code));
    (void)replace_text(press_[code], nullptr);
    (void)replace_text(release_[code], nullptr);
    // replace_text with null never allocates, so its results are ignored.
    actions_[code] = static_cast<uint8_t>(action);
}

int ClientInput::bind_press_command(int code, const char* text)
{
    K_ASSERT(valid_code(code));
    if (replace_text(press_[code], text) == 0) {
        return 0;
    }
    // A command binding drops the action, just as bind_action drops both commands.
    actions_[code] = IA_COUNT;
    return 1;
}

int ClientInput::bind_release_command(int code, const char* text)
{
    K_ASSERT(valid_code(code));
    if (replace_text(release_[code], text) == 0) {
        return 0;
    }
    actions_[code] = IA_COUNT;
    return 1;
}

void ClientInput::unbind(int code)
{
    bind_action(code, IA_COUNT);
}

bool ClientInput::queue_impulse(int action, uint32_t release_bit)
{
    // Once INPUT_IMPULSES wait, further impulses of the slice are dropped and false returned.
    if (impulse_count_ >= INPUT_IMPULSES) {
        return false;
    }
    const uint32_t number = static_cast<uint32_t>(action - IA_IMPULSE_FIRST);
    K_ASSERT(number < IA_IMPULSECOUNT);
    // The byte is the action's number counted from IA_IMPULSE_FIRST, OR'd with the release bit.
    // The fourth impulse action is 3 when pressed and 0x83 when released.
    impulses_[impulse_count_++] = static_cast<uint8_t>(number | release_bit);
    return true;
}

// Returns the holder slot where code holds action, or -1; passing -1 as code finds a free slot.
int ClientInput::holding(int action, int code) const
{
    for (int i = 0; i < INPUT_HOLDERS; ++i) {
        if (holders_[action][i] == code) {
            return i;
        }
    }
    return -1;
}

bool ClientInput::held(int action) const
{
    for (const int code : holders_[action]) {
        if (code != -1) {
            return true;
        }
    }
    return false;
}

// Impulse actions queue a press; held actions take a free slot for code. The same code twice is
// refused, so at most INPUT_HOLDERS different codes hold one action.
int ClientInput::press_action(int action, int code)
{
    if (is_impulse_action(action)) {
        return queue_impulse(action, 0) ? 1 : 0;
    }
    if (!is_held_action(action)) {
        return 0;
    }
    if (holding(action, code) >= 0) {
        print_format(P_DEBUG, "Duplicate input code (%d) for action '%s' !", code, input_action_name(action));
        return 0;
    }
    const int free_slot = holding(action, -1);
    if (free_slot < 0) {
        print_format(P_DEBUG, "Too many events are causing Kavrin action '%s' !", input_action_name(action));
        return 0;
    }
    holders_[action][free_slot] = code;
    return 1;
}

// Only a code that pressed the action frees its slot; the action stays held while other slots
// remain filled.
int ClientInput::release_action(int action, int code)
{
    if (is_impulse_action(action)) {
        return queue_impulse(action, NETM_IMF_RELEASE) ? 1 : 0;
    }
    if (!is_held_action(action)) {
        return 0;
    }
    const int i = holding(action, code);
    if (i < 0) {
        return 0;
    }
    holders_[action][i] = -1;
    return 1;
}

void ClientInput::run_command(ConsCmd* commands, const char* text)
{
    if (text != nullptr && commands != nullptr) {
        (void)commands->add_text(text);
    }
}

int ClientInput::build_input(double from, double to, Console* console, ConsCmd* commands)
{
    // Impulses belong to one slice, so they are cleared even when the slice is empty.
    impulse_count_ = 0;
    if (from == to) {
        // Between the clock's ticks the last slice's values stand: the server
        // keeps the last record it reads, and a record of held keys alone would
        // undo the slice's mouse motion and key fractions before its tick. An
        // action held or let go since (a console command) changes at once.
        for (int a = 0; a < IA_HELD_COUNT; ++a) {
            const bool h = held(a);
            // Say the last slice ended at 0.6 with the action held. If it is still held, it stays
            // at 0.6; if a command has since let it go, it drops to 0.
            values_[a] = h == slice_held_[a] ? slice_values_[a] : (h ? 1.0f : 0.0f);
        }
        return 1;
    }
    // Slices must move forward, so span below is positive.
    K_ASSERT(from < to);
    for (int a = 0; a < IA_HELD_COUNT; ++a) {
        // An action already held counts the whole slice; a key up later subtracts what remained.
        values_[a] = held(a) ? 1.0f : 0.0f;
    }
    process_input_events(from, to, console, commands);
    for (int d = 0; d < devices_.count; ++d) {
        const InputDevice* const device = devices_.devices[d];
        if (device != nullptr && device->valid != 0) {
            poll_input_device(d, from, to, commands);
        }
    }
    for (int a = 0; a < IA_HELD_COUNT; ++a) {
        // These are kept for the empty slices that follow.
        slice_values_[a] = values_[a];
        slice_held_[a] = held(a);
    }
    return 1;
}

void ClientInput::process_input_events(double from, double to, Console* console, ConsCmd* commands)
{
    K_ASSERT(console && commands);
    const double span = to - from;
    while (const InputEvent* const e = pump_messages(from, to)) {
        if (e->time > to) {
            print_format(P_WARNING, "Event %s is newer than %f !", code_name(e->key_code), to);
            // An event past the slice's end stops processing for this slice.
            return;
        }
        if (e->time < from) {
            // An old event is still processed; its fraction comes out above 1.
            print_format(P_WARNING, "Event %s too old (e->time=%f,time=%f) !", code_name(e->key_code), e->time, from);
        }
        if (console->input_key(*e) != 0) {
            // A key the console takes never reaches the bindings.
            continue;
        }
        const int code = static_cast<int>(e->key_code);
        if (!valid_code(code)) {
            continue;
        }
        const int act = actions_[code];
        // The share of the slice left after the event. For the slice [10.0, 10.1] and an event at
        // 10.025, this is 0.075 / 0.1 = 0.75.
        const float fraction = static_cast<float>((to - e->time) / span);
        if (e->kind == INPUT_KEY_DOWN) {
            // The press command runs whether or not an action is bound.
            run_command(commands, press_[code]);
            if (act == IA_COUNT) {
                continue;
            }
            K_ASSERT(act < IA_COUNT);
            if (is_impulse_action(act)) {
                (void)queue_impulse(act, 0);
                continue;
            }
            // Only the first holder adds its fraction, so a second key on an action already down
            // adds nothing.
            if (!held(act)) {
                values_[act] += fraction;
            }
            (void)press_action(act, code);
        } else if (e->kind == INPUT_KEY_UP) {
            run_command(commands, release_[code]);
            if (act == IA_COUNT) {
                continue;
            }
            if (is_impulse_action(act)) {
                (void)queue_impulse(act, NETM_IMF_RELEASE);
                continue;
            }
            const int i = holding(act, code);
            // A key up from a code that holds nothing changes no value. For an action held from
            // the start, releasing at fraction 0.25 leaves 0.75.
            if (i >= 0) {
                holders_[act][i] = -1;
                values_[act] -= fraction;
            }
        }
    }
}

void ClientInput::poll_input_device(int d, double from, double to, ConsCmd* commands)
{
    InputDeviceState state;
    devices_.devices[d]->read(state, from, to);
    // Device 1's codes start at INPUT_KEY_CODES + INPUT_CODES_PER_DEVICE: buttons first, then the
    // axes from INPUT_AXIS_BASE.
    const int base = INPUT_KEY_CODES + INPUT_CODES_PER_DEVICE * d;
    const uint32_t old_mask = device_masks_[d];
    for (int b = 0; b < INPUT_DEVICE_BUTTONS; ++b) {
        const int code = base + b;
        const int act = actions_[code];
        const uint32_t bit = 1u << b;
        if ((state.buttons & bit) != 0) {
            if (is_held_action(act)) {
                // A button on a held action adds 1 on every poll while it is down, without holder
                // slots or commands.
                values_[act] += 1.0f;
            } else if ((old_mask & bit) == 0) {
                run_command(commands, press_[code]);
                if (is_impulse_action(act)) {
                    (void)queue_impulse(act, 0);
                }
            }
        } else if ((old_mask & bit) != 0) {
            run_command(commands, release_[code]);
            if (is_impulse_action(act)) {
                (void)queue_impulse(act, NETM_IMF_RELEASE);
            }
        }
    }
    const float axes[INPUT_DEVICE_AXES] = {state.x, state.y, state.z, state.r, state.u, state.v};
    for (int a = 0; a < INPUT_DEVICE_AXES; ++a) {
        const float v = axes[a];
        // Each axis has two codes, positive then negative. For axis 2 (z) at -0.5 the code is base
        // + INPUT_AXIS_BASE + 5, and 0.5 is added.
        const int code = base + INPUT_AXIS_BASE + 2 * a + (v < 0.0f ? 1 : 0);
        const int act = actions_[code];
        if (v != 0.0f && is_held_action(act)) {
            values_[act] += v > 0.0f ? v : -v;
        }
    }
    // Saved so the next poll can see which buttons changed.
    device_masks_[d] = state.buttons;
}
