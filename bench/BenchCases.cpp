/*
 * Builds one synthetic packed image and times the library's decode, substitution, CRC and file
 * routines on it beside naive baselines. PrepareWorkload must run first: it fills the Workload
 * whose buffers and file names the cases share, and RemoveWorkloadFiles deletes the files at the
 * end. A timing program walks Cases(), runs each function as often as it likes and collects a
 * median per case name. PrintSummary then reads those medians back through a callback and divides
 * them as Ratios() lists. Targets are judged only where ThisCpuClass() matches their class or the
 * target is for any CPU.
 */
#include "bench/BenchCases.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <numeric>
#include <random>

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#endif

#include "image/Crc16.h"
#include "packer/BinFilePacker.h"
#include "packer/Substitute.h"
#include "platform/CpuFeatures.h"
#include "RaVerOdiVadevuza.h"

namespace rvo::bench {
namespace {

// PrepareWorkload stores this address in the image and the CRC length below is derived from it, so
// a change here moves both together.
constexpr uint16_t kPatchAddress = 0x3FB0;
// With the patch bit set the CRC covers the payload up to the end of the
// block that holds the patch region.
constexpr uint32_t kPatchedCrcLength =
    kPatchAddress - kPatchAddress % BlockSizeFor(kPayloadLength) + BlockSizeFor(kPayloadLength);

// The naive forms that the library's forms are compared with.
constexpr uint16_t kPolynomial = 0x1021;

struct ByteTable {
    uint16_t entry[256];
};

// Entry b is what eight shift steps make of a CRC register holding b in its top byte and zero
// below. For b = 1, seven shifts take 0x0100 to 0x8000, and the eighth drops the top bit and XORs
// the polynomial in, so entry[1] is 0x1021.
constexpr ByteTable MakeByteTable() {
    ByteTable table{};
    for (unsigned b = 0; b < 256; ++b) {
        uint16_t crc = static_cast<uint16_t>(b << 8);
        for (int bit = 0; bit < 8; ++bit)
            crc = static_cast<uint16_t>((crc & 0x8000) ? (crc << 1) ^ kPolynomial : crc << 1);
        table.entry[b] = crc;
    }
    return table;
}

constexpr ByteTable kByteTable = MakeByteTable();

// Takes a byte per step: the register's high byte XOR the data byte picks the entry, which stays
// within 0 to 255. The cast drops what the shift pushes above 16 bits. Empty input returns the
// start value 0xFFFF.
uint16_t ByteTableCrc16(const uint8_t* data, std::size_t length) {
    uint16_t crc = 0xFFFF;
    for (std::size_t i = 0; i < length; ++i)
        crc = static_cast<uint16_t>((crc << 8) ^ kByteTable.entry[(crc >> 8) ^ data[i]]);
    return crc;
}

// Gives the same CRC as ByteTableCrc16 without a table. For the single byte 0xFF the register
// becomes 0x00FF, no top bit is set during the eight shifts, and the result is 0xFF00; the table
// form gets there with entry[0] = 0 and 0xFFFF shifted by 8.
uint16_t BitwiseCrc16(const uint8_t* data, std::size_t length) {
    uint16_t crc = 0xFFFF;
    for (std::size_t i = 0; i < length; ++i) {
        crc ^= static_cast<uint16_t>(data[i] << 8);
        for (int bit = 0; bit < 8; ++bit)
            crc = static_cast<uint16_t>((crc & 0x8000) ? (crc << 1) ^ kPolynomial : crc << 1);
    }
    return crc;
}

// Keeps a result alive without a benchmark library: the compiler must
// assume the value is read, and that memory was.
void Keep(uint32_t value) {
    __asm__ volatile("" : : "r"(value) : "memory");
}

// Each byte becomes one UTF-16 unit with no decoding, so the path has to be plain ASCII.
std::u16string Utf16(const std::string& path) {
    return std::u16string(path.begin(), path.end());
}

bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr)
        return false;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // fclose comes first in the condition so that the file is closed even after a short write. Its
    // result counts too, because buffered bytes may reach the disk only here.
    return std::fclose(file) == 0 && written;
}

