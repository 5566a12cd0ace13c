// The client's side of the game protocol: connecting through the hive, the
// receive loop and the handling of every server message, and the messages
// the client sends.
#include "client/client.h"

#include "client/client_input.h"
#include "client/client_map.h"
#include "client/entity_set.h"
#include "client/update_decoder.h"

#include "client/client_protocol.h"
#include "client/server_address.h"
#include "core/config_variable.h"
#include "core/kassert.h"
#include "core/numerics.h"
#include "core/print.h"
#include "core/timer.h"
#include "net/hive.h"
#include "net/line_limit.h"
#include "net/net_protocol.h"
#include "net/net_socket.h"
#include "net/net_stream_in.h"
#include "net/net_stream_out.h"

#include <cstdio>
#include <cstring>

namespace {

// Flag mask that connect passes twice to restore_saved when the client is not a cheater.
constexpr uint32_t CVF_CLIENT_CHEAT = 0x120;
// Compared with socket_->protocol->id. VCR_PROTOCOL marks playback in read_messages;
// LOOPBACK_PROTOCOL is the only protocol for which remote_server_ is false.
constexpr uint32_t VCR_PROTOCOL = make_tag("VCR ");
constexpr uint32_t LOOPBACK_PROTOCOL = make_tag("LOOP");
constexpr int TEXT_SIZE = 256;
constexpr int BASE_SIZE = 32;
constexpr int MESSAGE_BYTES = 1024;

// Lines about what the server's link delivers: whoever can send into the link
// (a broken server, forged datagrams) chooses how many come, up to thousands
// a second. Each cause writes a burst, then a few a second, and the count of the rest.
LineLimit corrupted_lines("Client", "Corrupted message detected", P_ERROR);
LineLimit dropped_lines("Client", "Dropped a damaged message", P_WARNING);
LineLimit expecting_lines("Client", "Expecting accept/reject", P_WARNING);
LineLimit accepted_lines("Client", "Received accept/reject, already accepted", P_WARNING);
LineLimit dummy_lines("Client", "Damaged dummy message", P_ERROR);
LineLimit unexpected_lines("Client", "Unexpected message id", P_WARNING);
// The warnings and errors of decoding an update, which may name each of its objects.
LineLimit update_lines("Net update", "Warnings and errors of object updates", P_WARNING);
// The texts of a remote server, and the lines its map loads write.
LineLimit text_lines("Client", "Texts of the server", P_WARNING, CLIENT_SERVER_TEXTS_PER_SECOND,
                     CLIENT_SERVER_TEXTS_BURST, CLIENT_SERVER_TEXTS_PER_MINUTE);

// Installed only for a remote server. Each line printed under the gate takes one admission from
// text_lines, whatever its stream.
bool text_line_gate(int, uintptr_t) { return text_lines.admit(sys_time()); }

// Only the warnings and errors of an update count against update_lines; other streams always
// print.
bool update_line_gate(int stream, uintptr_t)
{
    return (stream != P_WARNING && stream != P_ERROR) || update_lines.admit(sys_time());
}

} // namespace

// Every drop is counted in damaged_messages_, even when dropped_lines withholds the line.
void Client::dropped(const char* why)
{
    ++damaged_messages_;
    dropped_lines.print("Client: Dropped a damaged message (%s)", why);
}

