// In-memory decode through the exports, on any bytes of any length: DecryptB
// and KvDecryptBuf mode 0 (separate output and in place) and KvDecryptBuf
// mode 1 (separate output and in place). Every buffer is an exact-size heap
// block; every separate output has a guard zone behind it that no call may
// touch, and a refused call (-1) must leave the output and *length alone.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "RaVerOdiVadevuza.h"

using rvo::fuzz::GuardedBuffer;
using rvo::fuzz::HeapBytes;

namespace {

constexpr uint32_t kTrailer = 1024;
constexpr uint32_t kPlainTail = 272;  // trailer bytes that mode 0 never writes
constexpr uint32_t kMaxTotal = 0xFFFF + kTrailer;

bool Mode0Accepts(uint32_t n) { return n >= kTrailer && n <= kMaxTotal; }
bool Mode1Accepts(int64_t n) { return n > kTrailer && n <= kMaxTotal; }

// Mode 0's bytes for a whole image: written into an output of the size the
// caller contract asks for, and the same from DecryptB and KvDecryptBuf.
std::vector<uint8_t> DecodeMode0(const HeapBytes& input) {
    const uint32_t n = static_cast<uint32_t>(input.size());
    const std::size_t outputSize = n >= kPlainTail ? n - kPlainTail : 0;

    GuardedBuffer viaB(outputSize);
    const int32_t resultB = DecryptB(input.data(), viaB.data(), n, 0);
    RVO_CHECK(viaB.GuardIntact());

    GuardedBuffer viaBuf(outputSize);
    int32_t length = static_cast<int32_t>(n);
    const int32_t resultBuf = KvDecryptBuf(input.data(), viaBuf.data(), &length, 0);
    RVO_CHECK(viaBuf.GuardIntact());
    RVO_CHECK(length == static_cast<int32_t>(n));

    if (!Mode0Accepts(n)) {
        RVO_CHECK(resultB == -1 && resultBuf == -1);
        RVO_CHECK(viaB.AllUntouched() && viaBuf.AllUntouched());
        return {};
    }
    RVO_CHECK(resultB == 0 && resultBuf == 0);
    RVO_CHECK(std::memcmp(viaB.data(), viaBuf.data(), outputSize) == 0);
    return std::vector<uint8_t>(viaB.data(), viaB.data() + outputSize);
}

// What mode 1 gives for an accepted image: mode 0's payload with the saved
// patch bytes put back where the decoded trailer says, as far as the region
// lies inside the payload.
std::vector<uint8_t> ExpectedMode1(const std::vector<uint8_t>& mode0, uint32_t payloadLength) {
    std::vector<uint8_t> payload(mode0.begin(), mode0.begin() + payloadLength);
    const uint8_t* decodedTrailer = mode0.data() + payloadLength;
    if (decodedTrailer[9] & 0x04) {
        const uint32_t address = decodedTrailer[46] | decodedTrailer[47] << 8;
        for (uint32_t i = 0; i < 16 && address + i < payloadLength; ++i)
            payload[address + i] = decodedTrailer[48 + i];
    }
    return payload;
}

void CheckInPlaceMode0(const uint8_t* data, uint32_t n, const std::vector<uint8_t>& expected) {
    for (int viaBuf = 0; viaBuf < 2; ++viaBuf) {
        HeapBytes image(data, n);
        int32_t length = static_cast<int32_t>(n);
        const int32_t result = viaBuf ? KvDecryptBuf(image.data(), image.data(), &length, 0)
                                      : DecryptB(image.data(), image.data(), n, 0);
        RVO_CHECK(length == static_cast<int32_t>(n));
        if (!Mode0Accepts(n)) {
            RVO_CHECK(result == -1);
            RVO_CHECK(image.Equals(data, n));
            continue;
        }
        RVO_CHECK(result == 0);
        RVO_CHECK(std::memcmp(image.data(), expected.data(), expected.size()) == 0);
        // The plain tail of the trailer is never written.
        RVO_CHECK(std::memcmp(image.data() + expected.size(), data + expected.size(), kPlainTail) == 0);
    }
}

void CheckMode1(const HeapBytes& input, const uint8_t* data, const std::vector<uint8_t>& mode0) {
    const uint32_t n = static_cast<uint32_t>(input.size());
    const bool accepted = Mode1Accepts(n);
    const uint32_t payloadLength = n > kTrailer ? n - kTrailer : 0;
    const std::vector<uint8_t> expected =
        accepted ? ExpectedMode1(mode0, payloadLength) : std::vector<uint8_t>();

    GuardedBuffer output(payloadLength);
    int32_t length = static_cast<int32_t>(n);
    int32_t result = KvDecryptBuf(input.data(), output.data(), &length, 1);
    RVO_CHECK(output.GuardIntact());
    if (!accepted) {
        RVO_CHECK(result == -1 && length == static_cast<int32_t>(n) && output.AllUntouched());
    } else {
        RVO_CHECK(result == 0 && length == static_cast<int32_t>(payloadLength));
        RVO_CHECK(std::memcmp(output.data(), expected.data(), payloadLength) == 0);
    }

    HeapBytes image(data, n);
    length = static_cast<int32_t>(n);
    result = KvDecryptBuf(image.data(), image.data(), &length, 1);
    if (!accepted) {
        RVO_CHECK(result == -1 && length == static_cast<int32_t>(n) && image.Equals(data, n));
    } else {
        RVO_CHECK(result == 0 && length == static_cast<int32_t>(payloadLength));
        RVO_CHECK(std::memcmp(image.data(), expected.data(), payloadLength) == 0);
        // Only the payload is written; the trailer behind it stays.
        RVO_CHECK(std::memcmp(image.data() + payloadLength, data + payloadLength, kTrailer) == 0);
    }
}

// A length taken from the input's first bytes, given with buffers far smaller
// than it says: a length outside the format must be refused before either
// buffer is touched, and a mode that selects nothing reads nothing at all.
void CheckStatedLength(const HeapBytes& input, const uint8_t* data, std::size_t size) {
    if (size < 8)
        return;
    const int32_t stated = static_cast<int32_t>(rvo::fuzz::Load32(data));
    const int32_t otherMode = static_cast<int32_t>(rvo::fuzz::Load32(data + 4));

    if (!Mode1Accepts(stated)) {
        GuardedBuffer output(16);
        int32_t length = stated;
        RVO_CHECK(KvDecryptBuf(input.data(), output.data(), &length, 1) == -1);
        RVO_CHECK(length == stated && output.AllUntouched());
    }
    if (!Mode0Accepts(static_cast<uint32_t>(stated))) {
        GuardedBuffer output(16);
        int32_t length = stated;
        RVO_CHECK(DecryptB(input.data(), output.data(), static_cast<uint32_t>(stated), 0) == -1);
        RVO_CHECK(KvDecryptBuf(input.data(), output.data(), &length, 0) == -1);
        RVO_CHECK(length == stated && output.AllUntouched());
    }
    if (otherMode != 0)
        RVO_CHECK(DecryptB(nullptr, nullptr, static_cast<uint32_t>(stated), otherMode) == 0);
    if (otherMode != 0 && otherMode != 1)
        RVO_CHECK(KvDecryptBuf(nullptr, nullptr, nullptr, otherMode) == 0);
    RVO_CHECK(KvEncryptFile(stated, otherMode, 0, otherMode) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size > kMaxTotal + 64)
        return -1;  // far past the largest image: nothing new to learn
    const uint32_t n = static_cast<uint32_t>(size);
    const HeapBytes input(data, size);

    const std::vector<uint8_t> mode0 = DecodeMode0(input);
    CheckInPlaceMode0(data, n, mode0);
    CheckMode1(input, data, mode0);
    CheckStatedLength(input, data, size);

    // The library only reads its input, and two runs agree.
    RVO_CHECK(input.Equals(data, size));
    if (Mode0Accepts(n))
        RVO_CHECK(DecodeMode0(input) == mode0);
    return 0;
}
