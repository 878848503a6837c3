// Two builds of the shared library in one process, case by case: each is loaded
// with dlopen and its exported operations are found by name, so that both run
// the same inputs on the same core, their repetitions interleaved, with one
// counting allocator seeing the heap of both (a shared library allocates through
// the program's operator new).
//
//   kb_link_ab_bench --library=old=PATH --library=new=PATH [benchmark flags]
//
// Before timing, every case must give the same link through every library:
// stored-record links byte for byte; an error link in every record but the
// run's random identifier (each library draws its own when it is loaded) and,
// in the error chain, the library's own path.
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "chains.h"
#include "counting_allocator.h"
#include "kb_link.h"
#include "kb_link_decoder.h"

namespace {

using GetLinkByErrorFn = void (*)(const Common::Error&, std::string&, const KbLink::ProductProperty&);
using GetRawInfoByErrorFn = void (*)(const Common::Error&, KbLink::RawInfo&, const KbLink::ProductProperty&);
using GetLinkByRawInfoFn = void (*)(KbLink::RawInfo&, std::string&, const KbLink::ProductProperty&);

// The operations' names as GCC's C++ ABI spells them; a library that lacks one
// was built some other way, and is refused.
constexpr const char* kGetLinkByError =
    "_ZN6KbLink14GetLinkByErrorERKN6Common5ErrorERNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEERKNS_"
    "15ProductPropertyE";
constexpr const char* kGetRawInfoByError =
    "_ZN6KbLink17GetRawInfoByErrorERKN6Common5ErrorERNS_7RawInfoERKNS_15ProductPropertyE";
constexpr const char* kGetLinkByRawInfo =
    "_ZN6KbLink16GetLinkByRawInfoERNS_7RawInfoERNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEERKNS_"
    "15ProductPropertyE";

constexpr std::size_t kLongChainRecords = 24;

struct Library {
    std::string name;
    GetLinkByErrorFn getLinkByError;
    GetRawInfoByErrorFn getRawInfoByError;
    GetLinkByRawInfoFn getLinkByRawInfo;
};

[[noreturn]] void Fail(const std::string& message) {
    std::fprintf(stderr, "kb_link_ab_bench: %s\n", message.c_str());
    std::exit(1);
}

template <typename Fn>
Fn Find(void* handle, const char* symbol, const std::string& path) {
    void* address = dlsym(handle, symbol);
    if (address == nullptr) Fail(path + " has no " + symbol);
    return reinterpret_cast<Fn>(address);
}

// Each library in a scope of its own, so that neither resolves to the other's code.
Library Load(const std::string& name, const std::string& path) {
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) Fail(dlerror());
    return {name, Find<GetLinkByErrorFn>(handle, kGetLinkByError, path),
            Find<GetRawInfoByErrorFn>(handle, kGetRawInfoByError, path),
            Find<GetLinkByRawInfoFn>(handle, kGetLinkByRawInfo, path)};
}

// The --library=NAME=PATH arguments, taken out of the command line.
std::vector<Library> LoadLibraries(int& argc, char** argv) {
    std::vector<Library> libraries;
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        constexpr std::string_view kFlag = "--library=";
        const std::size_t equals = arg.find('=', kFlag.size());
        if (arg.substr(0, kFlag.size()) == kFlag && equals != std::string_view::npos) {
            libraries.push_back(Load(std::string(arg.substr(kFlag.size(), equals - kFlag.size())),
                                     std::string(arg.substr(equals + 1))));
        } else {
            argv[kept++] = argv[i];
        }
    }
    argc = kept;
    if (libraries.size() < 2) Fail("usage: kb_link_ab_bench --library=NAME=PATH --library=NAME=PATH [flags]");
    return libraries;
}

// A stored record whose query text comes close to `queryLength` bytes, captured
// and completed by one library, so that no later call inserts a key.
KbLink::RawInfo RecordForQueryOf(const Library& library, std::size_t queryLength) {
    KbLink::RawInfo info;
    library.getRawInfoByError(KbLinkBench::TypicalChain(), info, KbLinkBench::FixedProduct());
    std::string link;
    library.getLinkByRawInfo(info, link, KbLinkBench::FixedProduct());
    const std::string query = KbLinkDecoder::DecryptToken(link.substr(link.rfind('/') + 1), KB_LINK_BENCH_KEY);
    // The key-19 record of n units takes 6 + 4 * ceil(2n / 3) bytes.
    const std::size_t room = queryLength > query.size() + 6 ? queryLength - query.size() - 6 : 0;
    info.log.assign(room / 4 * 3 / 2, u'x');
    return info;
}

