/*
 * Runs the whole engine in this process for end-to-end tests. SetUp makes a scratch folder with a
 * fresh copy of the demo base and installs a manual clock and a queued event source. start then
 * creates the engine, and each frame moves that clock before stepping the engine. Tests drive a
 * session through console text, queued keys and screenshots read back from the base. They inspect
 * the client's decoded objects through held and difference.
 */
#include "demo_session.h"

#include "demo_base.h"

#include "client/client.h"
#include "client/cobj_manager.h"
#include "client/update_decoder.h"
#include "core/cons_cmd.h"
#include "engine/engine.h"
#include "net/hive.h"
#include "net/net_protocol.h"
#include "net/udp_protocol.h"
#include "support/skip_or_fail.h"

#include <fstream>
#include <iomanip>
#include <iterator>
#include <sstream>

namespace e2e {

namespace fs = std::filesystem;

void PrintTo(const HeldObject& object, std::ostream* out)
{
    *out << std::setprecision(9) << "state " << object.state << " at (" << object.pose[0][0] << ", " << object.pose[0][1] << ", "
         << object.pose[0][2] << ") angles (" << object.pose[0][3] << ", " << object.pose[0][4] << ", "
         << object.pose[0][5] << ")";
}

// Expected objects that are absent or unequal give an "expected" line and a "saw" line (none when
// absent); ids only in seen follow as "new". The map keeps the lines in id order.
std::string difference(const HeldObjects& expected, const HeldObjects& seen)
{
    std::ostringstream out;
    const auto show = [&out](const char* what, uint32_t id, const HeldObject* o) {
        // std::dec is restored after the hex id so the pose numbers print in decimal.
        out << what << " 0x" << std::hex << id << std::dec << ": ";
        if (o != nullptr) {
            PrintTo(*o, &out);
        } else {
            out << "none";
        }
        out << "\n";
    };
    for (const auto& [id, object] : expected) {
        const auto found = seen.find(id);
        if (found == seen.end() || !(found->second == object)) {
            show("expected", id, &object);
            show("     saw", id, found != seen.end() ? &found->second : nullptr);
        }
    }
    for (const auto& [id, object] : seen) {
        if (expected.count(id) == 0) {
            show("     new", id, &object);
        }
    }
    return out.str();
}

void DemoSession::SetUp()
{
    scratch_ = std::make_unique<scratch::ScratchDir>(
        std::string("ostrel_e2e_") + ::testing::UnitTest::GetInstance()->current_test_info()->name() + "_");
    folder_ = scratch_->root();
    ASSERT_FALSE(folder_.empty()) << "no scratch folder";
    previous_ = fs::current_path();
    scratch_->enter();
    // The skip or failure comes after the scratch folder exists, so TearDown has it to release.
    if (demo_base().empty()) {
        SKIP_OR_FAIL("no demo base: OSTREL_DEMO_BASE names none (a build with the programs sets it)");
    }
    std::string error;
    ASSERT_TRUE(copy_demo_base(folder_ / "kavrin", error)) << error;
    // The clock starts at one second, 1000000 microseconds, and moves only in frame.
    clock_.set_micros(1000000);
    // The engine's server listens on a port the system picks: tests run side by side.
    udp_set_server_port(0);
    // The guards are installed here, before start, so the engine created there runs on this clock
    // and event queue.
    clock_guard_ = std::make_unique<host::ScopedClock>(&clock_);
    events_guard_ = std::make_unique<host::ScopedEventSource>(&events_);
}

void DemoSession::TearDown()
{
    // The engine goes first, while the clock and event guards it was built with are still
    // installed.
    engine_.reset();
    events_guard_.reset();
    clock_guard_.reset();
    scratch_.reset();
}

void DemoSession::start(const std::vector<const char*>& options)
{
    engine_ = std::make_unique<Engine>();
    std::vector<const char*> argv = {"ostrel"};
    argv.insert(argv.end(), options.begin(), options.end());
    // argv[0] is "ostrel", then the options. init must return 1.
    ASSERT_EQ(engine_->init(static_cast<int>(argv.size()), argv.data()), 1);
}

int DemoSession::frame(double seconds)
{
    clock_.advance_seconds(seconds);
    return engine_->frame();
}

// The condition is checked before each frame and once more after the last. limit 300 steps at most
// 300 frames and checks 301 times. A frame returning 0 means the engine shut down and ends the
// wait as false.
bool DemoSession::frames_until(const std::function<bool()>& condition, int limit, double seconds)
{
    for (int i = 0; i < limit; ++i) {
        if (condition()) {
            return true;
        }
        if (frame(seconds) == 0) {
            return false;
        }
    }
    return condition();
}

void DemoSession::run(const std::string& console_text)
{
    ASSERT_EQ(client().cons_cmd()->add_text(console_text.c_str()), 1);
}

void DemoSession::enter_map(const std::string& map, int settle, const std::string& before)
{
    ASSERT_NO_FATAL_FAILURE(start({"-width", "320", "-height", "240"}));
    // "Wait 5" separates Connect from Map. before goes first so bindings exist when the map loads.
    run(before + "Set Client_Administrator True\nConnect local\nWait 5\nMap " + map);
    ASSERT_TRUE(frames_until([&] { return client().camera() != nullptr; }, 300)) << "no camera on " << map;
    for (int i = 0; i < settle; ++i) {
        ASSERT_EQ(frame(), 1);
    }
}

Shot DemoSession::screenshot(const char* name)
{
    // The command is queued as console text, and two frames are stepped before the file under
    // shots is read.
    run("ScreenShot");
    frame();
    frame();
    Shot s;
    const fs::path path = folder_ / "kavrin" / "shots" / name;
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(s.read(std::string{std::istreambuf_iterator<char>(in), {}})) << path;
    return s;
}

void DemoSession::key(uint32_t virtual_key, uint32_t scan, bool down, bool extended)
{
    // The event is stamped one millisecond past the clock's time, so the next frame takes it.
    const uint32_t ms = clock_.milliseconds() + 1;
    // On release the two flags after extended are set; on a press both are clear.
    ASSERT_TRUE(events_.push(down ? host::WM_KEYDOWN : host::WM_KEYUP, virtual_key,
                             host::key_lparam(scan, extended, !down, !down), ms));
}

Client& DemoSession::client() const { return *engine_->client(); }

uint16_t DemoSession::server_port() const
{
    // The first UDP protocol in the hive's list gives the port.
    for (NetProtocol* p = engine_->hive()->first_protocol(); p != nullptr; p = p->next) {
        if (p->id == UDP_PROTOCOL_ID) {
            return static_cast<UDPProtocol*>(p)->listening_port();
        }
    }
    return 0;
}

HeldObjects DemoSession::held() const
{
    HeldObjects objects;
    // Classes run from 1 up to, but not including, OBJID_CLASSMAX. A null manager yields -1 and
    // skips its loop.
    for (int c = 1; c < OBJID_CLASSMAX; ++c) {
        CObjManager* const m = client().decoder().manager(c);
        for (int i = m != nullptr ? m->first() : -1; i >= 0; i = m->next()) {
            const CObjCommon& common = m->common(i);
            HeldObject h;
            h.state = common.state;
            // Both poses are copied, six floats each: position x, y, z, then angles a, b, c.
            for (int p = 0; p < 2; ++p) {
                const AnglePose& pose = common.pose[p];
                const float values[6] = {pose.position.x, pose.position.y, pose.position.z, pose.a, pose.b, pose.c};
                std::copy(std::begin(values), std::end(values), h.pose[p]);
            }
            objects[common.id] = h;
        }
    }
    return objects;
}

} // namespace e2e
