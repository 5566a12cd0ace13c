/*
 * Acts as a game server on the client's network layer for tests. accept() takes one connection
 * from the hive and parses its connect request. The send_* methods each wrap one message in a
 * message_begin/message_end pair on that socket. receive() drains the socket into public lists of
 * inputs, impulses, commands and loaded maps, counting malformed data in damaged. write_object
 * packs object updates bit by bit for both send_update and update_payload, so a test can either
 * send an update or inspect its exact bytes. Without an accepted socket the sends do nothing and
 * receive() reads no messages.
 */
#include "fake_server.h"

#include "net/hive.h"
#include "net/net_defs.h"
#include "net/net_socket.h"
#include "net/net_stream_in.h"
#include "net/net_stream_out.h"
#include "net/udp_protocol.h"

#include <cmath>

namespace fake {

namespace {

// The byte capacity of the buffer update_payload packs into.
constexpr int MAX_MESSAGE = 8000;

// Shifts the coordinate so it is never negative, then keeps eighths of a unit. Narrow: p = 100
// gives (8292) * 8 = 66336, within 17 bits for p from -8192 up to just under 8192. Wide: 20 bits
// cover -65536 up to just under 65536.
uint32_t coord(float p, bool wide)
{
    return wide ? static_cast<uint32_t>(std::lround((p + 65536.0) * 8.0))
                : static_cast<uint32_t>(std::lround((p + 8192.0) * 8.0));
}

void write_object(NetStreamOut& s, const Object& o)
{
    // An index above 255 forces the 16-bit form even when the object does not ask for it, so it is
    // never cut to 8 bits.
    const bool wide_index = o.wide_index || o.index > 255;
    s.write_bits(wide_index ? 1 : 0, 1);
    s.write_bits(o.index, wide_index ? 16 : 8);
    s.write_bits(o.count, 4);
    s.write_bits(o.object_class, 4);
    s.write_bits(o.remove ? 1 : 0, 1);
    // A removal carries only the header: no mask and no data.
    if (o.remove) {
        return;
    }
    // The first seven flags always go out. The last of them, 0x2000, says whether the second group
    // of seven follows.
    for (const uint32_t bit : {0x1u, 0x2u, 0x4u, 0x8u, 0x10u, 0x20u, 0x2000u}) {
        s.write_bits((o.mask & bit) != 0 ? 1 : 0, 1);
    }
    // Without 0x2000 the second group is not written, so 0x40 to 0x1000 set in the mask are
    // dropped from the flags. The data they guard below is still written when set.
    if ((o.mask & 0x2000) != 0) {
        for (const uint32_t bit : {0x40u, 0x80u, 0x100u, 0x200u, 0x400u, 0x800u, 0x1000u}) {
            s.write_bits((o.mask & bit) != 0 ? 1 : 0, 1);
        }
    }
    // 0x1000 chooses the 20-bit coordinate form for both positions.
    const bool wide = (o.mask & 0x1000) != 0;
    const int cbits = wide ? 20 : 17;
    for (int i = 0; i < 3; ++i) {
        // Mask bits 0x1, 0x2 and 0x4 gate x, y and z one by one.
        if ((o.mask & (1u << i)) != 0) {
            s.write_bits(coord(o.position[i], wide), cbits);
        }
    }
    // The second position is all or nothing: one flag sends all three values.
    if ((o.mask & 0x40) != 0) {
        for (const float p : o.position2) {
            s.write_bits(coord(p, wide), cbits);
        }
    }
    // Class 10 gets finer angles, 14 bits at 16384 steps per unit; every other class gets 12 bits
    // at 4096.
    const int abits = o.object_class == 10 ? 14 : 12;
    const double turn = o.object_class == 10 ? 16384.0 : 4096.0;
    for (int i = 0; i < 3; ++i) {
        // Bits 0x8, 0x10 and 0x20 gate the three angles. A negative angle wraps through the mask:
        // -0.25 * 4096 = -1024 becomes 3072 in 12 bits.
        if ((o.mask & (0x8u << i)) != 0) {
            s.write_bits(static_cast<uint32_t>(std::lround(o.angles[i] * turn)) & ((1u << abits) - 1), abits);
        }
    }
    for (int i = 0; i < 3; ++i) {
        // Bits 0x80, 0x100 and 0x200 gate the second angle set, with the same scale and wrap.
        if ((o.mask & (0x80u << i)) != 0) {
            s.write_bits(static_cast<uint32_t>(std::lround(o.angles2[i] * turn)) & ((1u << abits) - 1), abits);
        }
    }
    // The class-specific tail is written by the test's own callback, after all the shared fields.
    if (o.class_part) {
        o.class_part(s);
    }
}

} // namespace

// Packs class, count and index into one number. Class 5, count 2, index 3 gives 0x520003.
uint32_t object_id(const Object& o) { return o.object_class << 20 | o.count << 16 | o.index; }

void NameCache::write(NetStreamOut& s, const std::string& name)
{
    // A name already held costs a 0 flag and its index only.
    const auto it = known_.find(name);
    if (it != known_.end()) {
        s.write_bits(0, 1);
        s.write_bits(it->second, bits_);
        return;
    }
    // Blocks are reused in turn; the name a reused block held is sent again when next named.
    const uint32_t index = next_++ & ((1u << bits_) - 1);
    // Whatever name held the reused index is forgotten, so no two names ever share an index.
    for (auto i = known_.begin(); i != known_.end();) {
        i = i->second == index ? known_.erase(i) : std::next(i);
    }
    // A new or re-sent name goes out in full, flagged 1, with the index the receiver should keep
    // it under.
    known_[name] = index;
    s.write_bits(1, 1);
    s.write_bits(index, bits_);
    s.write_string(name.c_str());
}

Server::~Server() { close(); }

bool Server::accept()
{
    uint8_t buffer[256] = {};
    // length goes in as the buffer size and comes back as the number of request bytes received.
    int32_t length = sizeof buffer;
    NetSocket* const s = hive_.accept(buffer, &length);
    if (s == nullptr) {
        return false;
    }
    socket_ = s;
    // Each accept starts from an empty request, so fields of an earlier connection never remain.
    request_ = Request{};
    if (length > 0) {
        NetStreamIn in;
        // The stream length is given in bits, hence the factor of 8.
        in.attach(buffer, length * 8);
        request_.version = in.read32();
        request_.magic = in.read32();
        char name[256];
        const int r = in.read_string(name, sizeof name);
        request_.name = name;
        request_.rate = in.read32();
        request_.player = static_cast<int>(in.read_bits(1));
        request_.cheater = static_cast<int>(in.read_bits(1));
        request_.administrator = static_cast<int>(in.read_bits(1));
        // whole is true only when the name read succeeded and no field read past the end, which
        // shows as a negative length.
        request_.whole = r == 0 && in.length() >= 0;
        in.detach();
    }
    return true;
}

void Server::close()
{
    // Safe to call twice: the socket is cleared after closing, and the destructor calls this
    // again.
    if (socket_ != nullptr) {
        hive_.close_socket(socket_);
        socket_ = nullptr;
    }
}

void Server::send(int id, int type, const std::function<void(NetStreamOut&)>& f)
{
    NetStreamOut s;
    // A missing socket or a failed begin drops the message silently; f is never called.
    if (socket_ == nullptr || socket_->message_begin(&s, id, type) != 0) {
        return;
    }
    // The caller writes the body between begin and end; the result of message_end is ignored.
    f(s);
    (void)socket_->message_end(&s);
}

void Server::send_accept(const std::string& base, const std::string& title, const std::string& commands,
                         uint32_t version, uint32_t magic)
{
    // Acceptance carries version and magic first, then the three strings in order.
    send(ACCEPT, NET_STREAM_RELIABLE, [&](NetStreamOut& s) {
        s.write32(version);
        s.write32(magic);
        s.write_string(base.c_str());
        s.write_string(title.c_str());
        s.write_string(commands.c_str());
    });
}

void Server::send_reject(const std::string& reason)
{
    send(REJECT, NET_STREAM_RELIABLE, [&](NetStreamOut& s) { s.write_string(reason.c_str()); });
}

void Server::send_map_load(const std::string& name, uint32_t word)
{
    send(MAPLOAD, NET_STREAM_RELIABLE, [&](NetStreamOut& s) {
        s.write_string(name.c_str());
        s.write32(word);
    });
}

void Server::send_map_close()
{
    // Map close has a type only, with an empty body.
    send(MAPCLOSE, NET_STREAM_RELIABLE, [](NetStreamOut&) {});
}

void Server::send_text(uint32_t stream, const std::string& text)
{
    send(TEXT, NET_STREAM_RELIABLE, [&](NetStreamOut& s) {
        s.write8(stream);
        s.write_string(text.c_str());
    });
}

void Server::send_dummy(uint32_t value)
{
    send(DUMMY, NET_STREAM_RELIABLE, [&](NetStreamOut& s) { s.write8(value); });
}

std::vector<uint8_t> Server::update_payload(uint32_t stamp, const std::vector<Object>& objects, int32_t& bits)
{
    // The body matches send_update exactly, but goes into a local buffer so the test can read the
    // bytes.
    std::vector<uint8_t> bytes(MAX_MESSAGE);
    NetStreamOut s;
    s.attach(bytes.data(), MAX_MESSAGE);
    s.write32(stamp);
    for (const Object& o : objects) {
        write_object(s, o);
    }
    bits = s.detach();
    // Rounded up to whole bytes: 13 bits give 2. The exact count comes back in bits.
    bytes.resize(static_cast<size_t>((bits + 7) / 8));
    return bytes;
}

void Server::send_update(uint32_t stamp, const std::vector<Object>& objects)
{
    // Updates go unreliable, unlike every other message here.
    send(UPDATE, NET_STREAM_UNRELIABLE, [&](NetStreamOut& s) {
        s.write32(stamp);
        for (const Object& o : objects) {
            write_object(s, o);
        }
    });
}

void Server::flush()
{
    if (socket_ != nullptr) {
        (void)socket_->message_send();
    }
}

void Server::receive()
{
    // As a server's frame does before it reads its players: what came to
    // the listening socket for a connection it carries is handed over.
    udp_receive_listening(hive_.first_protocol());
    // The guard caps one call at 10000 messages even if reads never report nothing left.
    for (int guard = 0; socket_ != nullptr && guard < 10000; ++guard) {
        NetStreamIn in;
        int id = -1;
        int32_t length = 0;
        const int r = socket_->read(&in, &id, &length);
        if (r == NET_NOTHING) {
            break;
        }
        // Every failed read counts as damaged. Only NET_DAMAGED skips to the next message; any
        // other error ends the loop.
        if (r != 0) {
            ++damaged;
            if (r != NET_DAMAGED) {
                break;
            }
            continue;
        }
        switch (id) {
        case INPUT: {
            Input input;
            // The whole message size in bits is recorded before reading.
            input.bits = in.length();
            input.stamp = static_cast<int32_t>(in.read32());
            // Nine axes come in three groups of 3, 2 and 4. A group whose flag is clear is skipped
            // and leaves its axes as Input set them; a present axis without its own bit reads as
            // -1.
            const int groups[3] = {3, 2, 4};
            int axis = 0;
            for (const int n : groups) {
                if (in.read_bits(1) != 0) {
                    for (int a = 0; a < n; ++a) {
                        input.axes[axis + a] = in.read_bits(1) != 0 ? static_cast<int32_t>(in.read_bits(16)) : -1;
                    }
                }
                axis += n;
            }
            // The states word is optional and reads as 0 when absent.
            input.states = in.read_bits(1) != 0 ? in.read32() : 0;
            // A negative length means the fields ran past the message; the input is still kept,
            // but counted as damaged.
            if (in.length() < 0) {
                ++damaged;
            }
            inputs.push_back(input);
            break;
        }
        case IMPULSES: {
            const uint32_t n = in.read8();
            std::vector<uint8_t> list;
            // n comes from one byte, so it is at most 255; each impulse is one byte.
            for (uint32_t i = 0; i < n && i < 256; ++i) {
                list.push_back(static_cast<uint8_t>(in.read8()));
            }
            impulses.push_back(list);
            break;
        }
        case COMMAND: {
            char text[1100];
            (void)in.read_string(text, sizeof text);
            commands.emplace_back(text);
            break;
        }
        case MAPLOADED: {
            char name[64];
            (void)in.read_string(name, sizeof name);
            // The name is read before the word that follows it.
            maps_loaded.push_back({name, in.read32()});
            break;
        }
        // Any message type the test does not expect counts as damaged.
        default:
            ++damaged;
            break;
        }
        // Each message releases its stream before the next read.
        in.detach();
    }
}

} // namespace fake