// Sends the connection request. Connect calls it with cancel 0, and so does each write_input while
// CSTATE_CONNECTING, retrying until the hive answers. cancel_connect calls it with cancel 1 to
// withdraw the pending request. Returns 1 only when connected or when the cancel succeeded.
int Client::connect(const char* address, int cancel)
{
    K_ASSERT(address);
    // A request pending for the same address is offered again, whoever names it.
    if (net_state_ == CSTATE_CONNECTING && address != net_address_ && std::strcmp(address, net_address_) == 0) {
        // Swapping in net_address_ makes the pointer tests below hold: a pending request continues
        // only when address is net_address_ itself.
        address = net_address_;
    }
    // Any open connection, or a pending request for another address, is ended first. Afterwards
    // the state is either CONNECTING for this address or DISCONNECTED.
    if (net_state_ == CSTATE_DISCONNECTING || net_state_ == CSTATE_CONNECTED || net_state_ == CSTATE_ACCEPTED ||
        std::strcmp(address, net_address_) != 0) {
        cancel_connect();
    }
    K_ASSERT(net_state_ != CSTATE_CONNECTED);
    if (net_state_ == CSTATE_CONNECTING) {
        K_ASSERT(address == net_address_);
    } else {
        K_ASSERT(address != net_address_);
        // A new address is copied into net_address_ and used from there on.
        if (std::strlen(address) >= CLIENT_ADDRESS_SIZE) {
            print_string(P_WARNING, "Client: Address is a little bit too long");
            return 0;
        }
        std::snprintf(net_address_, sizeof net_address_, "%s", address);
        address = net_address_;
        // Client_Cheater set on the line before Connect, in the same frame,
        // counts for this connection: the request says what the console said.
        if (cv_cheater_->check_changed()) {
            apply_cheater();
        }
        if (cheater_ == 0) {
            cvar_list->restore_saved(CVF_CLIENT_CHEAT, CVF_CLIENT_CHEAT);
        }
        net_state_ = CSTATE_CONNECTING;
    }

    uint8_t request[CONNECT_REQUEST_SIZE];
    // Carries the player name, the cps value, the player and administrator flags as 0 or 1, and
    // the cheater state; it is rebuilt from current values on every retry.
    const ConnectRequest r{cv_name_->string(), cv_cps_->int_value(), cv_player_->is_true() ? 1 : 0, cheater_,
                           cv_administrator_->is_true() ? 1 : 0};
    const int32_t length = write_connect_request(r, request, sizeof request);
    if (length == 0) {
        print_string(P_ERROR, "Client: Can't create connection request message");
        return 0;
    }
    K_ASSERT(net_);
    // An address that Connect resolved goes to the network as read; any other as its text.
    NetAddress resolved{};
    // Only an address that Connect resolved is sent as a NetAddress. The same choice decides the
    // form of a cancel.
    const bool is_resolved = resolved_server_address(address, &resolved);
    if (cancel != 0) {
        const int answer = is_resolved ? net_->connect_cancel_to(resolved, request, length)
                                       : net_->connect_cancel(address, request, length);
        return answer == 0 ? 1 : 0;
    }
    switch (is_resolved ? net_->connect_to(&socket_, resolved, request, length)
                        : net_->connect(&socket_, address, request, length)) {
    // NET_OK means the request is still pending: the state stays CONNECTING and the next
    // write_input asks again.
    case NET_OK:
        return 0;
    case NET_CONNECTED:
        // Any protocol but loopback, or none at all, counts as a remote server, whose texts and
        // names are gated and shown through ScopedStandIns.
        remote_server_ = socket_->protocol == nullptr || socket_->protocol->id != LOOPBACK_PROTOCOL;
        reset_net_stats();
        input_gate_.reset();
        // The previous server's command list is cleared; handle_accept fills it again.
        server_commands_[0] = '\0';
        net_state_ = CSTATE_CONNECTED;
        if (record_requested_ != 0) {
            print_format(P_MESSAGE, "Client: Recording to '%s.vcr'", record_name_);
            record_requested_ = 0;
            // Eight spare bytes hold the .vcr suffix and the NUL.
            char file[CLIENT_RECORD_NAME_SIZE + 8];
            std::snprintf(file, sizeof file, "%s.vcr", record_name_);
            (void)socket_->record_start(file);
        }
        return 1;
    case NET_REFUSED:
        print_string(P_MESSAGE, "Client: Rejected");
        net_state_ = CSTATE_DISCONNECTED;
        return 0;
    default:
        print_string(P_MESSAGE, "Client: Can't connect");
        net_state_ = CSTATE_DISCONNECTED;
        return 0;
    }
}

