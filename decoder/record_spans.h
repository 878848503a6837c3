// A query text's records as places in the text, so that a caller that keeps
// the text can read its records without a string per value.
#ifndef KB_LINK_DECODER_RECORD_SPANS_H
#define KB_LINK_DECODER_RECORD_SPANS_H

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "kb_link_decoder.h"

namespace KbLinkDecoder::detail {

struct RecordSpan {
    std::uint32_t key = 0;
    std::size_t valueStart = 0;
    std::size_t valueLength = 0;
};

struct SpanReading {
    QueryTextReading::Outcome outcome = QueryTextReading::Outcome::NotRecords;
    bool tooManyChoices = false;
};

// ReadQueryText's reading, its records as places in `text`, into `spans`
// (emptied first; empty unless the outcome is One).
SpanReading ReadRecordSpans(std::string_view text, std::vector<RecordSpan>& spans);

// The same by the search over every place a record may end alone, without
// the walk that takes the plain reading first when it fits: the two must
// agree on every text.
SpanReading SearchRecordSpans(std::string_view text, std::vector<RecordSpan>& spans);

}  // namespace KbLinkDecoder::detail

#endif  // KB_LINK_DECODER_RECORD_SPANS_H
