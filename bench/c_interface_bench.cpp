// The C interface against the C++ operations in one program: the same chains,
// the same product and the same stored record, each case once through the C
// functions and once through the C++ operations, their repetitions
// interleaved. Both are linked from the same objects, so they share the
// machine facts and the module and must make the same links byte for byte; a
// case whose two links differ is reported as failed rather than timed. The
// counting allocator sees the heap of both.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "chains.h"
#include "counting_allocator.h"
#include "kb_link.h"
#include "kb_link_c.h"

namespace {

// As in the host benchmark: a long chain's link is beyond 2 KiB.
constexpr std::size_t kLongChainRecords = 24;

// A chain in its C form with the storage its records point at, read from an
// error through the error interface, so that it holds exactly what the C++
// call sends.
class CChain {
public:
    explicit CChain(const Common::Error& error) {
        std::size_t count = 0;
        for (const Common::ErrorNode* node = error.Head(); node != nullptr; node = node->cause) ++count;
        // Reserved first, so that the pointers into the storage stay valid.
        records_.reserve(count);
        texts_.reserve(count);
        params_.reserve(count);
        for (const Common::ErrorNode* node = error.Head(); node != nullptr; node = node->cause) Add(*node);
    }

    const kb_link_error_record* data() const { return records_.data(); }
    std::size_t size() const { return records_.size(); }

private:
    struct Texts {
        std::vector<std::uint16_t> description;
        std::vector<std::string> names;
        std::vector<std::string> narrow;
        std::vector<std::vector<std::uint16_t>> wide;
    };

    static std::vector<std::uint16_t> UnitsOf(std::u16string_view text) { return {text.begin(), text.end()}; }

    void Add(const Common::ErrorNode& node) {
        Texts& texts = texts_.emplace_back();
        std::u16string description;
        node.ops->GetText(description, &node);
        texts.description = UnitsOf(description);
        const std::string_view names = node.ops->GetParamNames(&node);
        for (std::size_t start = 0; start <= names.size();) {
            const std::size_t end = std::min(names.find(',', start), names.size());
            if (end > start) texts.names.emplace_back(names.substr(start, end - start));
            start = end + 1;
        }
        // Every text is in place before a pointer to one is taken.
        texts.narrow.reserve(texts.names.size());
        texts.wide.reserve(texts.names.size());
        std::vector<kb_link_param>& params = params_.emplace_back();
        for (const std::string& name : texts.names) {
            kb_link_param param{};
            param.name = name.c_str();
            if (const char* narrow = node.ops->GetAnsiParam(&node, param.name)) {
                param.kind = KB_LINK_PARAM_NARROW;
                const std::string& text = texts.narrow.emplace_back(narrow);
                param.narrow = text.data();
                param.narrow_length = text.size();
            } else if (const char16_t* wide = node.ops->GetWideParam(&node, param.name)) {
                param.kind = KB_LINK_PARAM_WIDE;
                const std::vector<std::uint16_t>& units = texts.wide.emplace_back(UnitsOf(wide));
                param.wide = units.data();
                param.wide_length = units.size();
            } else {
                param.kind = KB_LINK_PARAM_NUMBER;
                param.number = node.ops->GetIntParam(&node, param.name);
            }
            params.push_back(param);
        }
        kb_link_error_record record{};
        record.code = node.code;
        record.extra = node.extra;
        record.description = texts.description.empty() ? nullptr : texts.description.data();
        record.description_length = texts.description.size();
        record.params = params.empty() ? nullptr : params.data();
        record.param_count = params.size();
        records_.push_back(record);
    }

