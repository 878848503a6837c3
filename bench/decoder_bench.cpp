// The service's side: ReadLink over a typical link from an error and over
// stored records' links with logs, with the allocations per call, each beside
// its floor: the same link opened through OpenSSL's EVP interface alone, with
// its contexts kept from call to call.
//
// Built twice: into kb_link_bench, whose counting allocator gives the
// allocations per call, and into kb_link_reader_bench without it
// (KB_LINK_BENCH_UNCOUNTED), for the times: the counting allocator's
// bookkeeping of every allocation would be timed with ReadLink, which
// allocates, but not with its floor, which does not.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#if !KB_LINK_BENCH_UNCOUNTED
#include "counting_allocator.h"
#endif
#include "base64_into.h"
#include "fixtures.h"
#include "kb_link_decoder.h"
#include "lifecycle/library_state.h"
#include "link/error_link.h"
#include "link/raw_info_link.h"
#include "token/settings.h"

namespace {

KbLinkDecoder::DecoderSettings BuildSettings(std::size_t wrongKeysFirst) {
    KbLinkDecoder::DecoderSettings settings{std::string(KbLink::BaseUrl), {}};
    for (std::size_t i = 0; i < wrongKeysFirst; ++i) {
        settings.keys.push_back({"retired " + std::to_string(i), "FEDCBA987654321" + std::to_string(i % 10)});
    }
    settings.keys.push_back({"build", std::string(reinterpret_cast<const char*>(KbLink::LinkKey), KbLink::LinkKeySize)});
    return settings;
}

void RunReadLink(benchmark::State& state, const std::string& link, std::size_t wrongKeysFirst) {
    const KbLinkDecoder::DecoderSettings settings = BuildSettings(wrongKeysFirst);
#if !KB_LINK_BENCH_UNCOUNTED
    KbLinkBench::AllocationMeter meter;
#endif
    for (auto _ : state) {
        KbLinkDecoder::LinkReport report = KbLinkDecoder::ReadLink(link, settings);
        benchmark::DoNotOptimize(report.records.data());
    }
#if !KB_LINK_BENCH_UNCOUNTED
    meter.Report(state);
#endif
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * link.size()));
}

std::string TypicalChainLink() {
    std::string link;
    KbLink::BuildLinkByError(KbLinkBench::TypicalChain(), link, KbLinkBench::FixedProduct(),
                             KbLinkBench::FixedMachineFields(), KbLink::LoadedModulePath);
    return link;
}

std::string RecordWithLogLink(std::size_t queryLength) {
    KbLink::RawInfo info = KbLinkBench::RecordForQueryOf(queryLength);
    std::string link;
    KbLink::BuildLinkByRawInfo(info, link, KbLinkBench::FixedProduct(), KbLinkBench::FixedMachineFields());
    return link;
}

void BM_ReadLinkTypicalChain(benchmark::State& state) {
    RunReadLink(state, TypicalChainLink(), static_cast<std::size_t>(state.range(0)));
}
BENCHMARK(BM_ReadLinkTypicalChain)->Arg(0)->Arg(3);

void BM_ReadLinkRecordWithLog(benchmark::State& state) {
    RunReadLink(state, RecordWithLogLink(static_cast<std::size_t>(state.range(0))), 0);
}
BENCHMARK(BM_ReadLinkRecordWithLog)->Arg(512)->Arg(2048)->Arg(65536);

// The floor of ReadLink under the right key: the token's base64url text
// decoded by a plain table, its MD5 trailer checked and its blocks decrypted as
// AES-128-ECB without padding, through EVP contexts and buffers made once.
class EvpReaderFloor {
public:
    EvpReaderFloor()
        : md5_(EVP_MD_fetch(nullptr, "MD5", nullptr), EVP_MD_free),
          digest_(EVP_MD_CTX_new(), EVP_MD_CTX_free),
          cipher_(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free) {
        const auto* key = reinterpret_cast<const unsigned char*>(KbLink::LinkKey);
        EVP_CIPHER* aes = EVP_CIPHER_fetch(nullptr, "AES-128-ECB", nullptr);
        ok_ = md5_ && digest_ && cipher_ && aes != nullptr &&
              EVP_DecryptInit_ex2(cipher_.get(), aes, key, nullptr, nullptr) == 1 &&
              EVP_CIPHER_CTX_set_padding(cipher_.get(), 0) == 1;
        EVP_CIPHER_free(aes);
        for (auto& value : digits_) value = -1;
        const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
        for (int i = 0; i < 64; ++i) digits_[static_cast<unsigned char>(alphabet[i])] = static_cast<std::int8_t>(i);
    }

