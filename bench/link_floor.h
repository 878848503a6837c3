// The floor: the work of a link written as plainly as possible, with OpenSSL
// doing the cryptography and the fastest base64url writer of this program (the
// library's own, which uses the processor's vector instructions where it has
// them), so that a link is measured against the best of each part. The
// library's operations are measured against it.
#ifndef KB_LINK_BENCH_LINK_FLOOR_H
#define KB_LINK_BENCH_LINK_FLOOR_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "common/error.h"
#include "kb_link.h"

namespace KbLinkBench {

// How the floor encrypts: OpenSSL's AES_encrypt block by block, as the library
// does, or EVP AES-128-ECB over the whole text, which uses the processor's AES
// instructions where it has them and so shows the physical limit.
enum class Cipher { AesBlock, Evp };

// A plain table-driven URL-safe base64 writer with "=" padding; appends to
// `out`. The library's writer is measured against it.
void PlainAppendBase64Url(const std::uint8_t* bytes, std::size_t count, std::string& out);

// The same contract as EncryptQuery.
void FloorEncryptQuery(std::string& text, Cipher cipher);

// The link of a record, written as records in ascending key order, then key 15
// from `codes` unless the map holds one, then the log as key 19. Unlike the
// library it fills nothing in: the record must already hold every key.
void FloorLinkByRawInfo(const KbLink::RawInfo& info, std::string& link, Cipher cipher);

// The query text of a live error, replacing `link`, with room for the finished
// link: the machine records, the key-11 blob, then the product's records 8, 9,
// 5, 6 and 10.
void FloorErrorQueryText(const Common::Error& error, std::string& link, const KbLink::ProductProperty& product,
                         const KbLink::FieldMap& machineFields);

// That query text, sealed, behind BaseUrl.
void FloorLinkByError(const Common::Error& error, std::string& link, const KbLink::ProductProperty& product,
                      const KbLink::FieldMap& machineFields, Cipher cipher);

// Appends the record  key="value";  (nothing for an empty value).
void FloorAppendRecord(KbLink::FieldKey key, const std::string& value, std::string& text);

// Replaces the query text in `link` by BaseUrl and its token.
void FloorFinishLink(std::string& link, Cipher cipher);

}  // namespace KbLinkBench

#endif  // KB_LINK_BENCH_LINK_FLOOR_H