    std::vector<kb_link_error_record> records_;
    std::vector<Texts> texts_;
    std::vector<std::vector<kb_link_param>> params_;
};

kb_link_product CProduct() {
    const KbLink::ProductProperty& product = KbLinkBench::FixedProduct();
    kb_link_product c{};
    c.struct_size = sizeof c;
    c.version_major = product.versionMajor;
    c.version_minor = product.versionMinor;
    c.version_build = product.versionBuild;
    c.product_text = product.productText.c_str();
    c.product_number = product.productNumber;
    c.product_extra_text = product.productExtraText.c_str();
    return c;
}

std::string Take(char* text) {
    std::string copy = text != nullptr ? text : "";
    kb_link_free(text);
    return copy;
}

// One case as both interfaces make it. `cxx()` and `c()` each make one link;
// the C call's text stays the caller's until it is freed, as a host holds it.
struct Case {
    std::function<std::string()> cxx;
    std::function<char*()> c;
};

void Reference(benchmark::State& state, const std::string& link) {
    state.counters["link_bytes"] = static_cast<double>(link.size());
    state.counters["link_digest"] = KbLinkBench::LinkDigest(link);
}

void RunCxx(benchmark::State& state, const Case& c) {
    {
        const KbLinkBench::AllocationMeter meter;
        for (auto _ : state) {
            std::string link = c.cxx();
            benchmark::DoNotOptimize(link.data());
        }
        meter.Report(state);
    }
    std::string link;
    state.counters["peak_heap"] = static_cast<double>(KbLinkBench::PeakHeapOf([&] { link = c.cxx(); }));
    Reference(state, link);
}

void RunC(benchmark::State& state, const Case& c) {
    const std::string expected = c.cxx();
    if (Take(c.c()) != expected) {
        state.SkipWithError("the C function made another link than the C++ operation");
        return;
    }
    {
        const KbLinkBench::AllocationMeter meter;
        for (auto _ : state) {
            char* link = c.c();
            benchmark::DoNotOptimize(link);
            kb_link_free(link);
        }
        meter.Report(state);
    }
    char* link = nullptr;
    state.counters["peak_heap"] = static_cast<double>(KbLinkBench::PeakHeapOf([&] { link = c.c(); }));
    Reference(state, Take(link));
}

Case LinkByError(const Common::Error& error) {
    auto chain = std::make_shared<CChain>(error);
    auto product = std::make_shared<kb_link_product>(CProduct());
    return {[error] {
                std::string link;
                KbLink::GetLinkByError(error, link, KbLinkBench::FixedProduct());
                return link;
            },
            [chain, product] {
                char* link = nullptr;
                kb_link_link_by_error(chain->data(), chain->size(), product.get(), &link);
                return link;
            }};
}

// A stored record whose log makes a query text of about 2 KiB, completed by a
// first call so that later ones insert nothing, on both sides: the C record
// takes the log by that first call and keeps it.
Case LinkByRawInfo() {
    const Common::Error error = KbLinkBench::TypicalChain();
    const std::u16string log(1000, u'x');
    auto info = std::make_shared<KbLink::RawInfo>();
    KbLink::GetRawInfoByError(error, *info, KbLinkBench::FixedProduct());
    info->log = log;
    std::string first;
    KbLink::GetLinkByRawInfo(*info, first, KbLinkBench::FixedProduct());

    auto product = std::make_shared<kb_link_product>(CProduct());
    const CChain chain(error);
    kb_link_raw_info* captured = nullptr;
    kb_link_capture(chain.data(), chain.size(), product.get(), &captured);
    auto record = std::shared_ptr<kb_link_raw_info>(captured, kb_link_raw_info_free);
    const std::vector<std::uint16_t> units(log.begin(), log.end());
    char* link = nullptr;
    kb_link_link_by_raw_info(record.get(), units.data(), units.size(), product.get(), &link);
    kb_link_free(link);

    return {[info] {
                std::string link;
                KbLink::GetLinkByRawInfo(*info, link, KbLinkBench::FixedProduct());
                return link;
            },
            [record, product] {
                char* link = nullptr;
                kb_link_link_by_raw_info(record.get(), nullptr, 0, product.get(), &link);
                return link;
            }};
}

void BM_CInterfaceCapture(benchmark::State& state, bool throughC) {
    const Common::Error error = KbLinkBench::TypicalChain();
    const CChain chain(error);
    const kb_link_product product = CProduct();
    const KbLinkBench::AllocationMeter meter;
    for (auto _ : state) {
        if (throughC) {
            kb_link_raw_info* info = nullptr;
            kb_link_capture(chain.data(), chain.size(), &product, &info);
            benchmark::DoNotOptimize(info);
            kb_link_raw_info_free(info);
        } else {
            KbLink::RawInfo info;
            KbLink::GetRawInfoByError(error, info, KbLinkBench::FixedProduct());
            benchmark::DoNotOptimize(info.codes.data());
        }
    }
    meter.Report(state);
}

// A case made when it first runs, after the library's load-time state is built.
class LazyCase {
public:
    explicit LazyCase(std::function<Case()> make) : make_(std::move(make)) {}
    const Case& Get() {
        if (!made_) made_ = std::make_unique<Case>(make_());
        return *made_;
    }

private:
    std::function<Case()> make_;
    std::unique_ptr<Case> made_;
};

// Registered at start-up, so that the names pair the two interfaces case by
// case: BM_CInterface/<case>/cxx and BM_CInterface/<case>/c.
const bool kRegistered = [] {
    const struct {
        const char* name;
        std::function<Case()> make;
    } cases[] = {
        {"LinkByErrorTypical", [] { return LinkByError(KbLinkBench::TypicalChain()); }},
        {"LinkByErrorLong", [] { return LinkByError(KbLinkBench::LongChain(kLongChainRecords)); }},
        {"LinkByRawInfo2048", LinkByRawInfo},
    };
    for (const auto& c : cases) {
        auto made = std::make_shared<LazyCase>(c.make);
        benchmark::RegisterBenchmark((std::string("BM_CInterface/") + c.name + "/cxx").c_str(),
                                     [made](benchmark::State& state) { RunCxx(state, made->Get()); });
        benchmark::RegisterBenchmark((std::string("BM_CInterface/") + c.name + "/c").c_str(),
                                     [made](benchmark::State& state) { RunC(state, made->Get()); });
    }
    benchmark::RegisterBenchmark("BM_CInterface/CaptureTypical/cxx",
                                 [](benchmark::State& state) { BM_CInterfaceCapture(state, false); });
    benchmark::RegisterBenchmark("BM_CInterface/CaptureTypical/c",
                                 [](benchmark::State& state) { BM_CInterfaceCapture(state, true); });
    return true;
}();

}  // namespace