    // The query text's length, or 0 when a step fails.
    std::size_t Read(std::string_view link) {
        const std::string_view base = KbLink::BaseUrl;
        if (!ok_ || link.substr(0, base.size()) != base) return 0;
        const std::size_t bytes = Decode(link.substr(base.size()));
        if (bytes < 32 || bytes % 16 != 0) return 0;
        const std::size_t cipherLength = bytes - 16;
        unsigned char digest[16];
        unsigned int digestLength = 0;
        if (EVP_DigestInit_ex2(digest_.get(), md5_.get(), nullptr) != 1 ||
            EVP_DigestUpdate(digest_.get(), token_.data(), cipherLength) != 1 ||
            EVP_DigestFinal_ex(digest_.get(), digest, &digestLength) != 1 ||
            std::memcmp(digest, token_.data() + cipherLength, 16) != 0) {
            return 0;
        }
        plain_.resize(cipherLength);
        int written = 0;
        if (EVP_DecryptUpdate(cipher_.get(), plain_.data(), &written, token_.data(), static_cast<int>(cipherLength)) !=
            1) {
            return 0;
        }
        std::size_t length = static_cast<std::size_t>(written);
        while (length > 0 && plain_[length - 1] == 0) --length;
        return length;
    }

private:
    // Padded base64url into token_; its byte count, or 0.
    std::size_t Decode(std::string_view text) {
        if (text.size() % 4 != 0) return 0;
        const std::size_t padding = text.empty() ? 0 : text[text.size() - 2] == '=' ? 2 : text.back() == '=' ? 1 : 0;
        token_.resize(text.size() / 4 * 3);
        unsigned char* out = token_.data();
        int invalid = 0;
        for (std::size_t i = 0; i < text.size(); i += 4) {
            std::uint32_t group = 0;
            for (std::size_t k = 0; k < 4; ++k) {
                const int value = text[i + k] == '=' ? 0 : digits_[static_cast<unsigned char>(text[i + k])];
                invalid |= value;
                group = group << 6 | static_cast<std::uint32_t>(value & 0x3F);
            }
            *out++ = static_cast<unsigned char>(group >> 16);
            *out++ = static_cast<unsigned char>(group >> 8);
            *out++ = static_cast<unsigned char>(group);
        }
        return invalid < 0 ? 0 : text.size() / 4 * 3 - padding;
    }

    std::unique_ptr<EVP_MD, decltype(&EVP_MD_free)> md5_;
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> digest_;
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> cipher_;
    std::array<std::int8_t, 256> digits_{};
    std::vector<unsigned char> token_;
    std::vector<unsigned char> plain_;
    bool ok_ = false;
};

void RunReadLinkFloor(benchmark::State& state, const std::string& link) {
    EvpReaderFloor floor;
    const KbLinkDecoder::LinkReport report = KbLinkDecoder::ReadLink(link, BuildSettings(0));
    if (floor.Read(link) != report.queryText.size()) {
        state.SkipWithError("the floor read another query text than ReadLink");
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(floor.Read(link));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * link.size()));
}

void BM_ReadLinkTypicalChainFloor(benchmark::State& state) { RunReadLinkFloor(state, TypicalChainLink()); }
BENCHMARK(BM_ReadLinkTypicalChainFloor);

void BM_ReadLinkRecordWithLogFloor(benchmark::State& state) {
    RunReadLinkFloor(state, RecordWithLogLink(static_cast<std::size_t>(state.range(0))));
}
BENCHMARK(BM_ReadLinkRecordWithLogFloor)->Arg(512)->Arg(2048)->Arg(65536);