// Copies kDecodedLength bytes, not the whole image, so that the baseline moves exactly as many
// bytes as a decode writes.
void Memcpy(Workload& w) {
    std::memcpy(w.output.data(), w.image.data(), kDecodedLength);
    Keep(w.output[kDecodedLength - 1]);
}

// A new packer for each run keeps state from an earlier run out of the result; its construction is
// part of the time. The length passed includes the 1024-byte trailer.
void DecryptImage(Workload& w) {
    BinFilePacker packer;
    packer.DecryptImage(w.image.data(), w.output.data(), kTotalLength);
    Keep(packer.GetCrc(0));
}

// Without the patch bit the CRC runs over the whole payload, not only up to
// the end of the patch block.
void DecryptUnpatched(Workload& w) {
    BinFilePacker packer;
    packer.DecryptImage(w.unpatched.data(), w.output.data(), kTotalLength);
    Keep(packer.GetCrc(0));
}

// DecryptImage through the one pass or the two, as the library picks them.
void DecodeWithPass(Workload& w, const std::vector<uint8_t>& image, uint32_t crcLength,
                    DecodePassForm form) {
    // The table comes straight from the workload rather than from the image's trailer. That gives
    // a true decode only because PrepareWorkload stores the same table in both places.
    Keep(SubstituteWithCrcWith(form, w.table.data(), image.data(), w.output.data(),
                               kDecodedLength, crcLength, 0xFFFF));
}

// Image and CRC length belong together: the image with the patch bit goes with kPatchedCrcLength,
// the one without it with kPayloadLength. A mixed pair would time a different amount of CRC work
// than the DecryptImage case it is divided by.
void DecryptImageTwoPasses(Workload& w) {
    DecodeWithPass(w, w.image, kPatchedCrcLength, DecodePassForm::TwoPasses);
}

void DecryptUnpatchedTwoPasses(Workload& w) {
    DecodeWithPass(w, w.unpatched, kPayloadLength, DecodePassForm::TwoPasses);
}

// DecryptImage's passes as a CPU of a lesser class runs them: the
// substitution and the CRC ranges through the forced forms. The patch block
// is taken with its stored bytes; the cost is the same.
void DecodeWithForms(Workload& w, const std::vector<uint8_t>& image, uint32_t crcLength,
                     SubstituteForm substitute, Crc16Form crc) {
    // The substitution has to come first, since the CRC runs over the decoded bytes it leaves in
    // the output.
    SubstituteBytesWith(substitute, w.table.data(), image.data(), w.output.data(),
                        kDecodedLength);
    Keep(Crc16UpdateWith(crc, 0xFFFF, w.output.data(), crcLength));
}

// Pairs the substitution and CRC forms that ThisCpuClass requires for its Avx2 class, so a better
// processor can show that class's figure.
void DecryptImageAvx2(Workload& w) {
    DecodeWithForms(w, w.image, kPatchedCrcLength, SubstituteForm::Avx2, Crc16Form::Fold128);
}

void DecryptUnpatchedAvx2(Workload& w) {
    DecodeWithForms(w, w.unpatched, kPayloadLength, SubstituteForm::Avx2, Crc16Form::Fold128);
}

void DecryptImagePortable(Workload& w) {
    DecodeWithForms(w, w.image, kPatchedCrcLength, SubstituteForm::Portable, Crc16Form::Scalar);
}

void DecryptUnpatchedPortable(Workload& w) {
    DecodeWithForms(w, w.unpatched, kPayloadLength, SubstituteForm::Portable, Crc16Form::Scalar);
}

void DecryptBuffer(Workload& w) {
    // Set again for each run because the call gets its address and may change it.
    int32_t length = static_cast<int32_t>(kTotalLength);
    KvDecryptBuf(w.image.data(), w.output.data(), &length, 1);
    Keep(static_cast<uint32_t>(length));
}