// The records of an error link as the comparison sees them: without the run's
// identifier, and with the chain's records decoded and the library's path left out.
struct ComparableLink {
    std::vector<KbLinkDecoder::QueryRecord> records;
    std::vector<KbLinkDecoder::BlobRecord> chain;
};

constexpr std::uint32_t kRunIdKey = 14;
constexpr std::uint32_t kErrorBlobKey = 11;

ComparableLink ComparableOf(const std::string& link) {
    const std::string query = KbLinkDecoder::DecryptToken(link.substr(link.rfind('/') + 1), KB_LINK_BENCH_KEY);
    ComparableLink comparable;
    const std::optional<std::vector<KbLinkDecoder::QueryRecord>> records = KbLinkDecoder::SplitQueryText(query);
    if (!records) Fail("a link whose query text is not a run of records");
    for (const KbLinkDecoder::QueryRecord& record : *records) {
        if (record.key == kRunIdKey) continue;
        if (record.key == kErrorBlobKey) {
            comparable.chain = KbLinkDecoder::DecodeErrorBlob(record.value);
            for (KbLinkDecoder::BlobRecord& blob : comparable.chain) {
                const auto isModule = [](const KbLinkDecoder::BlobParam& p) { return p.name == "$module"; };
                blob.params.erase(std::remove_if(blob.params.begin(), blob.params.end(), isModule), blob.params.end());
            }
            continue;
        }
        comparable.records.push_back(record);
    }
    return comparable;
}

bool SameErrorLink(const std::string& a, const std::string& b) {
    const ComparableLink x = ComparableOf(a);
    const ComparableLink y = ComparableOf(b);
    if (x.chain != y.chain || x.records.size() != y.records.size()) return false;
    for (std::size_t i = 0; i < x.records.size(); ++i) {
        if (x.records[i].key != y.records[i].key || x.records[i].value != y.records[i].value) return false;
    }
    return true;
}

struct Case {
    std::string name;
    KbLink::RawInfo record;  // a stored-record case
    Common::Error error;     // an error case, when `record` is not used
    bool stored;
};

std::string MakeLink(const Library& library, Case& c) {
    std::string link;
    if (c.stored) {
        library.getLinkByRawInfo(c.record, link, KbLinkBench::FixedProduct());
    } else {
        library.getLinkByError(c.error, link, KbLinkBench::FixedProduct());
    }
    return link;
}

void Run(benchmark::State& state, const Library& library, Case& c) {
    const KbLinkBench::AllocationMeter allocations;
    for (auto _ : state) {
        std::string link = MakeLink(library, c);
        benchmark::DoNotOptimize(link.data());
    }
    allocations.Report(state);
    KbLinkBench::ReportPeakHeap(state, [&](std::string& link) { link = MakeLink(library, c); });
}

std::vector<Case> Cases(const Library& capturing) {
    std::vector<Case> cases;
    for (std::size_t size : {512, 2048, 8192, 65536}) {
        cases.push_back({"GetLinkByRawInfo/" + std::to_string(size), RecordForQueryOf(capturing, size), {}, true});
    }
    cases.push_back({"GetLinkByErrorTypical", {}, KbLinkBench::TypicalChain(), false});
    cases.push_back({"GetLinkByErrorLong", {}, KbLinkBench::LongChain(kLongChainRecords), false});
    return cases;
}

void CheckSameLinks(const std::vector<Library>& libraries, std::vector<Case>& cases) {
    for (Case& c : cases) {
        const std::string first = MakeLink(libraries[0], c);
        for (std::size_t i = 1; i < libraries.size(); ++i) {
            const std::string other = MakeLink(libraries[i], c);
            const bool same = c.stored ? other == first : SameErrorLink(first, other);
            if (!same) Fail(c.name + ": " + libraries[i].name + " and " + libraries[0].name + " make different links");
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<Library> libraries = LoadLibraries(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    static std::vector<Case> cases = Cases(libraries[0]);
    CheckSameLinks(libraries, cases);
    for (Case& c : cases) {
        for (const Library& library : libraries) {
            benchmark::RegisterBenchmark(("BM_Ab/" + c.name + "/" + library.name).c_str(),
                                         [&library, &c](benchmark::State& state) { Run(state, library, c); });
        }
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
