/*
 * Checks the datagram wire format piece by piece: the eight-byte header a DatagramBuffer writes,
 * the rule that a datagram's size equals the header plus its declared length, the walk over
 * records inside a payload, the record header written by datagram_record_begin and
 * datagram_record_close, and the keyed tag, from its SipHash core to the per-direction keys both
 * ends derive from the handshake values.
 */
#include "datagram_fixture.h"

namespace {

using DatagramWireTest = DatagramTest;

TEST_F(DatagramWireTest, HeaderWordTellsSequencedFromReliable)
{
    DatagramBuffer buffer;
    ASSERT_EQ(buffer.allocate(NET_DATAGRAM_SIZE, false), NET_OK);
    buffer.prepare(NET_DGSEQUENCED | 5);
    // The header word is little-endian with the sequenced flag in the top byte; the length field
    // stays zero until finish.
    EXPECT_EQ(std::vector<uint8_t>(buffer.data, buffer.data + 8), (std::vector<uint8_t>{5, 0, 0, 0x80, 0, 0, 0, 0}));
    // A second prepare rewrites the header and starts the payload again, so the earlier flag does
    // not survive.
    buffer.prepare(5);
    const uint8_t payload[3] = {1, 2, 3};
    buffer.append(payload, 3);
    buffer.finish();
    // finish stores the payload length, 3, in bytes 4 to 7 after the header word.
    EXPECT_EQ(std::vector<uint8_t>(buffer.data, buffer.data + 11),
              (std::vector<uint8_t>{5, 0, 0, 0, 3, 0, 0, 0, 1, 2, 3}));
    EXPECT_EQ(buffer.state, NET_DGBOS_FINISHED);
}

TEST_F(DatagramWireTest, LengthMustMatchTheHeader)
{
    struct Case {
        const char* why;
        std::vector<uint8_t> bytes;
        bool valid;
        const char* message;
    };
    // A datagram is valid only when its size is exactly eight plus the length field; the expected
    // size is computed wide, so a length of 0xFFFFFFFF gives 4294967303 rather than wrapping to 7.
    const Case cases[] = {
        {"empty payload", raw_datagram(NET_DGSEQUENCED | 1, {}), true, nullptr},
        {"two bytes beyond L", {1, 0, 0, 0x80, 0, 0, 0, 0, 9, 9}, false, "Datagram: Bad length (10, expected 8"},
        {"shorter than a header", {1, 0, 0, 0x80, 0, 0, 0}, false, "Datagram: Bad length (7, expected 8"},
        {"L beyond the end", {1, 0, 0, 0x80, 4, 0, 0, 0, 9}, false, "Datagram: Bad length (9, expected 12"},
        {"L near 2^32", {1, 0, 0, 0x80, 0xFF, 0xFF, 0xFF, 0xFF}, false, "Datagram: Bad length (8, expected 4294967303"},
    };
    for (const Case& c : cases) {
        // Cleared for each case so a message is matched against that case's output only.
        capture.clear();
        uint32_t word = 0;
        EXPECT_EQ(datagram_check(c.bytes.data(), static_cast<int32_t>(c.bytes.size()), &word), c.valid) << c.why;
        if (c.message != nullptr) {
            EXPECT_TRUE(capture.contains(c.message)) << c.why;
        }
    }
}

TEST_F(DatagramWireTest, RecordsStepByTheirBitLength)
{
    // 5 bits of payload take one byte: the record is 5 bytes; then a 0-bit record.
    std::vector<uint8_t> payload = raw_record(2, 7, 5, {0x1F});
    const std::vector<uint8_t> second = raw_record(0x20, 0, 0, {});
    payload.insert(payload.end(), second.begin(), second.end());
    int32_t offset = 0;
    DatagramRecord r{};
    ASSERT_EQ(datagram_next_record(payload.data(), static_cast<int32_t>(payload.size()), &offset, &r), 1);
    // Four header bytes plus one byte for the 5 bits give size 5, and the offset moves to 5.
    EXPECT_EQ(r.size, 5);
    EXPECT_EQ(r.parameter, 7);
    EXPECT_EQ(r.bits, 5);
    ASSERT_EQ(datagram_next_record(payload.data(), static_cast<int32_t>(payload.size()), &offset, &r), 1);
    EXPECT_EQ(r.type, 0x20);
    // After the 4-byte empty record the offset equals the payload's 9 bytes, and the walk returns
    // 0 for the end, not -1.
    EXPECT_EQ(datagram_next_record(payload.data(), static_cast<int32_t>(payload.size()), &offset, &r), 0);

    // A record claiming more bytes than remain, and a stub shorter than a header.
    const std::vector<uint8_t> overrun = raw_record(2, 0, 64, {1, 2, 3});
    offset = 0;
    // 64 bits need 8 payload bytes but only 3 follow, so the record is refused with -1.
    EXPECT_EQ(datagram_next_record(overrun.data(), static_cast<int32_t>(overrun.size()), &offset, &r), -1);
    const uint8_t stub[2] = {2, 0};
    offset = 0;
    EXPECT_EQ(datagram_next_record(stub, 2, &offset, &r), -1);
}

TEST_F(DatagramWireTest, RecordHeaderCarriesPayloadBits)
{
    uint8_t bytes[16] = {};
    NetStreamOut out;
    ASSERT_EQ(datagram_record_begin(&out, bytes, sizeof bytes, NET_DGM_ACK, 3), 0);
    out.write_bits(0x15, 5);
    const int32_t total = out.detach();
    datagram_record_close(bytes, total);
    // Type, parameter, then the bit count as a little-endian 16-bit value: 5, not the 8 bits of
    // the byte holding them.
    EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 5), (std::vector<uint8_t>{0x10, 3, 5, 0, 0x15}));
}

