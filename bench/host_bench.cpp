// The three exported operations as a host calls them: through the shared
// library (libkb_link.so, or kb_link.dll under Wine), with the machine facts of
// the machine it runs on. The same source is built for both, so that their
// figures can be set side by side. Two reference figures beside them show what
// the platform itself costs: the cipher the library is built with, and the heap
// of the C++ runtime it allocates from.
#include <benchmark/benchmark.h>
#include <openssl/aes.h>
#include <openssl/crypto.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "chains.h"
#include "kb_link.h"
#if KB_LINK_BENCH_COUNTS_HEAP
#  include "counting_allocator.h"
#endif

namespace {

// The records of the long chain: enough for a query text beyond 2 KiB.
constexpr std::size_t kLongChainRecords = 24;

// Bytes of query text behind a link: the token is the base64url text of the
// ciphertext, padded to whole blocks, and its 16-byte digest.
std::size_t QueryBytesOf(const std::string& link) {
    constexpr std::string_view kPath = "/errorcode/";
    const std::size_t token = link.size() - (link.find(kPath) + kPath.size());
    return token / 4 * 3 - 16;
}

// A captured record, completed by one call so that later calls insert nothing,
// with a log that brings its query text close to `queryLength`.
KbLink::RawInfo RecordForQueryOf(std::size_t queryLength) {
    KbLink::RawInfo info;
    KbLink::GetRawInfoByError(KbLinkBench::TypicalChain(), info, KbLinkBench::FixedProduct());
    std::string link;
    KbLink::GetLinkByRawInfo(info, link, KbLinkBench::FixedProduct());
    const std::size_t base = QueryBytesOf(link);
    // The key-19 record of n units takes 6 + 4 * ceil(2n / 3) bytes.
    const std::size_t room = queryLength > base + 6 ? queryLength - base - 6 : 0;
    info.log.assign(room / 4 * 3 / 2, u'x');
    return info;
}

void Report(benchmark::State& state, const std::string& link) {
    state.counters["link_bytes"] = static_cast<double>(link.size());
}

// The heap of a call, where this program can see it. On Linux the shared
// library allocates through the program's operator new, which the counting
// allocator replaces; kb_link.dll allocates through its own C++ runtime.
class HeapMeter {
public:
    // The allocations of the timed loop since the meter was made, per iteration.
    void ReportAllocations(benchmark::State& state) const {
#if KB_LINK_BENCH_COUNTS_HEAP
        loop_.Report(state);
#else
        static_cast<void>(state);
#endif
    }

