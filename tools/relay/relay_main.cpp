// Bridges the frames of two network interfaces, impairing the IPv4 ones:
//   ostrel_relay IF_A IF_B [--loss P] [--duplicate P] [--reorder P]
//                [--delay S] [--jitter S] [--reorder-delay S] [--seed N] [--seconds S]
// Run it in a network namespace that holds one end of two veth pairs.
#include "host/host_socket.h"
#include "tools/relay/impairment.h"
#include "tools/support/tool_main.h"
#include "tools/support/tool_usage.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr int32_t FRAME_BYTES = 65536;
// The Ethernet type field follows the two 6-byte MAC addresses; IPv4 is 0x0800.
constexpr int ETHERTYPE_OFFSET = 12;

// Written only by the signal handler; a volatile sig_atomic_t is the type a handler may set.
volatile std::sig_atomic_t stop = 0;

void on_signal(int)
{
    stop = 1;
}

double now_seconds()
{
    using Clock = std::chrono::steady_clock;
    // Fixed on the first call, so every time is in seconds since then; the impairment's schedule
    // and the --seconds limit share this clock.
    static const Clock::time_point start = Clock::now();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

bool is_ipv4(const uint8_t* frame, int32_t length)
{
    // Needs at least the 14-byte Ethernet header before the type field can be read.
    return length > ETHERTYPE_OFFSET + 1 && frame[ETHERTYPE_OFFSET] == 0x08 && frame[ETHERTYPE_OFFSET + 1] == 0x00;
}

// A veth leaves the UDP checksum of a frame it sends to be filled in later;
// a frame taken off it raw and sent on would arrive with a wrong one. For
// IPv4, a zero checksum means none.
void clear_udp_checksum(uint8_t* frame, int32_t length)
{
    const int32_t ip = ETHERTYPE_OFFSET + 2;
    // The IPv4 header starts at byte 14; its protocol byte 9 must be 17 (UDP), and at least the
    // 20-byte minimum header must be present.
    if (length < ip + 20 || frame[ip + 9] != 17) {
        return;
    }
    // The fragment offset is the low 13 bits of bytes 6 and 7, and only offset 0 holds the UDP
    // header.
    const int fragment_offset = (frame[ip + 6] & 0x1F) << 8 | frame[ip + 7];
    // The header length counts 32-bit words, so 0x45 gives 20 bytes; the UDP checksum sits at
    // bytes 6 and 7 after it.
    const int32_t header = (frame[ip] & 0x0F) * 4;
    if (fragment_offset != 0 || length < ip + header + 8) {
        return;
    }
    frame[ip + header + 6] = 0;
    frame[ip + header + 7] = 0;
}

constexpr const char* OPTIONS[] = {"--loss",   "--duplicate",     "--reorder", "--delay",
                                   "--jitter", "--reorder-delay", "--seed",    "--seconds"};
const tools::ToolUsage USAGE{"ostrel_relay",
                             "usage: ostrel_relay IF_A IF_B [--loss P] [--duplicate P] [--reorder P] [--delay S] "
                             "[--jitter S] [--reorder-delay S] [--seed N] [--seconds S]\n",
                             OPTIONS};

} // namespace

