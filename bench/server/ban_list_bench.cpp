// bans.txt at its 64 MB bound: how long the server takes to read it, what
// the list then holds in memory, and the longest time the main loop spends
// in one Ban, Unban or BanList (the file writes run on the worker thread,
// timed apart); then 2,500 Unbans given at once while a rewrite runs, with
// a Ban after them: when the Ban's line is in the file, and how long the
// end (Quit) then waits for the file. Prints one "name value unit" line per
// figure.
//
//   bench_ban_list [FOLDER]   (a scratch folder under /tmp by default)
#include "core/background_work.h"
#include "core/print.h"
#include "server/ban_file.h"
#include "server/ban_list.h"
#include "server/ban_writes.h"
#include "tools/support/tool_usage.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <thread>

#include <time.h>

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// Processor time of the calling thread: on a machine shared with other
// work, the wall time of a call also holds the time others ran.
double thread_seconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// The wall and processor times of the longest of many calls.
struct Longest {
    double wall = 0.0;
    double cpu = 0.0;
    template <typename F>
    void time(F&& call)
    {
        const Clock::time_point t = Clock::now();
        const double c = thread_seconds();
        call();
        cpu = std::max(cpu, thread_seconds() - c);
        wall = std::max(wall, seconds_since(t));
    }
};

void quiet(int, const char*, uintptr_t) {}

// A figure of /proc/self/status in kB ("VmRSS", "VmHWM").
long status_kb(const char* name)
{
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(name, 0) == 0) {
            return std::stol(line.substr(line.find(':') + 1));
        }
    }
    return -1;
}

void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

void figure(const std::string& name, double value, const char* unit) { std::printf("%s %.3f %s\n", name.c_str(), value, unit); }

// Loads path, printing the time, the bans and the memory the list holds.
void load(const std::string& name, const std::string& path, BanList* bans)
{
    reset_peak();
    const long before = status_kb("VmRSS");
    const Clock::time_point t = Clock::now();
    const double c = thread_seconds();
    if (!bans->load(path)) {
        std::printf("%s could not be read\n", path.c_str());
    }
    figure(name + "_load_cpu", thread_seconds() - c, "s");
    figure(name + "_load_wall", seconds_since(t), "s");
    figure(name + "_bans", static_cast<double>(bans->size()), "bans");
    figure(name + "_memory", (status_kb("VmRSS") - before) / 1024.0, "MB");
    figure(name + "_peak_memory", (status_kb("VmHWM") - before) / 1024.0, "MB");
}

std::string address_text(uint32_t a)
{
    return std::to_string(a >> 24) + "." + std::to_string(a >> 16 & 0xFF) + "." + std::to_string(a >> 8 & 0xFF) + "." +
           std::to_string(a & 0xFF);
}

} // namespace