// The source span is the payload and the trailer's first 752 bytes, 65,535 + 752 = 66,287, and
// stops just where the stored table begins. Keeping one output byte is enough, as Keep's memory
// clobber makes the compiler complete the other stores.
void SubstituteWith(Workload& w, SubstituteForm form) {
    SubstituteBytesWith(form, w.table.data(), w.image.data(), w.output.data(), kDecodedLength);
    Keep(w.output[0]);
}

void SubstituteAuto(Workload& w) { SubstituteWith(w, SubstituteForm::Auto); }
void SubstituteAvx512(Workload& w) { SubstituteWith(w, SubstituteForm::Avx512Vbmi); }
void SubstituteAvx2(Workload& w) { SubstituteWith(w, SubstituteForm::Avx2); }
void SubstitutePortable(Workload& w) { SubstituteWith(w, SubstituteForm::Portable); }

// The yardstick for the portable targets. Stores through uint8_t may alias the table, so the
// compiler can't simply assume that the table stays unchanged over the loop.
void SubstitutePlainLoop(Workload& w) {
    const uint8_t* table = w.table.data();
    for (uint32_t i = 0; i < kDecodedLength; ++i)
        w.output[i] = table[w.image[i]];
    Keep(w.output[0]);
}

// Reads the packed payload directly, with no decode before it. The naive CRC cases use the same
// bytes and start value, so the times differ by method alone.
void CrcWith(Workload& w, Crc16Form form) {
    Keep(Crc16UpdateWith(form, 0xFFFF, w.image.data(), kPayloadLength));
}

void CrcAuto(Workload& w) { CrcWith(w, Crc16Form::Auto); }
void CrcFold512(Workload& w) { CrcWith(w, Crc16Form::Fold512); }
void CrcFold256(Workload& w) { CrcWith(w, Crc16Form::Fold256); }
void CrcFold128(Workload& w) { CrcWith(w, Crc16Form::Fold128); }
void CrcScalar(Workload& w) { CrcWith(w, Crc16Form::Scalar); }
void CrcByteTable(Workload& w) { Keep(ByteTableCrc16(w.image.data(), kPayloadLength)); }
void CrcBitwise(Workload& w) { Keep(BitwiseCrc16(w.image.data(), kPayloadLength)); }

// A plain copy of the packed file to a new file: what any program pays to
// read it and write it out again.
void FileCopy(Workload& w) {
    // Removed first so that each run creates its output, as FileDecodeNew does; otherwise the
    // ratio of the two would compare a new file with an overwrite. On the first run there may be
    // nothing to remove.
    std::remove(w.outputFile.c_str());
    std::FILE* in = std::fopen(w.inputFile.c_str(), "rb");
    const std::size_t read = std::fread(w.output.data(), 1, kTotalLength, in);
    std::fclose(in);
    std::FILE* out = std::fopen(w.outputFile.c_str(), "wb");
    std::fwrite(w.output.data(), 1, read, out);
    std::fclose(out);
}

void Decode(const std::string& input, const std::string& output) {
    // The converted paths are named locals because the pointers handed to DecryptF must stay valid
    // through the call.
    const std::u16string in = Utf16(input);
    const std::u16string out = Utf16(output);
    Keep(static_cast<uint32_t>(DecryptF(reinterpret_cast<const RVO_CHAR16*>(in.c_str()),
                                        reinterpret_cast<const RVO_CHAR16*>(out.c_str()), 0,
                                        0)));
}

// The file decode of a new output: no sync.
void FileDecodeNew(Workload& w) {
    std::remove(w.outputFile.c_str());
    Decode(w.inputFile, w.outputFile);
}

// The file decode over an output holding data: synced before the rename and
// the directory after it.
void FileDecodeReplacing(Workload& w) { Decode(w.inputFile, w.replacedFile); }

