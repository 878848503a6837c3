// kb_link_last_error and the version through the shared library as a host
// loads it (on Windows kb_link_c.dll under Wine, whose thread-local storage is
// the runtime's own): every refusal says why, a success clears the reason, and
// each thread keeps its own. It uses nothing but the C header.
#include <gtest/gtest.h>

#include <climits>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "kb_link_c.h"
#include "kb_link_version.h"

namespace {

// Copies the text, because the pointer refers to the library's own storage and a later call on the
// same thread may change it. Null, which means there is no reason, becomes "(null)" so that it can
// be compared like a text.
std::string LastError() {
    const char* text = kb_link_last_error();
    return text != nullptr ? text : "(null)";
}

// The zeroed structure with its size set is the least a call accepts. The refusals of a wrong size
// start from it and change struct_size alone.
kb_link_product Product() {
    kb_link_product product{};
    product.struct_size = sizeof product;
    product.version_major = 3;
    product.product_text = "Example";
    return product;
}

// Stores a kind as a C host may: any int in the enum's place.
void StoreKind(kb_link_param& param, int kind) {
    // Exactly sizeof(int) bytes are copied, so an enum of another width would be overrun by the
    // copy.
    static_assert(sizeof param.kind == sizeof kind, "a C enum is stored as an int");
    std::memcpy(&param.kind, &kind, sizeof kind);
}

// A chain of two records, the head with one number parameter; a case changes
// what it refuses. Twenty parameters of their own names stand ready for the
// cases of many parameters, whose repeated names are found by sorting.
struct Chain {
    // Zeroed, so value pointers start null and lengths 0. A case for a null value then just sets
    // the kind and a length.
    kb_link_param params[20]{};
    // Owns the characters that the parameters' name pointers refer to, so it has to live as long
    // as they are used.
    std::vector<std::string> names;
    kb_link_error_record records[2]{};

