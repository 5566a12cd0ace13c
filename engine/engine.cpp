/*
 * Builds the program's global services in a fixed order, runs the main loop's frames and tears
 * everything down in roughly the reverse order. init begins with shutdown, so it may run again.
 * Each failure prints why and returns 0, leaving what was built for shutdown to release. A frame
 * handles a termination signal, updates frame-rate statistics, pumps the dedicated console, runs
 * the server and then the client or the poll callbacks. A request to stop becomes a shutdown phase
 * that lasts until the server's frame returns 0 or a timeout passes; frame then flushes the log
 * and rests through the pacer.
 */
#include "engine/engine.h"

#include "client/client.h"
#include "core/command_line.h"
#include "core/compare_nocase.h"
#include "core/config_variable.h"
#include "core/kassert.h"
#include "core/kheap.h"
#include "core/log_file.h"
#include "core/poll.h"
#include "core/print.h"
#include "core/random_table.h"
#include "core/scan.h"
#include "core/share_manager.h"
#include "core/sine_table.h"
#include "core/timer.h"
#include "core/video_drivers.h"
#include "fsys/dir.h"
#include "fsys/fsys.h"
#include "host/host_file.h"
#include "host/host_signals.h"
#include "net/hive.h"
#include "net/line_limit.h"
#include "net/udp_protocol.h"
#include "platform/os.h"
#include "server/server.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <new>
#include <string>

Engine* engine = nullptr;

namespace {

// Seconds per statistics window, one per FpsWindow, matched by index with the labels in
// print_statistics.
constexpr double window_lengths[ENGINE_FPS_WINDOWS] = {1.0, 5.0, 60.0, 300.0};
constexpr const char* LOG_HEADER = "*** Kavrin started, %s ***\n";

// Returns 0 so a caller can end with return fail(...).
int fail(const char* part)
{
    print_format(P_ERROR, "Kavrin: Can't initialize %s", part);
    return 0;
}

// The text of the last "-set NAME TEXT" of the command line, or "".
const char* set_option_text(const char* name)
{
    const char* text = "";
    // Names compare without letter case. Every option search in this file is closed with
    // end_search before the next one begins.
    while (command_line->find_option("set")) {
        if (command_line->parameter_count() >= 2 && compare_nocase(command_line->parameter(0), name) == 0) {
            text = command_line->parameter(1);
        }
    }
    command_line->end_search();
    return text;
}

// Nulling the pointer lets shutdown run any number of times without a double delete.
template <typename T>
void destroy(T*& object)
{
    delete object;
    object = nullptr;
}

} // namespace

// The shared globals are cleared so that a shutdown before any init deletes nothing stale.
Engine::Engine(const char* system_name) : system_name_(system_name)
{
    command_line = nullptr;
    cvar_list = nullptr;
    sine_table = nullptr;
    random_table = nullptr;
}

Engine::~Engine() { shutdown(); }