// What is undone depends on the state. A pending request has no socket and is withdrawn with a
// cancel. Any later state has a socket, possibly a loaded map and, once accepted, registered
// server commands.
void Client::cancel_connect()
{
    switch (net_state_) {
    case CSTATE_CONNECTING:
        K_ASSERT(!socket_);
        print_string(P_MESSAGE, "Client: Cancelling connect");
        (void)connect(net_address_, 1);
        net_state_ = CSTATE_DISCONNECTED;
        break;
    case CSTATE_DISCONNECTED:
        K_ASSERT(!socket_);
        break;
    default:
        K_ASSERT(socket_);
        unload_map();
        // Server commands exist only after handle_accept. They are unregistered before
        // server_commands_ is cleared, because unregistering walks that list.
        if (net_state_ == CSTATE_ACCEPTED) {
            unregister_server_commands();
        }
        server_commands_[0] = '\0';
        K_ASSERT(net_);
        net_->close_socket(socket_);
        socket_ = nullptr;
        net_state_ = CSTATE_DISCONNECTED;
        break;
    }
}

// Besides disconnecting, drops the decoder's time stamps and classes, so a later connection starts
// from none.
void Client::close()
{
    cancel_connect();
    decoder_->reset_stamps();
    decoder_->clear_classes();
}

void Client::read_messages()
{
    // A positive cv_timedemo_ value n makes each call read exactly n update messages from a
    // recording before returning. It then counts one frame in timedemo_frames_, unless that is
    // negative. A value of 0 or less paces playback by time instead.
    const int32_t n = cv_timedemo_ != nullptr ? cv_timedemo_->int_value() : 0;
    int32_t count = n;
    while (net_state_ == CSTATE_DISCONNECTING || net_state_ == CSTATE_CONNECTED || net_state_ == CSTATE_ACCEPTED) {
        K_ASSERT(socket_);
        const bool playback = socket_->protocol != nullptr && socket_->protocol->id == VCR_PROTOCOL;
        // Paced playback stops reading once the newest update is ahead of the interpolation time
        // by more than the lead. The lead is one frame's ticks of CLIENT_TICK less 0.001, fixed at
        // 0.199 above 14 ticks.
        if (n <= 0 && playback && time_interpolate_ >= 0.0 && net_state_ == CSTATE_ACCEPTED) {
            const double lead = client_ticks_frame_ > 14 ? 0.199 : client_ticks_frame_ * CLIENT_TICK - 0.001;
            if (time_interpolate_ + lead < time_transform_) {
                break;
            }
        }
        // DISCONNECTING, set by a reject, a kick or a failed accept while handling the previous
        // message, tears the connection down on this pass.
        if (net_state_ == CSTATE_DISCONNECTING) {
            print_string(P_MESSAGE, "Client: Disconnecting...");
            cancel_connect();
            break;
        }
        // A closed socket is reported as closed by the server only when the server is remote; a
        // closed loopback socket falls through to the lost-connection case below.
        if (socket_->state == NET_SOCKET_CLOSED && remote_server_) {
            print_string(P_MESSAGE, "Client: The server closed the connection");
            cancel_connect();
            break;
        }
        if (socket_->state != NET_SOCKET_USABLE) {
            print_string(P_WARNING, "Client: Connection lost");
            cancel_connect();
            break;
        }
        NetStreamIn stream;
        int id = -1;
        const int r = socket_->read(&stream, &id, nullptr);
        if (r == NET_NOTHING) {
            break;
        }
        // Damaged reads are counted and skipped without ending the connection.
        if (r == NET_DAMAGED) {
            corrupted_lines.print("Client: Corrupted message detected");
            ++damaged_messages_;
            continue;
        }
        if (r != NET_OK) {
            print_string(P_ERROR, "Client: Error reading socket");
            cancel_connect();
            break;
        }
        handle_message(stream, id);
        stream.detach();
        if (playback && n > 0 && id == NETM_UPDATE) {
            if (--count == 0) {
                if (timedemo_frames_ >= 0) {
                    ++timedemo_frames_;
                }
                break;
            }
        }
    }
}