    // The same, and the most heap one more call of `makeLink(link)` holds.
    template <typename MakeLink>
    void Report(benchmark::State& state, MakeLink&& makeLink) const {
        ReportAllocations(state);
#if KB_LINK_BENCH_COUNTS_HEAP
        KbLinkBench::ReportPeakHeap(state, makeLink);
#else
        static_cast<void>(makeLink);
#endif
    }

private:
#if KB_LINK_BENCH_COUNTS_HEAP
    KbLinkBench::AllocationMeter loop_;
#endif
};

void BM_HostGetLinkByRawInfo(benchmark::State& state) {
    KbLink::RawInfo info = RecordForQueryOf(static_cast<std::size_t>(state.range(0)));
    std::string last;
    const HeapMeter heap;
    for (auto _ : state) {
        std::string link;
        KbLink::GetLinkByRawInfo(info, link, KbLinkBench::FixedProduct());
        benchmark::DoNotOptimize(link.data());
        last.swap(link);
    }
    heap.Report(state, [&](std::string& link) { KbLink::GetLinkByRawInfo(info, link, KbLinkBench::FixedProduct()); });
    Report(state, last);
}
BENCHMARK(BM_HostGetLinkByRawInfo)->Arg(512)->Arg(2048)->Arg(65536);

void RunLinkByError(benchmark::State& state, const Common::Error& error) {
    std::string last;
    const HeapMeter heap;
    for (auto _ : state) {
        std::string link;
        KbLink::GetLinkByError(error, link, KbLinkBench::FixedProduct());
        benchmark::DoNotOptimize(link.data());
        last.swap(link);
    }
    heap.Report(state, [&](std::string& link) { KbLink::GetLinkByError(error, link, KbLinkBench::FixedProduct()); });
    Report(state, last);
}
void BM_HostGetLinkByErrorTypical(benchmark::State& state) { RunLinkByError(state, KbLinkBench::TypicalChain()); }
void BM_HostGetLinkByErrorLong(benchmark::State& state) {
    RunLinkByError(state, KbLinkBench::LongChain(kLongChainRecords));
}
BENCHMARK(BM_HostGetLinkByErrorTypical);
BENCHMARK(BM_HostGetLinkByErrorLong);

// A fresh record each time, as a host capturing an error would pass.
void BM_HostGetRawInfoByError(benchmark::State& state) {
    const Common::Error error = KbLinkBench::TypicalChain();
    const HeapMeter heap;
    for (auto _ : state) {
        KbLink::RawInfo info;
        KbLink::GetRawInfoByError(error, info, KbLinkBench::FixedProduct());
        benchmark::DoNotOptimize(info.codes.data());
    }
    heap.ReportAllocations(state);
    KbLink::RawInfo info;
    KbLink::GetRawInfoByError(error, info, KbLinkBench::FixedProduct());
    state.counters["record_blocks"] = KbLinkBench::BlocksTheRecordHolds(info);
}
BENCHMARK(BM_HostGetRawInfoByError);

// The cipher alone, as a link of 2 KiB uses it: the key expanded, 128 blocks.
// OpenSSL is initialised first, as in the library, so that it reads the
// processor's features and picks the same code for AES_encrypt.
void BM_HostAesEncrypt2048(benchmark::State& state) {
    OPENSSL_init_crypto(0, nullptr);
    static const unsigned char key[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    unsigned char bytes[2048] = {};
#if defined(__GNUC__)
#  pragma GCC diagnostic push
#  pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#endif
    for (auto _ : state) {
        AES_KEY schedule;
        AES_set_encrypt_key(key, 128, &schedule);
        for (std::size_t off = 0; off < sizeof bytes; off += 16) {
            AES_encrypt(bytes + off, bytes + off, &schedule);
        }
        benchmark::DoNotOptimize(bytes);
    }
#if defined(__GNUC__)
#  pragma GCC diagnostic pop
#endif
}
BENCHMARK(BM_HostAesEncrypt2048);

// The heap alone, as a captured record uses it: 15 texts too long for a
// string's inline buffer, made and freed.
void BM_HostHeapBlocks15(benchmark::State& state) {
    for (auto _ : state) {
        std::string texts[15];
        for (std::string& text : texts) {
            text.assign(40, 'x');
            benchmark::DoNotOptimize(text.data());
        }
    }
}
BENCHMARK(BM_HostHeapBlocks15);

// The same for as many blocks as a capture on this machine holds, the reference
// for the capture's time: a capture allocates exactly those blocks (the vector
// here is one of them).
void BM_HostHeapBlocksOfRecord(benchmark::State& state) {
    KbLink::RawInfo info;
    KbLink::GetRawInfoByError(KbLinkBench::TypicalChain(), info, KbLinkBench::FixedProduct());
    const auto blocks = static_cast<std::size_t>(KbLinkBench::BlocksTheRecordHolds(info));
    for (auto _ : state) {
        std::vector<std::string> texts(blocks - 1);
        for (std::string& text : texts) {
            text.assign(40, 'x');
            benchmark::DoNotOptimize(text.data());
        }
    }
    state.counters["record_blocks"] = static_cast<double>(blocks);
}
BENCHMARK(BM_HostHeapBlocksOfRecord);

}  // namespace