int Engine::init(int argc, const char* const* argv)
{
    // Tearing down first lets init be called on an engine that already ran.
    shutdown();
    print_reset();
    print_init();

    // Going through "%s" into title_ truncates the formatted title to 127 characters.
    std::snprintf(title_, sizeof title_, "%s", format_temp("Ostrel -- %s", system_name_));

    share_ = new (std::nothrow) ShareManager;
    if (share_ == nullptr) {
        return fail("share manager");
    }

    command_line = new (std::nothrow) CommandLine;
    if (command_line == nullptr) {
        return fail("command line");
    }
    (void)command_line->parse(argc, argv);
    // main.opt is added after the real arguments.
    if (host::file_exists("main.opt")) {
        (void)command_line->add_argument("@main.opt");
    }
    // The dedicated flag is read before anything else prints, so that every later message already
    // goes to standard output.
    dedicated_ = command_line->find_option("dedicated") != 0;
    command_line->end_search();
    if (dedicated_) {
        DedicatedConsole::take_output();
    }

    cvar_list = new (std::nothrow) ConfigVariableList;
    if (cvar_list == nullptr) {
        return fail("config variables");
    }
    base_ = cvar_list->link(CVTYPE_STRING, 0x40, "Base", nullptr, 1);
    fps_ = cvar_list->link(CVTYPE_INT, 0x100, "FPS", nullptr, 0);
    if (base_ == nullptr || fps_ == nullptr) {
        return fail("config variables");
    }

    log_file = new (std::nothrow) LogFile;
    if (log_file == nullptr) {
        return fail("log");
    }
    // With both given, -log wins, because -log_append is only looked at when -log is absent.
    if (command_line->find_option("log")) {
        (void)log_file->open(1, "kavrin.log", LOG_HEADER);
    } else if (command_line->find_option("log_append")) {
        (void)log_file->open(2, "kavrin.log", LOG_HEADER);
    }
    command_line->end_search();

    // Run after the log is open.
    update_print_filters();

    fsys = new (std::nothrow) FSys;
    if (fsys == nullptr || fsys->init() == 0) {
        return fail("file subsystem");
    }
    // The current directory is mounted with priority 0, below the bases' 10 and their patches.
    if (fsys->mount("", 1, 0) == 0) {
        print_string(P_ERROR, "Kavrin: Can't map current directory");
        return 0;
    }
    if (mount_bases() == 0) {
        return 0;
    }
    while (command_line->find_option("open")) {
        for (int i = 0; i < command_line->parameter_count(); ++i) {
            if (fsys->mount(command_line->parameter(i), 1, 10) == 0) {
                print_format(P_WARNING, "Kavrin: Can't open source '%s' !", command_line->parameter(i));
            }
        }
    }
    command_line->end_search();

    if (dedicated_) {
        // The server alone needs the clock and nothing of a display.
        if (timer_init() != 0) {
            return fail("OS specific stuff");
        }
    } else {
        if (os_init(title_) == 0) {
            return fail("OS specific stuff");
        }
        if (video_init() == 0) {
            return fail("Video drivers");
        }
    }

    kheap = new (std::nothrow) KHeap;
    if (kheap == nullptr) {
        return fail("KHeap");
    }
    // The default is 4 megabytes; a text that does not scan keeps 4 and warns.
    int32_t kheap_megs = 4;
    if (command_line->find_option("kheap_megs") && command_line->parameter_count() >= 1) {
        int32_t megs = 0;
        if (scan_int(command_line->parameter(0), megs)) {
            kheap_megs = megs;
        } else {
            print_format(P_WARNING, "Kavrin: kheap_megs '%s' is not a number, using %d", command_line->parameter(0),
                         kheap_megs);
        }
    }
    command_line->end_search();
    // Computed in 64 bits: a negative or huge count is refused by init, never wrapped.
    const int64_t kheap_bytes = static_cast<int64_t>(kheap_megs) * 1048576;
    // A zero or negative product is passed as 0; for example, 4096 megabytes gives 4294967296
    // bytes, which fits in the 64-bit product.
    if (kheap->init(kheap_bytes > 0 ? static_cast<size_t>(kheap_bytes) : 0, 15) == 0) {
        return 0;
    }

    sine_table = new (std::nothrow) SineTable;
    random_table = new (std::nothrow) RandomTable;
    if (sine_table == nullptr || random_table == nullptr || sine_table->init(4096) == 0 ||
        random_table->init(1024) == 0) {
        return fail("global tables");
    }

    // The port must be set before the hive is created, since the hive's listening socket takes it.
    if (choose_port() == 0) {
        return 0;
    }
    hive_ = new (std::nothrow) Hive;
    if (hive_ == nullptr || hive_->init() != 0) {
        return fail("network hive");
    }
    // Only a dedicated server fails when it cannot listen; a client keeps running.
    if (dedicated_ && check_listening() == 0) {
        return 0;
    }
    if (!dedicated_) {
        client_ = new (std::nothrow) Client;
        if (client_ == nullptr || client_->init(hive_, share_) == 0) {
            return fail("client");
        }
    }
    server_ = new (std::nothrow) Server;
    if (server_ != nullptr) {
        // Set before init, so the server's start-up already has the ban writer.
        server_->background = &ban_writes_;
    }
    if (server_ == nullptr || server_->init(hive_, share_) == 0) {
        return fail("server");
    }
    if (dedicated_) {
        // Marked dedicated only after a successful server init.
        server_->dedicated = true;
        if (console_.start(*server_) == 0) {
            return fail("server console");
        }
    }
    if (pacer_.start() == 0) {
        return fail("config variables");
    }

    // All windows begin at the same instant, so their first reports come at 1, 5, 60 and 300
    // seconds.
    const double now = sys_time();
    for (int i = 0; i < ENGINE_FPS_WINDOWS; ++i) {
        windows_[i] = FpsWindow{};
        windows_[i].start = now;
        windows_[i].last = now;
        windows_[i].length = window_lengths[i];
    }
    smoothed_fps_ = 0.0;
    return 1;
}