// The processor's name from cpuid leaves 0x80000002 to 0x80000004, without
// the blanks some processors pad it with; empty where cpuid gives none.
std::string CpuBrand() {
    std::string name;
#if defined(__i386__) || defined(__x86_64__)
    // The highest extended leaf is asked for first, since a processor without the name leaves
    // would return unrelated values for them.
    if (__get_cpuid_max(0x80000000u, nullptr) < 0x80000004u)
        return name;
    // Three leaves of four registers of four bytes give 48 characters, in the order EAX, EBX, ECX,
    // EDX and lowest byte first: the word 0x20555043 adds "CPU ".
    for (unsigned leaf = 0x80000002u; leaf <= 0x80000004u; ++leaf) {
        unsigned words[4] = {};
        __cpuid(leaf, words[0], words[1], words[2], words[3]);
        for (unsigned word : words)
            for (int b = 0; b < 4; ++b)
                name.push_back(static_cast<char>(word >> (8 * b)));
    }
    // The name ends at its first NUL, or fills all 48 characters when there is none.
    name.resize(name.find('\0') == std::string::npos ? name.size() : name.find('\0'));
    // A name of blanks only ends up empty: npos as the count erases everything, and in the next
    // line npos + 1 wraps to 0.
    name.erase(0, name.find_first_not_of(' '));
    name.erase(name.find_last_not_of(' ') + 1);
#endif
    return name;
}

}  // namespace

bool PrepareWorkload(Workload& w, const std::string& directory) {
    // A fixed seed makes runs comparable. The generator's sequence is set by the C++ standard but
    // std::shuffle's use of it is not, so the table can differ between standard libraries.
    std::mt19937 random(2024);
    w.image.resize(kTotalLength);
    for (auto& b : w.image)
        b = static_cast<uint8_t>(random());

    // A random permutation as the table; the fields the decode reads are
    // stored through its inverse.
    w.table.resize(256);
    std::iota(w.table.begin(), w.table.end(), 0);
    std::shuffle(w.table.begin(), w.table.end(), random);
    // The inverse of the table: if table[5] is 0x04, encode[0x04] is 5, and a stored 5 decodes to
    // 0x04. Every entry gets filled only because the table is a permutation.
    uint8_t encode[256];
    for (int v = 0; v < 256; ++v)
        encode[w.table[v]] = static_cast<uint8_t>(v);
    uint8_t* trailer = w.image.data() + kPayloadLength;
    // The table is stored as it is, at trailer offsets 752 to 1007, beyond the bytes that the
    // substitution covers.
    std::memcpy(trailer + 752, w.table.data(), 256);
    // Low byte first: 0x03 + 0x01 * 256 = 259.
    trailer[1011] = 0x03;  // mark 259: the table applies
    trailer[1012] = 0x01;
    // The patch bit, 0x04. It is stored encoded because this part of the trailer goes through the
    // substitution.
    trailer[9] = encode[0x04];
    // The patch address low byte first, so these two decode to 0xB0 and 0x3F.
    trailer[46] = encode[kPatchAddress & 0xFF];
    trailer[47] = encode[kPatchAddress >> 8];
    // Copied only after the trailer is complete, so that the two images differ in a single byte,
    // the one holding the patch bit.
    w.unpatched = w.image;
    w.unpatched[kPayloadLength + 9] = encode[0x00];

    // Sized for the whole image although a decode writes less, because FileCopy reads the full
    // file into it.
    w.output.assign(kTotalLength, 0);
    w.inputFile = directory + "rvo-bench-input.bin";
    w.outputFile = directory + "rvo-bench-output.bin";
    w.replacedFile = directory + "rvo-bench-replaced.bin";
    // The file to be replaced starts out as a copy of the image, so even the first replacing
    // decode finds data there. The output file is left to the cases that create it.
    return WriteFile(w.inputFile, w.image) && WriteFile(w.replacedFile, w.image);
}