// Before the accept, only NETM_ACCEPT and NETM_REJECT are handled. Callers must pass CONNECTED or
// ACCEPTED, which read_messages does, since it leaves its loop on DISCONNECTING before reading.
void Client::handle_message(NetStreamIn& stream, int id)
{
    if (net_state_ == CSTATE_CONNECTED) {
        if (id == NETM_ACCEPT) {
            handle_accept(stream);
        } else if (id == NETM_REJECT) {
            handle_reject(stream);
        } else {
            expecting_lines.print("Client: Expecting accept/reject, received %d", id);
        }
        return;
    }
    K_ASSERT(net_state_ == CSTATE_ACCEPTED);
    switch (id) {
    case NETM_UPDATE:
        handle_update(stream);
        break;
    case NETM_REJECT:
        // Only a server of this engine sends one now, and only it is proven to be the server.
        if (!socket_->plain_form()) {
            handle_kick(stream);
            break;
        }
        [[fallthrough]];
    case NETM_ACCEPT:
        accepted_lines.print("Client: Received accept/reject, already accepted");
        break;
    case NETM_MAPLOAD:
        handle_map_load(stream);
        break;
    case NETM_MAPCLOSE:
        unload_map();
        break;
    case NETM_TEXT: {
        // A text is a stream byte followed by a string. A negative length, which means a read past
        // the end, or a read_string result of 2 drops it, and a stream number of P_STREAMS or more
        // is ignored without a line.
        const uint32_t s = stream.read8();
        char text[TEXT_SIZE];
        if (stream.length() < 0 || stream.read_string(text, sizeof text) == 2) {
            dropped("text");
        } else if (s < P_STREAMS) {
            // For a remote server every line of the text passes through text_line_gate; a local
            // server's texts print ungated.
            const ScopedPrintGate gate(remote_server_ ? text_line_gate : nullptr, 0);
            const ScopedStandIns shown(remote_server_);
            print_string(static_cast<int>(s), text);
        }
        break;
    }
    case NETM_DUMMY:
        // A dummy must carry the byte 255; any other value counts as damage.
        if (stream.read8() != 255) {
            dummy_lines.print("Client: Damaged dummy message !");
            ++damaged_messages_;
        }
        break;
    default:
        unexpected_lines.print("Client: Unexpected message id %d", id);
        break;
    }
}

void Client::handle_update(NetStreamIn& stream)
{
    // Updates that arrive with no map loaded are discarded unread.
    if (map_active_ == 0) {
        return;
    }
    {
        const ScopedPrintGate gate(update_line_gate, 0);
        const ScopedStandIns shown(remote_server_); // the names it carries
        (void)decoder_->net_update(stream);
    }
    // Stamps are ticks, scaled by CLIENT_TICK into the time base of time_interpolate_. A negative
    // time_interpolate_ means no update yet: the first stamp other than -1 seeds it and the old
    // transform, so interpolation starts with no span.
    time_transform_ = decoder_->latest_stamp * CLIENT_TICK;
    time_oldtransform_ = decoder_->previous_stamp * CLIENT_TICK;
    if (time_interpolate_ < 0.0 && decoder_->latest_stamp != -1) {
        time_oldtransform_ = time_transform_;
        time_interpolate_ = time_transform_;
    }
}