namespace {

int run(int argc, char** argv)
{
    if (const std::optional<int> done = tools::answer_usage(USAGE, argc, argv)) {
        return *done;
    }
    if (argc < 3) {
        return tools::usage_error(USAGE);
    }
    ImpairmentSettings settings;
    double seconds = 60.0;
    // Options are read as name and value pairs from argv[3] on, such as "--loss 0.1 --seed 7"; a
    // trailing name without a value is ignored, an unknown name is a usage error, and an
    // unreadable number reads as 0.
    for (int i = 3; i + 1 < argc; i += 2) {
        const char* const name = argv[i];
        const double value = std::atof(argv[i + 1]);
        if (std::strcmp(name, "--loss") == 0) {
            settings.loss = value;
        } else if (std::strcmp(name, "--duplicate") == 0) {
            settings.duplicate = value;
        } else if (std::strcmp(name, "--reorder") == 0) {
            settings.reorder = value;
        } else if (std::strcmp(name, "--delay") == 0) {
            settings.delay = value;
        } else if (std::strcmp(name, "--jitter") == 0) {
            settings.jitter = value;
        } else if (std::strcmp(name, "--reorder-delay") == 0) {
            settings.reorder_delay = value;
        } else if (std::strcmp(name, "--seed") == 0) {
            settings.seed = std::strtoull(argv[i + 1], nullptr, 10);
        } else if (std::strcmp(name, "--seconds") == 0) {
            seconds = value;
        } else {
            return tools::usage_error(USAGE);
        }
    }
    const int fds[2] = {host::frame_open(argv[1]), host::frame_open(argv[2])};
    if (fds[0] < 0 || fds[1] < 0) {
        std::fprintf(stderr, "relay: can't open %s and %s (error %d)\n", argv[1], argv[2], host::socket_error());
        return 1;
    }
    // A signal only ends the loop, so the counters are still printed and both interfaces closed.
    std::signal(SIGTERM, on_signal);
    std::signal(SIGINT, on_signal);
    Impairment impairment(settings);
    std::vector<uint8_t> frame(FRAME_BYTES);
    int64_t passed = 0;
    while (stop == 0 && now_seconds() < seconds) {
        // Waits at most 50 ms, cut down to the next due frame, so a frame due in 0.012 s waits 12
        // ms.
        double wait = 0.05;
        const double next = impairment.next_time();
        if (next >= 0.0) {
            wait = next - now_seconds();
            wait = wait < 0.0 ? 0.0 : (wait > 0.05 ? 0.05 : wait);
        }
        bool ready[2] = {false, false};
        // Rounded up to whole milliseconds, so 0.3 ms waits 1 ms rather than 0 and the loop does
        // not spin before a frame is due; 0 stays 0. A failed wait ends the relay.
        if (host::wait_readable(fds, 2, static_cast<int>(wait * 1000.0 + 0.999), ready) < 0) {
            break;
        }
        for (int side = 0; side < 2; ++side) {
            // Bounded so that one busy side cannot starve the other.
            for (int n = 0; ready[side] && n < 256; ++n) {
                // An error stops reading this side for this round; an empty frame still counts
                // toward the 256.
                const int32_t length = host::frame_receive(fds[side], frame.data(), FRAME_BYTES);
                if (length < 0) {
                    break;
                }
                if (length == 0) {
                    continue;
                }
                // Only IPv4 passes through the impairment, tagged with the other side's index so
                // it goes out on the opposite interface; other frames (ARP, for one) are passed on
                // at once, unimpaired.
                if (is_ipv4(frame.data(), length)) {
                    clear_udp_checksum(frame.data(), length);
                    impairment.send(frame.data(), length, now_seconds(), 1 - side);
                } else {
                    host::frame_send(fds[1 - side], frame.data(), length);
                }
            }
        }
        Impairment::Delivery d;
        // Sends every frame already due, not just one per round.
        while (impairment.take(now_seconds(), &d)) {
            host::frame_send(fds[d.tag], d.bytes.data(), static_cast<int32_t>(d.bytes.size()));
            ++passed;
        }
    }
    // passed counts only frames that left the impairment; non-IPv4 frames are not counted
    // anywhere.
    std::printf("relay frames %lld\nrelay lost %lld\nrelay duplicated %lld\nrelay reordered %lld\nrelay passed %lld\n",
                static_cast<long long>(impairment.sent), static_cast<long long>(impairment.lost),
                static_cast<long long>(impairment.duplicated), static_cast<long long>(impairment.reordered),
                static_cast<long long>(passed));
    host::frame_close(fds[0]);
    host::frame_close(fds[1]);
    return 0;
}

} // namespace

int main(int argc, char** argv) { return tools::run_tool("ostrel_relay", run, argc, argv); }