// Results are ignored, so a file that no case created does no harm.
void RemoveWorkloadFiles(const Workload& w) {
    std::remove(w.inputFile.c_str());
    std::remove(w.outputFile.c_str());
    std::remove(w.replacedFile.c_str());
}

// The names are keys: Ratios() and the timing programs' medians refer to cases by them. A case
// renamed here alone would silently drop its ratios from the summary.
const std::vector<Case>& Cases() {
    static const std::vector<Case> cases = {
        {"memcpy", Memcpy},
        {"DecryptImage", DecryptImage},
        {"DecryptImage/no-patch", DecryptUnpatched},
        {"DecryptImage/two-passes", DecryptImageTwoPasses},
        {"DecryptImage/no-patch/two-passes", DecryptUnpatchedTwoPasses},
        {"DecryptImage/avx2-clmul", DecryptImageAvx2},
        {"DecryptImage/no-patch/avx2-clmul", DecryptUnpatchedAvx2},
        {"DecryptImage/portable", DecryptImagePortable},
        {"DecryptImage/no-patch/portable", DecryptUnpatchedPortable},
        {"KvDecryptBuf/mode1", DecryptBuffer},
        {"Substitute/auto", SubstituteAuto},
        {"Substitute/avx512vbmi", SubstituteAvx512},
        {"Substitute/avx2", SubstituteAvx2},
        {"Substitute/portable", SubstitutePortable},
        {"Substitute/plain-loop", SubstitutePlainLoop},
        {"Crc16/auto", CrcAuto},
        {"Crc16/fold512", CrcFold512},
        {"Crc16/fold256", CrcFold256},
        {"Crc16/fold128", CrcFold128},
        {"Crc16/scalar", CrcScalar},
        {"Crc16/byte-table", CrcByteTable},
        {"Crc16/bitwise", CrcBitwise},
        {"File/copy", FileCopy},
        {"File/DecryptF-new", FileDecodeNew},
        {"File/DecryptF-replace", FileDecodeReplacing},
    };
    return cases;
}

// An empty target leaves its kind at kNone, so the ratio is shown without a verdict. In the others
// the first limit is for the 64-bit build and the second for the 32-bit one.
const std::vector<Ratio>& Ratios() {
    using C = CpuClass;
    // The targets per CPU class, for the 64-bit build natively and the
    // 32-bit DLL under Wine. The portable forms are not to be slower than
    // before the AVX-512 forms came: their limits are the figures they gave
    // then against the plain byte loop, with a margin for the machine's load.
    static const std::vector<Ratio> ratios = {
        {"DecryptImage / memcpy", "DecryptImage", "memcpy", {C::Avx512, kAtMost, 2.0, 1.5}},
        {"DecryptImage (no patch bit) / memcpy", "DecryptImage/no-patch", "memcpy",
         {C::Avx512, kAtMost, 3.0, 2.2}},
        {"DecryptImage, two passes / one pass", "DecryptImage/two-passes", "DecryptImage", {}},
        {"no patch bit, two passes / one pass", "DecryptImage/no-patch/two-passes",
         "DecryptImage/no-patch", {}},
        {"DecryptImage, AVX2 + PCLMULQDQ forms / memcpy", "DecryptImage/avx2-clmul", "memcpy",
         {C::Avx2, kAtMost, 7.0, 7.0}},
        {"no patch bit, AVX2 + PCLMULQDQ forms / memcpy", "DecryptImage/no-patch/avx2-clmul",
         "memcpy", {C::Avx2, kAtMost, 9.5, 9.5}},
        {"DecryptImage, portable forms / plain loop", "DecryptImage/portable",
         "Substitute/plain-loop", {C::Portable, kAtMost, 0.8, 0.8}},
        {"no patch bit, portable forms / plain loop", "DecryptImage/no-patch/portable",
         "Substitute/plain-loop", {C::Portable, kAtMost, 1.1, 1.1}},
        {"KvDecryptBuf mode 1 / DecryptImage", "KvDecryptBuf/mode1", "DecryptImage", {}},
        {"substitution (auto) / memcpy", "Substitute/auto", "memcpy", {}},
        {"substitution (avx2) / memcpy", "Substitute/avx2", "memcpy", {}},
        {"substitution (portable) / memcpy", "Substitute/portable", "memcpy", {}},
        {"substitution (plain loop) / memcpy", "Substitute/plain-loop", "memcpy", {}},
        {"CRC (auto) / memcpy", "Crc16/auto", "memcpy", {}},
        {"CRC (fold256) / CRC (fold512)", "Crc16/fold256", "Crc16/fold512", {}},
        {"byte-table CRC / CRC (auto)", "Crc16/byte-table", "Crc16/auto",
         {C::Vpclmulqdq, kAtLeast, 30.0, 30.0}},
        {"byte-table CRC / CRC (fold128)", "Crc16/byte-table", "Crc16/fold128", {}},
        {"byte-table CRC / CRC (scalar)", "Crc16/byte-table", "Crc16/scalar",
         {C::Any, kAtLeast, 8.0, 8.0}},
        {"bitwise CRC / CRC (auto)", "Crc16/bitwise", "Crc16/auto", {}},
        {"file decode, new output / file copy", "File/DecryptF-new", "File/copy",
         {C::Any, kAtMost, 2.0, 2.0}},
        {"file decode, replacing / new output", "File/DecryptF-replace", "File/DecryptF-new", {}},
    };
    return ratios;
}

