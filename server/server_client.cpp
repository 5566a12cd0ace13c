/*
 * Keeps client slots reset and tracks how often a connection's reliable datagrams go again.
 * clear() returns a slot to free, with its limits and resend samples cleared, then calls reset(),
 * which drops the per-world input, camera and object list. The destructor nulls the socket and
 * camera first, so clear's asserts hold. ResendWindow keeps up to RESEND_SAMPLES samples in a
 * ring, at most one per RESEND_SAMPLE_PERIOD. share() measures resends against the oldest sample
 * within a minute.
 */
#include "server/server_client.h"

#include "core/kassert.h"

ServerClient::ServerClient() { clear(); }

ServerClient::~ServerClient()
{
    // Clearing these first lets clear's asserts pass on a slot destroyed in any state.
    socket = nullptr;
    camera_id = -1;
    clear();
    objects.free();
}

void ServerClient::clear()
{
    K_ASSERT(socket == nullptr);
    K_ASSERT(camera_id == -1);
    state = SCSTATE_FREE;
    name[0] = '\0';
    cps = 0;
    flags = 0;
    rate = 0;
    update_interval = 0.0;
    rate_time = 0.0;
    ack_time = 0.0;
    logout_time = 0.0;
    disconnect_reported = false;
    answer_lines.refill();
    answer_bytes.refill();
    answers_held = 0;
    plain = false;
    displaced = false;
    kicked = false;
    joined_time = 0.0;
    entry_time = 0.0;
    entered = false;
    resends.clear();
    reset();
}

void ServerClient::reset()
{
    input_stamp = -1;
    camera_id = -1;
    for (float& a : analog) {
        a = 0.0f;
    }
    accumulated_state = 0;
    current_state = 0;
    impulse_count = 0;
    next_update_time = 0.0;
    group = 0;
    input_latch = 1;
    objects.free();
}

void ResendWindow::sample(double now, int64_t sends, int64_t resends)
{
    // The newest sample sits at (first_ + count_ - 1) % RESEND_SAMPLES; a call less than a period
    // after it is ignored.
    if (count_ > 0 && now - samples_[(first_ + count_ - 1) % RESEND_SAMPLES].time < RESEND_SAMPLE_PERIOD) {
        return;
    }
    // A full ring drops its oldest: with samples at 0..60 s, a call at 70 s advances first_ past
    // the one at 0.
    if (count_ == RESEND_SAMPLES) {
        first_ = (first_ + 1) % RESEND_SAMPLES;
        --count_;
    }
    samples_[(first_ + count_++) % RESEND_SAMPLES] = {now, sends, resends};
}

double ResendWindow::share(double now, int64_t sends, int64_t resends) const
{
    // The oldest sample no more than a minute old; none yet: everything since the start.
    Sample base{now, 0, 0};
    // Scanning oldest first picks the oldest sample still within the minute: at now 65, the one at
    // 10 s, not 0 s.
    for (int i = 0; i < count_; ++i) {
        const Sample& s = samples_[(first_ + i) % RESEND_SAMPLES];
        if (now - s.time <= 60.0) {
            base = s;
            break;
        }
    }
    const int64_t sent = sends - base.sends;
    // 200 sent and 10 resent since the base gives 0.05.
    return sent > 0 ? static_cast<double>(resends - base.resends) / static_cast<double>(sent) : -1.0;
}