// The split alone over a stored record's fields (keys 100 and up, each holding
// a short text), without and with a record-like text in the first value: the
// cost grows with the records, not their square, while nothing in the values
// looks like a record; a record-like text makes the decoder weigh the places.
void BM_ReadQueryTextFields(benchmark::State& state) {
    const bool recordLike = state.range(1) != 0;
    std::string text = recordLike ? "5=\"a\";0123=\"b\";6=\"c\";" : "5=\"a\";";
    for (std::int64_t i = 0; i < state.range(0); ++i) {
        text += std::to_string(100 + i) + "=\"value\";";
    }
    for (auto _ : state) {
        KbLinkDecoder::QueryTextReading reading = KbLinkDecoder::ReadQueryText(text);
        benchmark::DoNotOptimize(reading.records.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ReadQueryTextFields)->ArgsProduct({{10, 1000, 10000}, {0, 1}});

// The typical link's token alone through the decoder's base64 reader: the
// table code (0) and the kernel the processor was given (1), so that the
// kernel's share of ReadLink can be read beside it.
void BM_DecodeTypicalToken(benchmark::State& state) {
    const std::string link = TypicalChainLink();
    const std::string token = link.substr(std::string_view(KbLink::BaseUrl).size());
    const KbLinkDecoder::detail::Base64BlockKernel kernel =
        state.range(0) == 0 ? nullptr : KbLinkDecoder::detail::ProcessorBase64Kernel();
    if (state.range(0) != 0 && kernel == nullptr) {
        state.SkipWithError("the processor has no vector kernel");
        return;
    }
    for (auto _ : state) {
        std::optional<std::string> bytes =
            KbLinkDecoder::detail::DecodeBase64With(token, KbLinkDecoder::Base64Alphabet::UrlSafe, kernel);
        benchmark::DoNotOptimize(bytes->data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * token.size()));
    state.counters["characters"] = static_cast<double>(token.size());
}
BENCHMARK(BM_DecodeTypicalToken)->Arg(0)->Arg(1);

// ReadLink into one report kept from call to call, as a thread that reads
// link after link does: the same links and the same floors as the ReadLink
// rows above. The report is read once before the timed loop, so that the
// loop shows the steady state, in which a link of the same shape makes no
// allocation.
void RunReadLinkInto(benchmark::State& state, const std::string& link, std::size_t wrongKeysFirst) {
    const KbLinkDecoder::DecoderSettings settings = BuildSettings(wrongKeysFirst);
    KbLinkDecoder::LinkReport report;
    KbLinkDecoder::ReadLink(link, settings, report);
#if !KB_LINK_BENCH_UNCOUNTED
    KbLinkBench::AllocationMeter meter;
#endif
    for (auto _ : state) {
        KbLinkDecoder::ReadLink(link, settings, report);
        benchmark::DoNotOptimize(report.records.data());
    }
#if !KB_LINK_BENCH_UNCOUNTED
    meter.Report(state);
#endif
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * link.size()));
}

void BM_ReadLinkIntoTypicalChain(benchmark::State& state) {
    RunReadLinkInto(state, TypicalChainLink(), static_cast<std::size_t>(state.range(0)));
}
BENCHMARK(BM_ReadLinkIntoTypicalChain)->Arg(0)->Arg(3);

void BM_ReadLinkIntoRecordWithLog(benchmark::State& state) {
    RunReadLinkInto(state, RecordWithLogLink(static_cast<std::size_t>(state.range(0))), 0);
}
BENCHMARK(BM_ReadLinkIntoRecordWithLog)->Arg(512)->Arg(2048)->Arg(65536);

// The typical link and a stored record's link of 512 bytes in turn into one
// report, two links per iteration: what a kept report costs when the shapes
// of the links alternate.
void BM_ReadLinkIntoAlternatingShapes(benchmark::State& state) {
    const KbLinkDecoder::DecoderSettings settings = BuildSettings(0);
    const std::string links[] = {TypicalChainLink(), RecordWithLogLink(512)};
    KbLinkDecoder::LinkReport report;
    KbLinkDecoder::ReadLink(links[1], settings, report);
#if !KB_LINK_BENCH_UNCOUNTED
    KbLinkBench::AllocationMeter meter;
#endif
    for (auto _ : state) {
        for (const std::string& link : links) {
            KbLinkDecoder::ReadLink(link, settings, report);
            benchmark::DoNotOptimize(report.records.data());
        }
    }
#if !KB_LINK_BENCH_UNCOUNTED
    meter.Report(state);
#endif
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * (links[0].size() + links[1].size())));
}
BENCHMARK(BM_ReadLinkIntoAlternatingShapes);

}  // namespace