int Engine::choose_port()
{
    // Linked with the default text "12345".
    net_port_ = cvar_list->link(CVTYPE_INT, 0x100, "Net_Port", "12345", 0);
    if (net_port_ == nullptr) {
        return fail("config variables");
    }
    // A text that is no number leaves the default with its mark of invalid.
    const bool invalid = (net_port_->flags() & CVF_INVALID) != 0;
    const int32_t port = net_port_->as_int();
    // For example, -set Net_Port 70000 scans but is out of range, while -set Net_Port abc is
    // marked invalid.
    const bool bad = invalid || port < 1 || port > 65535;
    (void)net_port_->check_changed();
    if (!bad) {
        udp_set_listening_port(static_cast<uint16_t>(port));
        return 1;
    }
    // An invalid text leaves the variable holding its default, so the text as given is looked up
    // among the -set options.
    const char* const given = invalid ? set_option_text("Net_Port") : net_port_->string();
    if (dedicated_) {
        print_shown(P_ERROR, "Server: Can't serve on UDP port '%s': Net_Port takes a port from 1 to 65535", given);
        return 0;
    }
    print_shown(P_WARNING, "Net_Port '%s' is not a port from 1 to 65535: listening on %d", given,
                static_cast<int>(UDP_SERVER_PORT));
    // A client falls back to UDP_SERVER_PORT instead of failing.
    udp_set_listening_port(UDP_SERVER_PORT);
    return 1;
}

int Engine::check_listening()
{
    // A listening port of 0 means the first protocol did not bind.
    if (udp_listening_port(hive_->first_protocol()) != 0) {
        return 1;
    }
    print_format(P_ERROR, "Server: Can't serve on UDP port %s: another program holds it, or UDP is missing",
                 net_port_->string());
    return 0;
}

int Engine::mount_bases()
{
    Dir path;
    bool first = true;
    while (command_line->find_option("base")) {
        for (int i = 0; i < command_line->parameter_count(); ++i) {
            const char* const parameter = command_line->parameter(i);
            const bool valid = path.set(parameter, DIR_FILE) != 0;
            // Only the very first parameter of the first -base names the game base; if it is
            // invalid or fails dos_name_check, start-up fails, while later invalid ones are
            // skipped.
            if (first) {
                first = false;
                if (!valid || dos_name_check(path.text()) != nullptr) {
                    print_format(P_ERROR, "Kavrin: '%s' is not a valid basename", valid ? path.text() : parameter);
                    command_line->end_search();
                    return 0;
                }
                base_->set_string(path.text());
            }
            if (valid) {
                mount_base(path.text());
            }
        }
    }
    command_line->end_search();
    // "kavrin" is always mounted last; it becomes Base only when no -base was given.
    path.set("kavrin", DIR_FILE);
    if (first) {
        base_->set_string(path.text());
    }
    mount_base(path.text());
    return 1;
}