    Chain() {
        for (std::size_t i = 0; i < 20; ++i) {
            names.push_back("name" + std::to_string(i));
        }
        // A loop of its own, run after the last name is added: growth of the vector can move short
        // strings, whose characters lie inside the string object, and pointers taken in the first
        // loop would dangle.
        for (std::size_t i = 0; i < 20; ++i) {
            params[i].name = names[i].c_str();
            params[i].kind = KB_LINK_PARAM_NUMBER;
        }
        records[0].code = 0x1A;
        records[0].params = params;
        // One of the twenty is in use at first. The others are outside the record until a case
        // raises the count or points to them.
        records[0].param_count = 1;
        records[1].code = 0x05;
    }
};

// Builds the expected text from the real sizeof, so it stays right when the structure's size
// differs between platforms. For a size of 0 it reads "kb_link_capture: product->struct_size is 0,
// not sizeof(kb_link_product), " followed by that size.
std::string SizeRefusal(const char* function, std::uint32_t size) {
    return std::string(function) + ": product->struct_size is " + std::to_string(size) +
           ", not sizeof(kb_link_product), " + std::to_string(sizeof(kb_link_product));
}

// One row of the table: a call that takes no arguments and can be repeated, with the status and
// the full reason it must leave. The tests below also use rows simply as a way to set a known
// reason.
struct Refusal {
    const char* name;
    std::function<kb_link_status()> call;
    kb_link_status status;
    std::string reason;
};

// Every kind of refused argument, with the reason it leaves behind.
std::vector<Refusal> Refusals() {
    // Static, because the lambdas are returned and run after this function has ended. They can
    // also name these objects without capturing them.
    static const std::uint16_t kZeroUnit[] = {u'a', 0, u'b'};
    static const std::uint16_t kLog[] = {u'x'};
    static const char kJson[] = "{}";
    // The record and the outputs live as long as the program; no call of the
    // table succeeds, so none is written.
    static kb_link_raw_info* record = [] {
        kb_link_raw_info* info = nullptr;
        const kb_link_product product = Product();
        // A null chain with a count of 0 is a valid capture of no error, and yields a real record
        // for the rows that need one argument to be wrong and the record to be right.
        EXPECT_EQ(kb_link_capture(nullptr, 0, &product, &info), KB_LINK_OK);
        return info;
    }();
    static char* text = nullptr;
    static kb_link_raw_info* info = nullptr;

    // Makes a row from a change to a valid chain. The reason is given without the function's name,
    // which is put in front here because these rows all go through kb_link_link_by_error.
    const auto chainRefusal = [](const char* name, std::function<void(Chain&)> change, std::size_t count,
                                 std::string reason) {
        return Refusal{name,
                       [change, count] {
                           // Built inside the call so that a repeated run starts from an unchanged
                           // chain, and so that the pointers into it stay valid until the library
                           // returns.
                           Chain chain;
                           change(chain);
                           const kb_link_product product = Product();
                           return kb_link_link_by_error(chain.records, count, &product, &text);
                       },
                       KB_LINK_ERROR_INVALID_ARGUMENT, "kb_link_link_by_error: " + reason};
    };
    // Wraps a call so that it receives a product that is valid except for its size. The product is
    // a local of the returned lambda and lives just as long as the call.
    const auto withProduct = [](std::uint32_t size, std::function<kb_link_status(const kb_link_product*)> call) {
        return [size, call] {
            kb_link_product product = Product();
            product.struct_size = size;
            return call(&product);
        };
    };
    const std::uint32_t larger = sizeof(kb_link_product) + 4;

    // Positions in the reasons count from 0, so chain[1] is the cause of the head chain[0]. Other
    // tests pick the first and the last row, whose reasons have to differ.
    return {
        {"link by error, null link",
         [] {
             const kb_link_product product = Product();
             return kb_link_link_by_error(nullptr, 0, &product, nullptr);
         },
         KB_LINK_ERROR_INVALID_ARGUMENT, "kb_link_link_by_error: 'link' is null"},
        {"link by error, null product", [] { return kb_link_link_by_error(nullptr, 0, nullptr, &text); },
         KB_LINK_ERROR_INVALID_ARGUMENT, "kb_link_link_by_error: 'product' is null"},
        {"link by error, struct_size 0",
         withProduct(0, [](const kb_link_product* p) { return kb_link_link_by_error(nullptr, 0, p, &text); }),
         KB_LINK_ERROR_INVALID_ARGUMENT, SizeRefusal("kb_link_link_by_error", 0)},
        {"link by error, struct_size too large",
         withProduct(larger, [](const kb_link_product* p) { return kb_link_link_by_error(nullptr, 0, p, &text); }),
         KB_LINK_ERROR_INVALID_ARGUMENT, SizeRefusal("kb_link_link_by_error", larger)},
        {"link by error, null chain of 2 records",
         [] {
             // The count is what makes this wrong: the same null pointer with a count of 0 is
             // accepted as no error.
             const kb_link_product product = Product();
             return kb_link_link_by_error(nullptr, 2, &product, &text);
         },
         KB_LINK_ERROR_INVALID_ARGUMENT, "kb_link_link_by_error: 'chain' is null and 'count' is 2"},
        chainRefusal(
            "a cause with code 0", [](Chain& c) { c.records[1].code = 0; }, 2,
            "chain[1].code is 0, the code of success (a count of 0 is no error)"),
        chainRefusal(
            "a null description of 3 units", [](Chain& c) { c.records[0].description_length = 3; }, 1,
            "chain[0].description is null and description_length is 3"),
        chainRefusal(
            "a description holding a zero unit",
            [](Chain& c) {
                c.records[0].description = kZeroUnit;
                c.records[0].description_length = 3;
            },
            1, "chain[0].description holds a zero unit, where the link would end it"),
        chainRefusal(
            "null parameters of the cause, count 4", [](Chain& c) { c.records[1].param_count = 4; }, 2,
            "chain[1].params is null and param_count is 4"),
        chainRefusal(
            "a null name", [](Chain& c) { c.params[0].name = nullptr; }, 1, "chain[0].params[0].name is null"),
        chainRefusal(
            "an empty name", [](Chain& c) { c.params[0].name = ""; }, 1, "chain[0].params[0].name is empty"),
        chainRefusal(
            "a name with a comma, second parameter",
            [](Chain& c) {
                c.params[1].name = "a,b";
                // The first parameter is valid and the fault is in the second, so the reason must
                // carry index 1. This shows the position is really counted and not fixed at 0.
                c.records[0].param_count = 2;
            },
            1, "chain[0].params[1].name holds a comma, which separates the names the link carries"),
        chainRefusal(
            "kind 3", [](Chain& c) { StoreKind(c.params[0], 3); }, 1,
            "chain[0].params[0].kind is 3, not a kb_link_param_kind"),
        chainRefusal(
            "kind INT_MIN", [](Chain& c) { StoreKind(c.params[0], INT_MIN); }, 1,
            "chain[0].params[0].kind is -2147483648, not a kb_link_param_kind"),
        chainRefusal(
            "kind -1 in the cause's parameter",
            [](Chain& c) {
                // The cause's list starts at the sixth prepared parameter, yet the reason says
                // params[0]: the index is relative to the record's own list, not to the array the
                // host happens to keep it in.
                c.records[1].params = &c.params[5];
                c.records[1].param_count = 1;
                StoreKind(c.params[5], -1);
            },
            2, "chain[1].params[0].kind is -1, not a kb_link_param_kind"),
        chainRefusal(
            "a null narrow value of 2 bytes",
            [](Chain& c) {
                c.params[0].kind = KB_LINK_PARAM_NARROW;
                // The narrow pointer is still null, and the length is 2 so that the number in the
                // reason can be told from an index or a default of 1.
                c.params[0].narrow_length = 2;
            },
            1, "chain[0].params[0].narrow is null and narrow_length is 2"),
        chainRefusal(
            "a narrow value holding a zero byte",
            [](Chain& c) {
                c.params[0].kind = KB_LINK_PARAM_NARROW;
                c.params[0].narrow = "a\0b";
                // The length includes the zero byte and the "b" after it. Measured as a C string
                // the value would end at "a" and be accepted.
                c.params[0].narrow_length = 3;
            },
            1, "chain[0].params[0].narrow holds a zero byte, where the link would end it"),
        chainRefusal(
            "a null wide value of 1 unit",
            [](Chain& c) {
                c.params[0].kind = KB_LINK_PARAM_WIDE;
                c.params[0].wide_length = 1;
            },
            1, "chain[0].params[0].wide is null and wide_length is 1"),
        chainRefusal(
            "a wide value holding a zero unit",
            [](Chain& c) {
                c.params[0].kind = KB_LINK_PARAM_WIDE;
                c.params[0].wide = kZeroUnit;
                c.params[0].wide_length = 3;
            },
            1, "chain[0].params[0].wide holds a zero unit, where the link would end it"),
        chainRefusal(
            "a name twice among few parameters",
            [](Chain& c) {
                // The fourth parameter shares the second one's pointer. The reason names the later
                // position first and the one it repeats second, 3 and then 1, and the count of 5
                // is needed to take both in.
                c.params[3].name = c.params[1].name;
                c.records[0].param_count = 5;
            },
            1, "chain[0].params[3].name repeats params[1].name; only the first would be sent"),
        chainRefusal(
            "a name twice among many parameters",
            [](Chain& c) {
                // A separate literal equal to the fifth name, so the match has to be found by
                // content and not by address. The reason still gives the positions in the host's
                // order, 17 and 4, although the search among many parameters sorts the names.
                c.params[17].name = "name4";
                c.records[0].param_count = 20;
            },
            1, "chain[0].params[17].name repeats params[4].name; only the first would be sent"),
        {"capture, null info",
         [] {
             const kb_link_product product = Product();
             return kb_link_capture(nullptr, 0, &product, nullptr);
         },
         KB_LINK_ERROR_INVALID_ARGUMENT, "kb_link_capture: 'info' is null"},
        {"capture, struct_size 0",
         withProduct(0, [](const kb_link_product* p) { return kb_link_capture(nullptr, 0, p, &info); }),
         KB_LINK_ERROR_INVALID_ARGUMENT, SizeRefusal("kb_link_capture", 0)},
        {"capture, a head with code 0",
         [] {
             Chain chain;
             // The head is at fault here, and the reason starts with the capture function's name:
             // the chain is checked in the same way, but the text tells the host which call
             // refused it.
             chain.records[0].code = 0;
             const kb_link_product product = Product();
             return kb_link_capture(chain.records, 2, &product, &info);
         },
         KB_LINK_ERROR_INVALID_ARGUMENT,
         "kb_link_capture: chain[0].code is 0, the code of success (a count of 0 is no error)"},
        {"link by raw info, null record",
         [] {
             const kb_link_product product = Product();
             return kb_link_link_by_raw_info(nullptr, kLog, 1, &product, &text);
         },
         KB_LINK_ERROR_INVALID_ARGUMENT, "kb_link_link_by_raw_info: 'info' is null"},
        {"link by raw info, null link",
         [] {
             const kb_link_product product = Product();
             return kb_link_link_by_raw_info(record, kLog, 1, &product, nullptr);
         },
         KB_LINK_ERROR_INVALID_ARGUMENT, "kb_link_link_by_raw_info: 'link' is null"},
        {"link by raw info, null log of 5 units",
         [] {
             // A null log is accepted with a length of 0, where it keeps the record's own. The
             // length of 5 claims units that are not there.
             const kb_link_product product = Product();
             return kb_link_link_by_raw_info(record, nullptr, 5, &product, &text);
         },
         KB_LINK_ERROR_INVALID_ARGUMENT, "kb_link_link_by_raw_info: 'log' is null and 'log_length' is 5"},
        {"link by raw info, null product", [] { return kb_link_link_by_raw_info(record, kLog, 1, nullptr, &text); },
         KB_LINK_ERROR_INVALID_ARGUMENT, "kb_link_link_by_raw_info: 'product' is null"},
        {"link by raw info, struct_size too large",
         withProduct(larger,
                     [](const kb_link_product* p) { return kb_link_link_by_raw_info(record, kLog, 1, p, &text); }),
         KB_LINK_ERROR_INVALID_ARGUMENT, SizeRefusal("kb_link_link_by_raw_info", larger)},
        {"save, null record", [] { return kb_link_raw_info_save(nullptr, &text); }, KB_LINK_ERROR_INVALID_ARGUMENT,
         "kb_link_raw_info_save: 'info' is null"},
        {"save, null json", [] { return kb_link_raw_info_save(record, nullptr); }, KB_LINK_ERROR_INVALID_ARGUMENT,
         "kb_link_raw_info_save: 'json' is null"},
        {"load, null json", [] { return kb_link_raw_info_load(nullptr, 0, &info); }, KB_LINK_ERROR_INVALID_ARGUMENT,
         "kb_link_raw_info_load: 'json' is null"},
        {"load, null info", [] { return kb_link_raw_info_load(kJson, 2, nullptr); }, KB_LINK_ERROR_INVALID_ARGUMENT,
         "kb_link_raw_info_load: 'info' is null"},
    };
}

TEST(CInterfaceLastError, EveryRefusalSaysWhy) {
    for (const Refusal& refusal : Refusals()) {
        SCOPED_TRACE(refusal.name);
        // The reason is read straight after the call, because a later call on this thread would
        // replace or clear it. The text is compared whole, so any change to the library's wording
        // has to be made in the table too.
        EXPECT_EQ(refusal.call(), refusal.status);
        EXPECT_EQ(LastError(), refusal.reason);
    }
}

// A stored record that cannot be read is refused with the member at fault,
// named by its path in the document.
TEST(CInterfaceLastError, AStoredRecordsFaultNamesItsMember) {
    // Just the start of the reason is fixed: the function and the path to the member, with list
    // positions counted from 0, as in errors.1.code for the second record. What follows is the
    // reader's own description and may be worded freely.
    const struct {
        const char* name;
        std::string json;
        std::string reasonStart;
    } cases[] = {
        {"a code beyond 32 bits", R"({"format": "kb_link-rawinfo", "version": 1, "errors": [{"code": "0x100000000"}]})",
         "kb_link_raw_info_load: errors.0.code: "},
        {"the second record's code of the wrong type",
         R"({"format": "kb_link-rawinfo", "version": 1, "errors": [{"code": "0x1A"}, {"code": true}]})",
         "kb_link_raw_info_load: errors.1.code: "},
        {"a key that is not a number", R"({"format": "kb_link-rawinfo", "version": 1, "fields": {"x": ""}})",
         "kb_link_raw_info_load: fields.x: "},
        {"a log unit beyond 16 bits", R"({"format": "kb_link-rawinfo", "version": 1, "log": {"units": [65536]}})",
         "kb_link_raw_info_load: log.units: "},
        {"a later version", R"({"format": "kb_link-rawinfo", "version": 2})", "kb_link_raw_info_load: version: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        kb_link_raw_info* info = nullptr;
        EXPECT_EQ(kb_link_raw_info_load(c.json.data(), c.json.size(), &info), KB_LINK_ERROR_BAD_RECORD);
        const std::string reason = LastError();
        // Comparing the first characters is a prefix test, and a reason shorter than the prefix
        // fails it as well. The whole reason is printed on failure, since the trace holds just the
        // case's name.
        EXPECT_EQ(reason.compare(0, c.reasonStart.size(), c.reasonStart), 0) << reason;
        EXPECT_GT(reason.size(), c.reasonStart.size()) << "the fault itself is missing";
    }
}

// The reader quotes a repeated member name, which the document may make as
// long as it likes: the reason is cut to the buffer, never in a character.
TEST(CInterfaceLastError, ALongReasonIsCutAtACharacter) {
    std::string name;
    // Makes 2000 bytes of two-byte characters, far more than the 512 the reason has to stay below.
    for (int i = 0; i < 1000; ++i) {
        name += "\xC3\xA9";  // U+00E9, two bytes
    }
    // The extra byte shifts the characters by one. If the cut falls between two characters in one
    // run, it falls inside one in the other, so a cut that ignores characters is caught whichever
    // way the buffer's size works out.
    for (const std::string& prefix : {std::string(), std::string("x")}) {
        SCOPED_TRACE(prefix.empty() ? "even" : "odd");
        const std::string member = "\"" + prefix + name + "\": \"\"";
        // The member is written twice because the reader quotes the name when it refuses a
        // repetition, which is how the long text gets into the reason.
        const std::string json = R"({"format": "kb_link-rawinfo", "version": 1, "fields": {)" + member + ", " +
                                 member + "}}";
        kb_link_raw_info* info = nullptr;
        ASSERT_EQ(kb_link_raw_info_load(json.data(), json.size(), &info), KB_LINK_ERROR_BAD_RECORD);
        const std::string reason = LastError();
        EXPECT_LT(reason.size(), 512u);
        // The lower bound keeps the cut from being too eager: a reason reduced to a few words and
        // "..." would pass the other checks.
        EXPECT_GT(reason.size(), 400u);
        // Guards the next line, where subtracting 3 from a smaller size would wrap around to a
        // huge position and throw.
        ASSERT_GE(reason.size(), 3u);
        EXPECT_EQ(reason.substr(reason.size() - 3), "...");
        std::size_t leads = 0;
        std::size_t continuations = 0;
        // The bytes are read as unsigned char because plain char may be signed, and 0xC3 would
        // then be negative and match nothing.
        for (unsigned char byte : reason) {
            leads += byte == 0xC3;
            continuations += byte == 0xA9;
        }
        // U+00E9 is the byte 0xC3 followed by 0xA9. A cut between the two leaves one more lead
        // than continuations, so equal counts show that whole characters were kept.
        EXPECT_EQ(leads, continuations) << "a character was cut in half";
    }
}

TEST(CInterfaceLastError, EachSuccessClearsIt) {
    const kb_link_product product = Product();
    const std::vector<Refusal> refusals = Refusals();
    // Refers into the vector above, which therefore has to outlive the loop. Any row would do; it
    // just has to leave a known reason.
    const Refusal& refusal = refusals.front();
    kb_link_raw_info* record = nullptr;
    kb_link_raw_info* loaded = nullptr;
    char* link = nullptr;
    char* replayed = nullptr;
    char* json = nullptr;
    // In this order, each on what the one before made.
    const struct {
        const char* name;
        std::function<kb_link_status()> call;
    } successes[] = {
        {"link by error", [&] { return kb_link_link_by_error(nullptr, 0, &product, &link); }},
        {"capture", [&] { return kb_link_capture(nullptr, 0, &product, &record); }},
        {"link by raw info", [&] { return kb_link_link_by_raw_info(record, nullptr, 0, &product, &replayed); }},
        {"save", [&] { return kb_link_raw_info_save(record, &json); }},
        {"load", [&] { return kb_link_raw_info_load(json, std::strlen(json), &loaded); }},
    };
    for (const auto& success : successes) {
        SCOPED_TRACE(success.name);
        // The reason is set and confirmed before each success. Otherwise a null afterwards could
        // just mean that there had been nothing to clear.
        ASSERT_EQ(refusal.call(), refusal.status);
        ASSERT_EQ(LastError(), refusal.reason);
        // The test stops at a failure because the rows after it use this one's result.
        ASSERT_EQ(success.call(), KB_LINK_OK);
        EXPECT_EQ(kb_link_last_error(), nullptr);
    }

    // The functions that answer no status leave the reason as it is.
    ASSERT_EQ(refusal.call(), refusal.status);
    kb_link_free(link);
    kb_link_free(replayed);
    kb_link_free(json);
    kb_link_raw_info_free(record);
    kb_link_raw_info_free(loaded);
    kb_link_status_text(KB_LINK_ERROR_BAD_RECORD);
    kb_link_version();
    kb_link_version_text();
    EXPECT_EQ(LastError(), refusal.reason);
}

// Two threads refuse a call each and only then read their reasons: each reads
// its own, and the thread that started them keeps its success.
TEST(CInterfaceLastError, EachThreadHasItsOwn) {
    const kb_link_product product = Product();
    char* link = nullptr;
    // Leaves the starting thread with a success and so with no reason, which the last line of the
    // test checks again after the other threads have been refused.
    ASSERT_EQ(kb_link_link_by_error(nullptr, 0, &product, &link), KB_LINK_OK);
    kb_link_free(link);

    std::mutex mutex;
    std::condition_variable changed;
    int refused = 0;
    // Each thread writes just its own element, and the elements are read after the join, so they
    // need no lock. The counter is shared and is changed under the mutex.
    std::string seen[2];
    std::string before[2];
    const std::vector<Refusal> refusals = Refusals();
    const Refusal* chosen[2] = {&refusals.at(0), &refusals.at(refusals.size() - 1)};
    // With equal texts, a single reason shared by all threads would pass unnoticed.
    ASSERT_NE(chosen[0]->reason, chosen[1]->reason);

    std::vector<std::thread> threads;
    for (int i = 0; i < 2; ++i) {
        // The index is captured by value because the loop changes it while the threads run. The
        // rest is captured by reference and stays alive until the joins below.
        threads.emplace_back([&, i] {
            before[i] = LastError();
            chosen[i]->call();
            std::unique_lock<std::mutex> lock(mutex);
            ++refused;
            changed.notify_all();
            // Holds each thread until both calls have been refused. With one reason shared by the
            // process, the later refusal would have replaced the earlier by now, and one thread
            // would read the other's text. The condition on the count also covers spurious
            // wake-ups and a thread that arrives last.
            changed.wait(lock, [&] { return refused == 2; });
            seen[i] = LastError();
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE("thread " + std::to_string(i));
        EXPECT_EQ(before[i], "(null)") << "a new thread starts without a reason";
        EXPECT_EQ(seen[i], chosen[i]->reason);
    }
    // The refusals on the other threads have not reached this one, whose latest call succeeded.
    EXPECT_EQ(kb_link_last_error(), nullptr);
}

// The loaded library's version, which is this build's, as the version header
// gives it.
TEST(CInterfaceVersion, IsTheVersionThisTreeBuilds) {
    EXPECT_EQ(kb_link_version(), static_cast<std::uint32_t>(KB_LINK_VERSION));
    // Comes before the string below is built, which must not be given null.
    ASSERT_NE(kb_link_version_text(), nullptr);
    EXPECT_STREQ(kb_link_version_text(), KB_LINK_VERSION_STRING);
    const std::string text = kb_link_version_text();
    // The number packs the parts as major * 10000 + minor * 100 + patch, so 10203 would read
    // "1.2.3". The form holds while minor and patch stay below 100, and this check ties the number
    // and the text together so that one cannot change without the other.
    EXPECT_EQ(text, std::to_string(kb_link_version() / 10000) + "." + std::to_string(kb_link_version() / 100 % 100) +
                        "." + std::to_string(kb_link_version() % 100));
}

}  // namespace