// Tests the strongest class first, so each later test can assume the earlier ones failed. A
// processor with AVX2 but no Fold128 counts as Portable, because the Avx2 class needs both.
CpuClass ThisCpuClass() {
    if (DecodePassFormAvailable(DecodePassForm::OnePass))
        return CpuClass::Avx512;
    if (!SubstituteFormAvailable(SubstituteForm::Avx2) || !Crc16FormAvailable(Crc16Form::Fold128))
        return CpuClass::Portable;
    return Crc16FormAvailable(Crc16Form::Fold256) ? CpuClass::Vpclmulqdq : CpuClass::Avx2;
}

const char* NameOf(CpuClass cpuClass) {
    switch (cpuClass) {
    case CpuClass::Any: return "any CPU";
    case CpuClass::Portable: return "portable (no AVX2 with PCLMULQDQ)";
    case CpuClass::Avx2: return "AVX2 + PCLMULQDQ";
    case CpuClass::Vpclmulqdq: return "AVX2 + VPCLMULQDQ, no AVX-512 VBMI";
    case CpuClass::Avx512: return "AVX-512 VBMI + VPCLMULQDQ";
    }
    // Reached only by a value outside the enumerators. With no default in the switch, a compiler
    // can warn when a new class lacks a name.
    return "unknown";
}

void PrintForms() {
    const platform::CpuFeatures cpu = platform::GetCpuFeatures();
    const std::string brand = CpuBrand();
    const auto yes = [](bool present) { return present ? "yes" : "no"; };
    std::printf("CPU: %s\n", brand.empty() ? "(cpuid gives no name)" : brand.c_str());
    std::printf("CPU features the library uses: SSSE3 %s, SSE4.1 %s, PCLMULQDQ %s, AVX2 %s, "
                "VPCLMULQDQ %s, AVX-512 F %s, BW %s, VBMI %s\n",
                yes(cpu.ssse3), yes(cpu.sse41), yes(cpu.pclmul), yes(cpu.avx2),
                yes(cpu.vpclmulqdq), yes(cpu.avx512f), yes(cpu.avx512bw), yes(cpu.avx512vbmi));
    std::printf("CPU runs: CRC fold512 %s, fold256 %s, fold128 %s; substitution avx512vbmi %s, "
                "avx2 %s; one decode pass %s\n",
                yes(Crc16FormAvailable(Crc16Form::Fold512)),
                yes(Crc16FormAvailable(Crc16Form::Fold256)),
                yes(Crc16FormAvailable(Crc16Form::Fold128)),
                yes(SubstituteFormAvailable(SubstituteForm::Avx512Vbmi)),
                yes(SubstituteFormAvailable(SubstituteForm::Avx2)),
                yes(DecodePassFormAvailable(DecodePassForm::OnePass)));
    std::printf("CPU class: %s\n", NameOf(ThisCpuClass()));
}

