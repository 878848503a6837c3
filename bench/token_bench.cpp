// The token's parts: EncryptQuery, MD5 and the base64url writer, each beside
// its floor.
#include <benchmark/benchmark.h>
#include <openssl/md5.h>

#include <cstdint>
#include <string>

#include "counting_allocator.h"
#include "fixtures.h"
#include "link_floor.h"
#include "token/base64url.h"
#include "token/link_token.h"
#include "token/md5.h"

namespace {

using KbLinkBench::AllocationMeter;
using KbLinkBench::Cipher;

// The text is copied into a string that already has room for the token, so
// each iteration encrypts the same query and the copy costs no allocation.
template <typename Encrypt>
void RunEncryptQuery(benchmark::State& state, Encrypt encrypt) {
    // The size comes from the Arg values registered below.
    const std::string query = KbLinkBench::TextOf(static_cast<std::size_t>(state.range(0)));
    std::string text;
    text.reserve(KbLink::TokenLength(query.size()));
    // Made after the query and the reserved text, so the setup's allocations come before it.
    AllocationMeter meter;
    for (auto _ : state) {
        // Encryption overwrites the text, so each iteration has to restore the query. The copy is
        // timed too, but equally for all three ciphers compared.
        text.assign(query);
        encrypt(text);
        benchmark::DoNotOptimize(text.data());
    }
    meter.Report(state);
    // Counts the query's bytes, not the longer token's: 1,000 iterations at size 512 are 512,000
    // bytes.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * query.size()));
}

void BM_EncryptQuery(benchmark::State& state) { RunEncryptQuery(state, KbLink::EncryptQuery); }
void BM_EncryptQueryFloor(benchmark::State& state) {
    // The lambda fixes the cipher argument, so the floor fits the one-argument call in
    // RunEncryptQuery.
    RunEncryptQuery(state, [](std::string& text) { KbLinkBench::FloorEncryptQuery(text, Cipher::AesBlock); });
}
void BM_EncryptQueryFloorEvp(benchmark::State& state) {
    RunEncryptQuery(state, [](std::string& text) { KbLinkBench::FloorEncryptQuery(text, Cipher::Evp); });
}

void EncryptQuerySizes(benchmark::internal::Benchmark* b) {
    // 2048 and 2049 are neighbours, so a step in cost between them shows in the results. All three
    // benchmarks take the same sizes and can be compared row by row.
    for (int size : {16, 512, 2048, 2049, 65536}) b->Arg(size);
}
BENCHMARK(BM_EncryptQuery)->Apply(EncryptQuerySizes);
BENCHMARK(BM_EncryptQueryFloor)->Apply(EncryptQuerySizes);
BENCHMARK(BM_EncryptQueryFloorEvp)->Apply(EncryptQuerySizes);

template <typename Digest>
void RunMd5(benchmark::State& state, Digest digest) {
    const std::string data = KbLinkBench::TextOf(static_cast<std::size_t>(state.range(0)));
    // An MD5 digest is always 16 bytes, and both callers write it whole.
    std::uint8_t out[16];
    AllocationMeter meter;
    for (auto _ : state) {
        digest(data, out);
        benchmark::DoNotOptimize(out);
        // Together with the line above, this makes the compiler treat the digest as read, so it
        // cannot drop the writes to it.
        benchmark::ClobberMemory();
    }
    meter.Report(state);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
}

void BM_Md5(benchmark::State& state) {
    RunMd5(state, [](const std::string& data, std::uint8_t* out) {
        // A new context for each digest, as Final ends the one it is given; the setup is therefore
        // part of the time.
        KbLink::Md5Context context;
        KbLink::Md5Init(context);
        KbLink::Md5Update(context, data.data(), data.size());
        KbLink::Md5Final(context, out);
    });
}

void BM_Md5OpenSsl(benchmark::State& state) {
    RunMd5(state, [](const std::string& data, std::uint8_t* out) {
#if defined(__GNUC__)
#  pragma GCC diagnostic push
#  pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#endif
        // OpenSSL's one-shot call covers the same three steps. It is marked deprecated, so the
        // warning is silenced around this call alone.
        MD5(reinterpret_cast<const unsigned char*>(data.data()), data.size(), out);
#if defined(__GNUC__)
#  pragma GCC diagnostic pop
#endif
    });
}

// MD5 pads its input to whole 64-byte blocks with at least 9 bytes more, so 64 bytes take two
// blocks and 2048 take 33.
BENCHMARK(BM_Md5)->Arg(64)->Arg(2048)->Arg(65536);
BENCHMARK(BM_Md5OpenSsl)->Arg(64)->Arg(2048)->Arg(65536);

// The byte counts are those of a short error blob, a full token and a 64 KiB one.
void Base64Sizes(benchmark::internal::Benchmark* b) {
    // 48 and 2064 divide by 3 and give 64 and 2752 characters; 65552 leaves 2 bytes over, so it
    // also runs the writer's tail.
    for (int size : {48, 2064, 65552}) b->Arg(size);
}

void BM_EncodeBase64Url(benchmark::State& state) {
    const std::string data = KbLinkBench::TextOf(static_cast<std::size_t>(state.range(0)));
    AllocationMeter meter;
    for (auto _ : state) {
        // The result is a new string each time, so its allocation is timed with the encoding.
        std::string text = KbLink::EncodeBase64Url(data.data(), data.size());
        benchmark::DoNotOptimize(text.data());
    }
    meter.Report(state);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
}

void BM_PlainBase64Url(benchmark::State& state) {
    const std::string data = KbLinkBench::TextOf(static_cast<std::size_t>(state.range(0)));
    AllocationMeter meter;
    for (auto _ : state) {
        // Declared inside the loop because the writer appends: a string kept across iterations
        // would grow, and would no longer match the new string BM_EncodeBase64Url gets.
        std::string text;
        KbLinkBench::PlainAppendBase64Url(reinterpret_cast<const std::uint8_t*>(data.data()), data.size(), text);
        benchmark::DoNotOptimize(text.data());
    }
    meter.Report(state);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
}

BENCHMARK(BM_EncodeBase64Url)->Apply(Base64Sizes);
BENCHMARK(BM_PlainBase64Url)->Apply(Base64Sizes);

}  // namespace