int main(int argc, char** argv)
{
    const tools::ToolUsage usage{"bench_ban_list",
                                 "usage: bench_ban_list [FOLDER]\n"
                                 "  Times reading a 64 MB bans.txt, Ban, Unban and BanList on it, and 2,500\n"
                                 "  Unbans during a rewrite; prints \"name value unit\" lines.\n"
                                 "  FOLDER: where the lists are written (ostrel_ban_bench under the system's\n"
                                 "  temporary folder when none is given).\n"};
    if (const std::optional<int> done = tools::answer_usage(usage, argc, argv)) {
        return *done;
    }
    if (argc > 2) {
        return tools::usage_error(usage);
    }
    print_init();
    set_stream_handler(quiet, 0);
    const std::filesystem::path folder =
        argc > 1 ? std::filesystem::path(argv[1]) : std::filesystem::temp_directory_path() / "ostrel_ban_bench";
    std::filesystem::create_directories(folder);
    const std::string blank = (folder / "blank.txt").string();
    const std::string path = (folder / "bans.txt").string();
    const size_t bound = BAN_FILE_MAX - 4096; // room for the bans made below

    std::ofstream(blank, std::ios::binary | std::ios::trunc) << std::string(bound, '\n');
    {
        BanList bans;
        load("blank_lines_64mb", blank, &bans);
    }
    std::filesystem::remove(blank);

    std::mt19937 random(90);
    {
        std::string bytes;
        bytes.reserve(bound);
        size_t lines = 0;
        for (;; ++lines) {
            const std::string line = address_text(static_cast<uint32_t>(random())) + "\n";
            if (bytes.size() + line.size() > bound) {
                break;
            }
            bytes += line;
        }
        std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
        figure("addresses_64mb_lines", static_cast<double>(lines), "lines");
    }
    BanList bans;
    load("addresses_64mb", path, &bans);

    // What each command does on the main loop, the longest of many; the
    // writes are given to the worker as the server gives them.
    ThreadWork work;
    BackgroundWork* const worker = &work;
    BanWrites writes{worker};
    writes.start(path);
    constexpr int CALLS = 200;
    Longest ban;
    Longest unban;
    Longest list;
    std::vector<BanEntry> added;
    for (int i = 0; i < CALLS; ++i) {
        const BanEntry e{static_cast<uint32_t>(random()), 32};
        ban.time([&] {
            if (bans.add(e)) {
                writes.ban(path, e);
                added.push_back(e);
            }
        });
    }
    // The unbans that wait go in one rewrite of 64 MB: a few suffice.
    for (size_t i = 0; i < std::min<size_t>(added.size(), 5); ++i) {
        const BanEntry e = added[i];
        unban.time([&] {
            if (bans.remove(e)) {
                writes.unban(path, e);
            }
        });
    }
    for (int i = 0; i < CALLS; ++i) {
        const size_t first = bans.size() / CALLS * static_cast<size_t>(i);
        list.time([&] {
            for (size_t k = first; k < std::min(bans.size(), first + 50); ++k) {
                print_format(P_MESSAGE, "  %s", BanList::text(bans.entry(k)).c_str());
            }
        });
    }
    figure("ban_longest_main_loop_cpu", ban.cpu * 1000.0, "ms");
    figure("ban_longest_main_loop_wall", ban.wall * 1000.0, "ms");
    figure("unban_longest_main_loop_cpu", unban.cpu * 1000.0, "ms");
    figure("unban_longest_main_loop_wall", unban.wall * 1000.0, "ms");
    figure("banlist_page_longest_main_loop_cpu", list.cpu * 1000.0, "ms");
    figure("banlist_page_longest_main_loop_wall", list.wall * 1000.0, "ms");

    // The writes themselves, on the worker.
    const Clock::time_point t = Clock::now();
    writes.finish();
    figure("worker_writes_of_those_bans_and_unbans", seconds_since(t), "s");

    // 2,500 unbans given while the rewrite of one more runs, then a ban.
    std::vector<BanEntry> listed;
    for (size_t i = 0; i < 2501; ++i) {
        listed.push_back(bans.entry(i * (bans.size() / 2501)));
    }
    bans.remove(listed[0]);
    writes.unban(path, listed[0]);
    const std::string part = path + ".new";
    for (int i = 0; i < 5000 && !std::filesystem::exists(part); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const uintmax_t size = std::filesystem::file_size(path);
    const Clock::time_point given = Clock::now();
    for (size_t i = 1; i < listed.size(); ++i) {
        bans.remove(listed[i]);
        writes.unban(path, listed[i]);
    }
    const BanEntry late{0x01020305, 32};
    bans.add(late);
    writes.ban(path, late);
    figure("unbans_2500_and_a_ban_given_on_main_loop", seconds_since(given) * 1000.0, "ms");
    std::error_code error;
    while (std::filesystem::file_size(path, error) == size && seconds_since(given) < 60.0) {
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    figure("ban_after_2500_unbans_in_file_after", seconds_since(given) * 1000.0, "ms");
    const Clock::time_point quit = Clock::now();
    writes.finish();
    figure("end_waits_after_2500_unbans", seconds_since(quit), "s");
    for (const std::string& report : writes.take_reports()) {
        std::printf("%s\n", report.c_str());
    }
    {
        BanList kept;
        kept.load(path);
        size_t still = 0;
        for (const BanEntry& e : listed) {
            still += kept.matches(e.address) ? 1 : 0;
        }
        figure("unbans_2500_still_in_file", static_cast<double>(still), "bans");
        figure("ban_after_them_in_file", kept.matches(late.address) ? 1.0 : 0.0, "bans");
    }
    const BanEntry e{0x01020304, 32};
    Clock::time_point w = Clock::now();
    std::string answer = ban_file::append(path, e);
    figure("append_one_ban", seconds_since(w) * 1000.0, "ms");
    w = Clock::now();
    answer += ban_file::drop(path, {e});
    figure("rewrite_without_one_ban", seconds_since(w), "s");
    if (!answer.empty()) {
        std::printf("%s\n", answer.c_str());
    }
    std::filesystem::remove_all(folder);
    return 0;
}