namespace {

// This build's limit: the 32-bit build is the DLL's, measured under Wine.
double LimitOf(const Target& target) {
    // For "DecryptImage / memcpy" this gives 2.0 in a 64-bit build and 1.5 in a 32-bit one.
    return sizeof(void*) == 4 ? target.windowsLimit : target.nativeLimit;
}

std::string Describe(const Target& target) {
    char text[96];
    // Any kind but kAtMost reads as "at least", so a kNone target must not get here; PrintSummary
    // prints those earlier.
    std::snprintf(text, sizeof text, "%s %.1f, %s", target.kind == kAtMost ? "at most" : "at least",
                  LimitOf(target), NameOf(target.cpuClass));
    return text;
}

bool AppliesHere(const Target& target) {
    // Equality, not a ranking: an Avx512 processor is not held to an Avx2 target, though it can
    // run those forms.
    return target.cpuClass == CpuClass::Any || target.cpuClass == ThisCpuClass();
}

// "met", "MISSED", or that the target is another class's.
const char* Judge(const Target& target, double ratio) {
    if (!AppliesHere(target))
        return "shown; judged on that class";
    // The limit itself counts as met. The unrounded ratio is compared, so 2.004 against "at most
    // 2.0" prints as 2.00x and is still MISSED.
    const bool met = target.kind == kAtMost ? ratio <= LimitOf(target) : ratio >= LimitOf(target);
    return met ? "met" : "MISSED";
}

}  // namespace

// The context goes back to timeOf untouched, which lets each program keep its medians in its own
// structure.
void PrintSummary(double (*timeOf)(const char* name, void* context), void* context) {
    std::printf("\nMedian times, maximum image (%u-byte payload, %u bytes decoded):\n",
                kPayloadLength, kDecodedLength);
    for (const Case& c : Cases()) {
        const double seconds = timeOf(c.name, context);
        if (seconds >= 0)
            std::printf("  %-34s %10.2f us\n", c.name, seconds * 1e6);
    }
    std::printf("\nRatios of medians (CPU class: %s):\n", NameOf(ThisCpuClass()));
    int met = 0, judged = 0;
    for (const Ratio& r : Ratios()) {
        const double numerator = timeOf(r.numerator, context);
        const double denominator = timeOf(r.denominator, context);
        // Skips a ratio when either case was not measured, and also a denominator of zero. Such a
        // ratio appears neither in the list nor in the counts.
        if (numerator < 0 || denominator <= 0)
            continue;
        const double ratio = numerator / denominator;
        // Handled before Judge, which would otherwise compare the ratio with the default limit of
        // 0.
        if (r.target.kind == kNone) {
            std::printf("  %-46s %8.2fx\n", r.label, ratio);
            continue;
        }
        const char* verdict = Judge(r.target, ratio);
        judged += AppliesHere(r.target);
        // Depends on Judge's exact text "met", so a new wording there has to be matched here.
        // Judge returns it only where AppliesHere holds, which keeps met from exceeding judged.
        met += std::strcmp(verdict, "met") == 0;
        std::printf("  %-46s %8.2fx  (target: %s; %s)\n", r.label, ratio,
                    Describe(r.target).c_str(), verdict);
    }
    // With every case measured, an Avx512 processor is judged on four targets: two of its own
    // class and two for any CPU.
    std::printf("\nTargets for this CPU (class %s, and any CPU) met: %d of %d\n",
                NameOf(ThisCpuClass()), met, judged);
}

}  // namespace rvo::bench