void Engine::mount_base(const char* path)
{
    K_ASSERT(path);
    K_ASSERT(fsys);
    host::FileStatus status;
    if (!host::file_status(path, status)) {
        print_format(P_WARNING, "Kavrin: Can't find directory '%s'", path);
        return;
    }
    if ((status.mode & host::FILE_TYPE_MASK) != host::FILE_TYPE_DIRECTORY) {
        print_format(P_WARNING, "Kavrin: '%s' is not a directory", path);
        return;
    }
    FileList* const list = fsys->list(path, FSYS_LIST_FILES);
    if (list == nullptr) {
        return;
    }
    for (const FileNode* node = list->first(); node != nullptr; node = node->next) {
        // "patch" and a number n: outranks the base's other archives by n + 10.
        int64_t priority = 10;
        int32_t n = 0;
        // For example, when scan_decimal reads 3 after "patch", the priority is 23, which is 13
        // above the base's 10; the clamp keeps a huge n inside int32_t.
        if (compare_nocase_n(node->name, "patch", 5) == 0 && scan_decimal(node->name + 5, n)) {
            priority = std::clamp<int64_t>(static_cast<int64_t>(n) + 20, INT32_MIN, INT32_MAX);
        }
        const std::string name = std::string(path) + "/" + node->name;
        // A named pipe, a device or a socket is no archive, and opening one
        // to look may wait for ever.
        host::FileStatus file;
        if (host::file_status(name.c_str(), file) && (file.mode & host::FILE_TYPE_MASK) != host::FILE_TYPE_REGULAR) {
            print_format(P_WARNING, "Kavrin: '%s' is not a regular file: skipped", name.c_str());
            continue;
        }
        (void)fsys->mount(name.c_str(), 1, static_cast<int32_t>(priority));
    }
    // The directory itself is mounted at 10 after its archives.
    delete list;
    (void)fsys->mount(path, 1, 10);
}

void Engine::update_statistics(double now)
{
    // Measured against window 0's previous frame before the loop below overwrites last.
    const double dt = now - windows_[0].last;
    if (dt > 0.0) {
        const double e = std::exp(-5.0 * dt);
        // An exponential average with a time constant of 0.2 s: at dt = 0.02, e is about 0.905, so
        // each 50-fps frame adds about 0.095 × 50 to 0.905 of the old value.
        smoothed_fps_ = e * smoothed_fps_ + (1.0 - e) / dt;
    }
    for (FpsWindow& w : windows_) {
        w.frames += 1;
        const double d = now - w.last;
        w.last = now;
        if (d > 0.0) {
            w.longest = std::max(w.longest, d);
            w.shortest = std::min(w.shortest, d);
        }
        const double elapsed = now - w.start;
        // For example, 60 frames in a 1 s window closing at 1.01 s give an average of about 59.4
        // fps.
        if (elapsed > w.length) {
            w.average_fps = w.frames / elapsed;
            // If no frame of positive length came, shortest is still 1024, and the maximum reads
            // about 0.001.
            w.maximum_fps = 1.0 / w.shortest;
            // A window without a frame of positive length reports an infinite minimum.
            w.minimum_fps = w.longest > 0.0 ? 1.0 / w.longest : HUGE_VAL;
            w.frames = 0;
            w.longest = 0.0;
            // 1024 s starts shortest above any real frame, so the first frame always lowers it.
            w.shortest = 1024.0;
            w.start = now;
        }
    }
}

void Engine::print_statistics()
{
    // 0 or a missing variable prints nothing; 1 prints one line; 2 or more print the smoothed line
    // and one line per window.
    const int32_t level = fps_ != nullptr ? fps_->int_value() : 0;
    if (level == 1) {
        print_tagged(make_tag("FPS0"), "FPS: %.1f, max %.1f, min %.1f", smoothed_fps_, windows_[0].maximum_fps,
                     windows_[0].minimum_fps);
    } else if (level >= 2) {
        static constexpr uint32_t tags[ENGINE_FPS_WINDOWS] = {make_tag("FPS1"), make_tag("FPS2"), make_tag("FPS3"),
                                                              make_tag("FPS4")};
        static constexpr const char* spans[ENGINE_FPS_WINDOWS] = {"1 sec", "5 sec", "1 min", "5 min"};
        print_tagged(make_tag("FPS0"), "FPS: %.1f", smoothed_fps_);
        for (int i = 0; i < ENGINE_FPS_WINDOWS; ++i) {
            print_tagged(tags[i], "FPS: avg %.1f, max %.1f, min %.1f (%s)", windows_[i].average_fps,
                         windows_[i].maximum_fps, windows_[i].minimum_fps, spans[i]);
        }
    }
}