// The tag's hash is SipHash-2-4 as its authors give it: their test vectors
// (key 00 01 .. 0f, message 00 01 .. of each length).
TEST(DatagramTag, SipHashGivesTheReferenceValues)
{
    // The key bytes 00 to 0f, packed little-endian into two words.
    const uint64_t key[2] = {0x0706050403020100u, 0x0F0E0D0C0B0A0908u};
    uint8_t message[16];
    for (int i = 0; i < 16; ++i) {
        message[i] = static_cast<uint8_t>(i);
    }
    const struct {
        size_t length;
        uint64_t value;
    } cases[] = {{0, 0x726FDB47DD0E0E31u}, {1, 0x74F839C593DC67FDu}, {8, 0x93F5F5799A932462u},
                 {15, 0xA129CA6149BE45E5u}};
    // Lengths 0, 1, 8 and 15 cover the empty message, a partial last block, exactly one block and
    // a block plus seven bytes.
    for (const auto& c : cases) {
        EXPECT_EQ(datagram_siphash(key, message, c.length), c.value) << c.length;
    }
}

// Each end sends under the key the other receives with; the two directions'
// tags differ, and so do the tags of handshakes that differ in any value, of
// datagrams that differ in one bit anywhere, or in length only.
TEST(DatagramTag, BothEndsAgreeOnTheTagOfEachDirection)
{
    const DatagramHandshakeValues values{11, 22, 33, 44, 55};
    // The flag picks the client's or the server's view of the same values.
    const DatagramTagKeys client = datagram_tag_keys(values, true);
    const DatagramTagKeys server = datagram_tag_keys(values, false);
    std::vector<uint8_t> datagram(3000);
    for (size_t i = 0; i < datagram.size(); ++i) {
        datagram[i] = static_cast<uint8_t>(i * 31);
    }
    const auto tag = [&](const DatagramTagKey& key, size_t length) { return datagram_tag(key, datagram.data(), length); };
    const uint64_t sent = tag(client.send, datagram.size());
    EXPECT_EQ(tag(server.receive, datagram.size()), sent);
    EXPECT_EQ(tag(client.receive, datagram.size()), tag(server.send, datagram.size()));
    EXPECT_NE(tag(server.send, datagram.size()), sent);
    using H = DatagramHandshakeValues;
    for (uint32_t H::*const field : {&H::nonce, &H::client_sequence, &H::client_reliable, &H::server_sequence,
                                     &H::server_reliable}) {
        H other = values;
        // Flips the lowest bit of one field at a time.
        other.*field ^= 1;
        EXPECT_NE(datagram_tag(datagram_tag_keys(other, true).send, datagram.data(), datagram.size()), sent);
    }
    // Single-bit changes at both ends and on either side of byte 1024, each undone before the
    // next.
    for (const size_t at : {size_t{0}, size_t{7}, size_t{1023}, size_t{1024}, size_t{2999}}) {
        datagram[at] ^= 0x10;
        EXPECT_NE(tag(client.send, datagram.size()), sent) << at;
        datagram[at] ^= 0x10;
    }
    // A zero byte more or less: the padding of the last block does not hide it.
    datagram.push_back(0);
    EXPECT_NE(tag(client.send, datagram.size()), sent);
    // The buffer is now 3001 bytes long, so these are prefixes of 2999 and 3000 bytes that differ
    // only in whether the last byte is counted.
    EXPECT_NE(tag(client.send, datagram.size() - 2), tag(client.send, datagram.size() - 1));
}

} // namespace