// The accept carries, in order, the protocol version, the game magic, the base directory, a title
// and the server's command list. A mismatch in any of the first three sets CSTATE_DISCONNECTING,
// which read_messages acts on before the next read.
void Client::handle_accept(NetStreamIn& stream)
{
    const ScopedStandIns shown(remote_server_); // the base and the title
    const uint32_t version = stream.read32();
    if (version != NET_PROTOCOL_VERSION) {
        print_format(P_ERROR, "Client: Protocol mismatch (exp. %d, found %d)", static_cast<int>(NET_PROTOCOL_VERSION),
                     static_cast<int>(version));
        net_state_ = CSTATE_DISCONNECTING;
        return;
    }
    if (stream.read32() != NET_GAME_MAGIC) {
        print_string(P_ERROR, "Client: Game magic mismatch");
        net_state_ = CSTATE_DISCONNECTING;
        return;
    }
    char base[BASE_SIZE];
    const int base_read = stream.read_string(base, sizeof base);
    const ConfigVariable* const base_var = cvar_list != nullptr ? cvar_list->find("Base") : nullptr;
    // Without a Base variable, the local base counts as empty.
    const char* const local = base_var != nullptr ? base_var->string() : "";
    // A name cut to fit is not the name the server gave, whatever it reads.
    if (base_read != 0 || std::strcmp(base, local) != 0) {
        print_string(P_ERROR, "Client: Base directory mismatch");
        print_format(P_ERROR, "Client: Current is '%s', should be '%s'", local, base);
        print_format(P_ERROR, "Client: Re-run game with '-base %s' switch", base);
        net_state_ = CSTATE_DISCONNECTING;
        return;
    }
    char title[TEXT_SIZE];
    (void)stream.read_string(title, sizeof title);
    // Joins, refusals and kicks are logged: a host running a player looks for them there.
    print_format(P_IMPORTANT, "Client: Accepted to '%s'", title);
    // A command list that does not read whole is discarded, and the function returns with the
    // state still CSTATE_CONNECTED. Only a complete list is registered, and that happens before
    // the state becomes CSTATE_ACCEPTED.
    if (stream.read_string(server_commands_, sizeof server_commands_) != 0) {
        server_commands_[0] = '\0';
        return;
    }
    register_server_commands();
    net_state_ = CSTATE_ACCEPTED;
}

void Client::handle_reject(NetStreamIn& stream)
{
    char reason[TEXT_SIZE];
    (void)stream.read_string(reason, sizeof reason);
    const ScopedStandIns shown(remote_server_);
    print_format(P_IMPORTANT, "Client: Rejected (%s)", reason);
    net_state_ = CSTATE_DISCONNECTING;
}

// A reject after the accept: the host sent this client away.
void Client::handle_kick(NetStreamIn& stream)
{
    char reason[TEXT_SIZE];
    // A reason that fails to read drops the message and keeps the connection.
    if (stream.read_string(reason, sizeof reason) == 2) {
        dropped("kick");
        return;
    }
    const ScopedStandIns shown(remote_server_);
    print_format(P_IMPORTANT, "Client: Kicked by the host: %s", reason);
    net_state_ = CSTATE_DISCONNECTING;
}

void Client::handle_map_load(NetStreamIn& stream)
{
    K_ASSERT(net_state_ == CSTATE_ACCEPTED);
    char name[CLIENT_MAP_NAME_SIZE];
    // read_string returns 0 for a whole name, 2 for a failed read and other nonzero values for a
    // name cut to fit. The word is read before the check, and a negative stream length marks a
    // read past the end.
    const int name_read = stream.read_string(name, sizeof name);
    uint32_t word = stream.read32();
    if (name_read == 2 || stream.length() < 0) {
        dropped("map load");
        return;
    }
    // A remote server may send map loads as often as texts: their lines, which name its map, count with its texts.
    const ScopedPrintGate gate(remote_server_ ? text_line_gate : nullptr, 0);
    const ScopedStandIns shown(remote_server_);
    if (name_read != 0) {
        // A name cut to fit is not the map the server named: a failed load.
        unload_map();
        print_format(P_ERROR, "Client: Can't load map '%s'", name);
        word = MAPLOAD_FAILED;
    } else if (load_map(name) == 0) {
        word = MAPLOAD_FAILED;
    } else {
        K_ASSERT(map_active_);
    }
    K_ASSERT(socket_);
    // The reply echoes the name and either the server's word or MAPLOAD_FAILED, reliably. If the
    // message cannot be begun, no reply is sent.
    NetStreamOut out;
    if (socket_->message_begin(&out, NETM_MAPLOADED, NET_STREAM_RELIABLE) != NET_OK) {
        return;
    }
    (void)out.write_string(name);
    (void)out.write32(word);
    (void)socket_->message_end(&out);
}