int Engine::frame()
{
    host::frame_begins();
    const int go_on = run_frame();
    host::frame_ends();
    // Once a frame, so that a program that is killed leaves its log.
    if (log_file != nullptr) {
        log_file->flush();
    }
    // Rests only while the loop goes on. A client passes no protocol, so only MaxFPS limits it; a
    // dedicated server also waits on its sockets and input.
    if (go_on != 0) {
        pacer_.rest(*server_, dedicated_ ? hive_->first_protocol() : nullptr, console_.input_fd());
    }
    return go_on;
}

int Engine::run_frame()
{
    // A termination signal ends the program as Quit does, through the shutdown.
    if (host::take_termination_signal() && cvar_list != nullptr) {
        if (ConfigVariable* const quit = cvar_list->find("Quit"); quit != nullptr) {
            quit->set_bool(1);
        }
    }
    const double now = sys_time();
    pacer_.frame_begins(now);
    update_statistics(now);
    print_statistics();
    if (net_port_ != nullptr && net_port_->check_changed()) {
        print_format(P_MESSAGE, "Net_Port %s takes effect at the next start", net_port_->string());
    }
    if (dedicated_) {
        console_.pump();
    }

    // The server is told whether shutdown is under way; during it, a 0 return means the server has
    // finished.
    int r = server_->frame(now, shutting_down_);
    if (shutting_down_ != 0) {
        if (r == 0) {
            return 0;
        }
        // A shutdown that runs past ENGINE_SHUTDOWN_TIMEOUT (15 s) ends the loop anyway.
        if (now - shutdown_start_ > ENGINE_SHUTDOWN_TIMEOUT) {
            print_string(P_WARNING, "Shutdown: Timeout");
            return 0;
        }
    }
    if (client_ != nullptr) {
        if (client_->frame(now) == 0) {
            r = 0;
        }
    } else {
        // The client's frame runs the poll callbacks (the sockets' keepalives) when there is one.
        poll_all();
        if (console_.quit_asked()) {
            r = 0;
        }
    }
    // The first stop request only starts the shutdown phase; frames go on, returning 1, until the
    // checks above end them.
    if (r == 0 && shutting_down_ == 0) {
        print_string(P_LOG, "Shutting down...");
        shutting_down_ = 1;
        shutdown_start_ = now;
    }
    return 1;
}

void Engine::shutdown()
{
    // The console stops before the server is destroyed, because it removes commands from the
    // server's command console.
    pacer_.stop();
    console_.stop();
    destroy(server_);
    destroy(client_);
    // The counts of lines held back are due later, and there is no later.
    LineLimit::write_all_held();
    // The hive goes after the server and client that were given it in init.
    destroy(hive_);
    LineLimit::end_all();
    destroy(random_table);
    destroy(sine_table);
    destroy(kheap);
    video_done();
    os_shutdown();
    // A dedicated server started only the clock.
    timer_shutdown();
    destroy(fsys);
    destroy(log_file);
    if (base_ != nullptr || fps_ != nullptr) {
        K_ASSERT(cvar_list);
        if (base_ != nullptr) {
            cvar_list->release(base_);
            base_ = nullptr;
        }
        if (fps_ != nullptr) {
            cvar_list->release(fps_);
            fps_ = nullptr;
        }
    }
    release_variable(net_port_);
    // Output goes back to the default handler before the print filters and variable list are
    // released.
    if (dedicated_) {
        DedicatedConsole::give_back_output();
        dedicated_ = false;
    }
    release_print_filters();
    destroy(cvar_list);
    destroy(command_line);
    destroy(share_);
    // Cleared so that a later init starts outside the shutdown phase.
    shutting_down_ = 0;
}
