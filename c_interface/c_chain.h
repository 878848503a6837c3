// The C forms of an error chain and a product, checked and handed to the
// library: the chain read in place through a kind of record of its own, the
// product as views of the host's texts.
#ifndef KB_LINK_C_INTERFACE_C_CHAIN_H
#define KB_LINK_C_INTERFACE_C_CHAIN_H

#include <cstddef>
#include <memory>

#include "common/error.h"
#include "kb_link.h"
#include "kb_link_c.h"
#include "link/query_text.h"
#include "reason_text.h"

namespace KbLinkC {

// Whether `product` is present and of this header's size. If not, why is
// appended to `why`.
bool IsValidProduct(const kb_link_product* product, ReasonText& why) noexcept;

// What a view of a chain copies: the value pointers, the wide values and the
// narrow texts (the narrow values, and the names of each record of two
// parameters or more joined with commas), each with its terminating zero. `tooLarge` marks a sum too large for a size, which no
// storage holds.
struct ChainExtent {
    std::size_t params = 0;
    std::size_t wideUnits = 0;
    std::size_t narrowBytes = 0;
    bool tooLarge = false;
};

// Whether every record of the chain can travel whole: see the header for what
// cannot. If not, the first fault is appended to `why`, with its place in the
// chain as in "chain[1].params[0].name". Allocates only for a record of many
// parameters, to look for a repeated name among them. A valid chain's extent is
// measured on the way, so that its view reads each text once more, to copy it.
bool IsValidChain(const kb_link_error_record* chain, std::size_t count, ReasonText& why, ChainExtent& extent);

// The product of a valid `product`, its texts viewed where the host keeps them.
KbLink::ProductView ToProductView(const kb_link_product& product) noexcept;

// A valid chain as an error whose records read the host's records where they
// lie, for the length of one call. A record hands out exactly what a record of
// the ready kind made from the same C record would: its description, the
// parameters in the given order, each by its first form. Only the values the
// getters must hand out zero-terminated are copied, with the records
// themselves, into one block, which a typical chain finds inside this object.
class ChainView {
public:
    // The chain of a valid `chain` of that extent; a null handle when `count`
    // is 0. The host's records must stay as they are while the view lives.
    ChainView(const kb_link_error_record* chain, std::size_t count, const ChainExtent& extent);
    // The same, measuring the chain first.
    ChainView(const kb_link_error_record* chain, std::size_t count);
    // The records are let go without releasing them one by one: the view
    // owns them and they own nothing.
    ~ChainView();

    ChainView(const ChainView&) = delete;
    ChainView& operator=(const ChainView&) = delete;

    // The chain. The library may take references to its records and release
    // them again, but none may outlive the view.
    const Common::Error& Error() const noexcept { return error_; }

private:
    // Room for the records and copied values of a typical chain, so that it
    // costs no allocation; a larger one takes a block of its own.
    static constexpr std::size_t kInlineBytes = 1024;

    alignas(std::max_align_t) unsigned char inline_[kInlineBytes];
    std::unique_ptr<unsigned char[]> heap_;
    // Let go before the storage goes; its records then do nothing more.
    Common::Error error_;
};

}  // namespace KbLinkC

#endif  // KB_LINK_C_INTERFACE_C_CHAIN_H