// Each call retries a pending connect, encodes input only once accepted, and sends the socket's
// queued messages whenever a socket exists. It fails only when encoding fails.
int Client::write_input()
{
    if (net_state_ == CSTATE_CONNECTING) {
        (void)connect(net_address_, 0);
    }
    if (net_state_ == CSTATE_ACCEPTED && encode_input() == 0) {
        print_string(P_ERROR, "Client: write_input() failed !");
        return 0;
    }
    if (socket_ != nullptr) {
        (void)socket_->message_send();
    }
    return 1;
}

int Client::encode_input()
{
    // Written aside first: a record that tells the server nothing new stays here.
    uint8_t record[INPUT_RECORD_BYTES] = {};
    NetStreamOut out;
    out.attach(record, sizeof record);
    write_input_record(out, decoder_->latest_stamp, *input_);
    const int32_t bits = out.detach();
    if (bits <= 0) {
        return 0;
    }
    const int n = input_->impulse_count();
    // input_gate_ decides from the record, the local time and the impulse count whether anything
    // goes out now. When nothing does, the call still succeeds.
    if (!input_gate_.due(record, bits, time_local_, n)) {
        return 1;
    }
    if (socket_->message_begin(&out, NETM_INPUT, NET_STREAM_UNRELIABLE) != NET_OK) {
        return 0;
    }
    (void)out.write_data(record, bits);
    if (socket_->message_end(&out) != NET_OK) {
        return 0;
    }
    // The gate is told only after the record is queued, so a failed send is not taken as sent.
    input_gate_.sent(record, bits, time_local_);
    // Impulses go reliably, as a count byte followed by one byte each. They are cleared only once
    // queued; NET_BUSY keeps them for the next call without failing.
    if (n > 0) {
        if (socket_->message_begin(&out, NETM_IMPULSES, NET_STREAM_RELIABLE) != NET_OK) {
            return 0;
        }
        (void)out.write8(static_cast<uint32_t>(n));
        for (int i = 0; i < n; ++i) {
            (void)out.write8(input_->impulse(i));
        }
        const int r = socket_->message_end(&out);
        if (r == NET_OK) {
            input_->clear_impulses();
        } else if (r != NET_BUSY) {
            return 0;
        }
    }
    return 1;
}

// Sends argv to the server as one NETM_COMMAND text: the first word plain and each further word as
// " (word)", so "Server Map m1" gives "Map (m1)". forward_all 0 skips argv[0], the Server word.
void Client::forward_command(int argc, const char* const* argv, int forward_all)
{
    if (net_state_ != CSTATE_ACCEPTED) {
        print_string(P_MESSAGE, "Client: Not connected");
        return;
    }
    K_ASSERT(socket_);
    const int first = forward_all != 0 ? 0 : 1;
    if (argc <= first) {
        return;
    }
    char text[MESSAGE_BYTES];
    size_t length = 0;
    const auto append = [&](const char* s) {
        // append never writes past text. Reaching MESSAGE_BYTES marks overflow, and the loop stops
        // adding words once only the NUL's byte is left.
        for (; *s != '\0' && length < MESSAGE_BYTES; ++s) {
            text[length++] = *s;
        }
    };
    append(argv[first]);
    for (int i = first + 1; i < argc && length < MESSAGE_BYTES - 1; ++i) {
        append(" (");
        append(argv[i]);
        append(")");
    }
    // A text that fills all 1024 bytes leaves no room for the NUL and is refused.
    if (length >= MESSAGE_BYTES) {
        print_string(P_WARNING, "Client: Server command is too long");
        return;
    }
    text[length] = '\0';
    NetStreamOut out;
    if (socket_->message_begin(&out, NETM_COMMAND, NET_STREAM_RELIABLE) != NET_OK) {
        print_string(P_ERROR, "Client: Can't send command");
        return;
    }
    (void)out.write_string(text);
    (void)socket_->message_end(&out);
}

