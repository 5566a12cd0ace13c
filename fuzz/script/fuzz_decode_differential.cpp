// Random bytes as code, through the decoded forms and through the plain
// interpreter (see decode_pair.h).
#include "fuzz/script/decode_pair.h"

namespace {

void copy_body(uint8_t* body, uint32_t, uint32_t, const uint8_t* data, size_t size)
{
    std::memcpy(body, data, size);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > decode_pair::BODY) {
        return 0;
    }
    decode_pair::compare(copy_body, data, size);
    return 0;
}