void Client::reset_net_stats()
{
    stats_start_ = sys_time();
    stats_last_ = stats_start_;
    bytes_out_total_ = 0;
    bytes_in_total_ = 0;
    rate_out_ = 0;
    rate_in_ = 0;
}

// Mode 0 prints nothing, 1 prints the rates, and 2 or more adds a line per traffic counter. The
// counters are zeroed at the end, so each call measures the traffic since the previous one.
void Client::print_net_stats(int mode)
{
    if (mode == 0) {
        return;
    }
    NetTraffic none[NET_TRAFFIC_COUNTERS];
    NetTraffic* const t = socket_ != nullptr ? socket_->traffic : none;
    if (mode >= 2) {
        static constexpr uint32_t tags[NET_TRAFFIC_COUNTERS] = {make_tag("NSRO"), make_tag("NSUO"), make_tag("NSRI"),
                                                                make_tag("NSUI")};
        static constexpr const char* names[NET_TRAFFIC_COUNTERS] = {"RO", "UO", "RI", "UI"};
        for (int i = 0; i < NET_TRAFFIC_COUNTERS; ++i) {
            print_tagged(tags[i], "%s: %d bytes in %d messages (max. %d bytes)", names[i], t[i].bytes, t[i].messages,
                         t[i].largest);
        }
    }
    // The sums are widened to 64 bits, then cut to 32 when added to the wrapping totals.
    const int64_t out = static_cast<int64_t>(t[NET_TRAFFIC_RELIABLE_OUT].bytes) + t[NET_TRAFFIC_UNRELIABLE_OUT].bytes;
    const int64_t in = static_cast<int64_t>(t[NET_TRAFFIC_RELIABLE_IN].bytes) + t[NET_TRAFFIC_UNRELIABLE_IN].bytes;
    bytes_out_total_ = wrap_add(bytes_out_total_, static_cast<int32_t>(out));
    bytes_in_total_ = wrap_add(bytes_in_total_, static_cast<int32_t>(in));
    const double now = sys_time();
    const double dt = now - stats_last_;
    const double r = dt > 0.0 ? 1.0 / dt : 0.0;
    // Each call keeps 0.9 of the old rate and adds 0.1 of this interval's bytes per time unit: 500
    // bytes over 0.5 from a rate of 0 gives 100.
    rate_out_ = float_to_int_trunc(0.9 * rate_out_ + 0.1 * static_cast<double>(out) * r);
    rate_in_ = float_to_int_trunc(0.9 * rate_in_ + 0.1 * static_cast<double>(in) * r);
    stats_last_ = now;
    const double span = now - stats_start_;
    // Averages divide the running totals by the time since reset_net_stats, and are 0 before any
    // time has passed.
    const int32_t average_out = span > 0.0 ? float_to_int_trunc(bytes_out_total_ / span) : 0;
    const int32_t average_in = span > 0.0 ? float_to_int_trunc(bytes_in_total_ / span) : 0;
    print_tagged(make_tag("NCps"), "Net: Out: %d CPS (avg %d), In: %d CPS (avg %d)", rate_out_, average_out, rate_in_,
                 average_in);
    for (int i = 0; i < NET_TRAFFIC_COUNTERS; ++i) {
        t[i].messages = 0;
        t[i].bytes = 0;
    }
}
