/*
 * Writes a query text of numbered records into the caller's string, then seals it in place: the
 * text becomes AES-128-ECB ciphertext, an MD5 digest of that ciphertext follows, and the base64url
 * of both replaces the text. The link builders work out the length of the text and of its token
 * beforehand and reserve the larger once, because the same string holds first the text and then
 * the finished link. The length functions must therefore mirror the append functions exactly. Both
 * cipher paths give the same bytes; the EVP path reuses one static context, so its calls must not
 * overlap.
 */
#include "link_floor.h"

#include <openssl/aes.h>
#include <openssl/evp.h>
#include <openssl/md5.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string_view>

#include "error_floor.h"
#include "fields/field_keys.h"
#include "token/base64url.h"
#include "token/settings.h"

namespace KbLinkBench {
namespace {

constexpr std::size_t kBlock = 16;
constexpr std::size_t kDigest = 16;
// The padded text and its digest share this area. A text of 2033 to 2048 bytes pads to 2048 and
// still fits; 2049 bytes pad to 2064 and go to the heap.
constexpr std::size_t kStackArea = 2048 + kDigest;

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// Rounds up to whole blocks: 20 gives 35 / 16 = 2 blocks, so 32. A multiple of 16 stays as it is
// and 0 stays 0, so no extra block is added as PKCS padding would.
std::size_t Padded(std::size_t n) { return (n + kBlock - 1) / kBlock * kBlock; }

std::size_t DecimalLength(std::uint32_t value) {
    std::size_t digits = 1;
    for (; value >= 10; value /= 10) ++digits;
    return digits;
}

// Fills the buffer from its end, since the lowest digit comes first. Ten places hold the largest
// 32-bit value, 4294967295, and the do loop makes zero come out as "0", in step with
// DecimalLength.
void AppendDecimal(std::uint32_t value, std::string& text) {
    char digits[10];
    char* p = digits + sizeof digits;
    do {
        *--p = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    text.append(p, digits + sizeof digits);
}

// The 4 counts the =" before and the "; after the value: key 19 with five characters takes 2 + 4 +
// 5 = 11. An empty value counts nothing, because no record is written for it.
std::size_t RecordLength(KbLink::FieldKey key, std::size_t valueLength) {
    return valueLength == 0 ? 0 : DecimalLength(key) + 4 + valueLength;
}

// Encrypts the whole blocks straight from the text and only the last, padded
// block through a copy, so nothing but that block is cleared.
void EncryptWithAesBlock(const std::uint8_t* plain, std::size_t n, std::uint8_t* cipher) {
    AES_KEY schedule;
#if defined(__GNUC__)
#  pragma GCC diagnostic push
#  pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#endif
    AES_set_encrypt_key(KbLink::LinkKey, 128, &schedule);
    std::size_t off = 0;
    for (; off + kBlock <= n; off += kBlock) {
        AES_encrypt(plain + off, cipher + off, &schedule);
    }
    // With n = 20 the loop stops at off = 16, so four bytes are copied and twelve zeros fill the
    // block. The output is Padded(n) bytes long, which `cipher` must have room for.
    if (off < n) {
        std::uint8_t last[kBlock] = {};
        std::memcpy(last, plain + off, n - off);
        AES_encrypt(last, cipher + off, &schedule);
    }
#if defined(__GNUC__)
#  pragma GCC diagnostic pop
#endif
}

EVP_CIPHER* FetchedAes() {
    // Fetching searches the OpenSSL providers, so it is done on the first call only and the result
    // is kept for the life of the process.
    static EVP_CIPHER* const cipher = EVP_CIPHER_fetch(nullptr, "AES-128-ECB", nullptr);
    return cipher;
}

void EncryptWithEvp(const std::uint8_t* plain, std::size_t n, std::uint8_t* cipher) {
    // The context and the fetched cipher are kept, so that only the key set-up
    // and the encryption are measured, as for the block interface.
    static EVP_CIPHER_CTX* const ctx = EVP_CIPHER_CTX_new();
    EVP_EncryptInit_ex2(ctx, FetchedAes(), KbLink::LinkKey, nullptr, nullptr);
    // The zero padding below takes the place of PKCS padding. Each update receives whole blocks,
    // so nothing stays buffered in the context and no final call is needed.
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    const std::size_t whole = n / kBlock * kBlock;
    int written = 0;
    if (whole != 0) {
        // EVP takes the length as an int, so the text must be shorter than 2 GiB.
        EVP_EncryptUpdate(ctx, cipher, &written, plain, static_cast<int>(whole));
    }
    if (whole < n) {
        std::uint8_t last[kBlock] = {};
        std::memcpy(last, plain + whole, n - whole);
        EVP_EncryptUpdate(ctx, cipher + whole, &written, last, kBlock);
    }
}

// Ciphertext and digest of a query text into `sealed`, which has room for both.
std::size_t Seal(const char* query, std::size_t n, std::uint8_t* sealed, Cipher cipher) {
    const auto* plain = reinterpret_cast<const std::uint8_t*>(query);
    if (cipher == Cipher::AesBlock) {
        EncryptWithAesBlock(plain, n, sealed);
    } else {
        EncryptWithEvp(plain, n, sealed);
    }
    const std::size_t padded = Padded(n);
#if defined(__GNUC__)
#  pragma GCC diagnostic push
#  pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#endif
    // The digest covers the ciphertext, padding included, and not the query, so encryption must
    // come first. For n = 20 the ciphertext fills bytes 0 to 31 and the digest bytes 32 to 47.
    MD5(sealed, padded, sealed + padded);
#if defined(__GNUC__)
#  pragma GCC diagnostic pop
#endif
    return padded + kDigest;
}

std::size_t QueryLength(const KbLink::RawInfo& info, std::size_t start) {
    std::size_t length = start;
    for (const auto& [key, value] : info.fields) length += RecordLength(key, value.size());
    if (info.fields.count(KbLink::KeyErrorCodes) == 0) length += RecordLength(KbLink::KeyErrorCodes, info.codes.size());
    // Two bytes per UTF-16 unit, then four characters for each started group of three bytes: 5
    // units are 10 bytes and give 16 characters. An empty log gives 0 and so no record.
    length += RecordLength(KbLink::KeyLogText, (2 * info.log.size() + 2) / 3 * 4);
    return length;
}

// The log as base64url of its UTF-16LE bytes, through a stack chunk of a
// multiple of three bytes.
void AppendLog(const std::u16string& log, std::string& text) {
    if (log.empty()) return;
    AppendDecimal(KbLink::KeyLogText, text);
    text += "=\"";
    // Holds 384 units. As 768 divides by three, only the last chunk can end inside a base64 group,
    // so the encoded pieces join into the encoding of the whole log.
    std::uint8_t chunk[768];
    for (std::size_t start = 0; start < log.size(); start += sizeof chunk / 2) {
        const std::size_t units = std::min(sizeof chunk / 2, log.size() - start);
        for (std::size_t i = 0; i < units; ++i) {
            // Shifting puts the low byte first whatever the byte order of the host.
            chunk[2 * i] = static_cast<std::uint8_t>(log[start + i]);
            chunk[2 * i + 1] = static_cast<std::uint8_t>(log[start + i] >> 8);
        }
        KbLink::AppendBase64Url(chunk, 2 * units, text);
    }
    text += "\";";
}

// A query of 20 bytes pads to 32, the digest makes it 48, and base64url turns that into 64
// characters.
std::size_t TokenLength(std::size_t queryLength) {
    return queryLength == 0 ? 0 : (Padded(queryLength) + kDigest + 2) / 3 * 4;
}

// Seals the text first, then writes `prefix` and the token over it, as the
// text is no longer needed. Up to 2048 bytes the sealed bytes live on the stack.
void SealInPlace(std::string& text, std::string_view prefix, Cipher cipher) {
    const std::size_t n = text.size();
    // An empty text stays empty and does not even get the prefix.
    if (n == 0) return;
    const std::size_t sealedLength = Padded(n) + kDigest;
    std::uint8_t stackArea[kStackArea];
    std::unique_ptr<std::uint8_t[]> heapArea;
    std::uint8_t* sealed = stackArea;
    if (sealedLength > kStackArea) {
        // Plain new[] leaves the bytes uninitialised, which saves clearing them; Seal writes every
        // one before they are read.
        heapArea.reset(new std::uint8_t[sealedLength]);
        sealed = heapArea.get();
    }
    Seal(text.data(), n, sealed, cipher);
    text.assign(prefix.data(), prefix.size());
    KbLink::AppendBase64Url(sealed, sealedLength, text);
}

}  // namespace

void PlainAppendBase64Url(const std::uint8_t* in, std::size_t count, std::string& out) {
    const std::size_t start = out.size();
    // Grows to the final length once, so the loop can write through a plain pointer without
    // capacity checks.
    out.resize(start + (count + 2) / 3 * 4);
    char* dst = &out[start];
    std::size_t i = 0;
    for (; i + 3 <= count; i += 3, dst += 4) {
        // Splits 24 bits into four 6-bit indexes: the bytes 4D 61 6E give 19, 22, 5 and 46, which
        // is "TWFu".
        dst[0] = kAlphabet[in[i] >> 2];
        dst[1] = kAlphabet[(in[i] & 0x03) << 4 | in[i + 1] >> 4];
        dst[2] = kAlphabet[(in[i + 1] & 0x0F) << 2 | in[i + 2] >> 6];
        dst[3] = kAlphabet[in[i + 2] & 0x3F];
    }
    // One byte left over gives two characters and "==", so 4D alone becomes "TQ=="; two left over
    // give three characters and "=". A count divisible by three takes neither branch.
    if (i + 1 == count) {
        dst[0] = kAlphabet[in[i] >> 2];
        dst[1] = kAlphabet[(in[i] & 0x03) << 4];
        dst[2] = '=';
        dst[3] = '=';
    } else if (i + 2 == count) {
        dst[0] = kAlphabet[in[i] >> 2];
        dst[1] = kAlphabet[(in[i] & 0x03) << 4 | in[i + 1] >> 4];
        dst[2] = kAlphabet[(in[i + 1] & 0x0F) << 2];
        dst[3] = '=';
    }
}

void FloorEncryptQuery(std::string& text, Cipher cipher) { SealInPlace(text, {}, cipher); }

void FloorFinishLink(std::string& link, Cipher cipher) { SealInPlace(link, KbLink::BaseUrl, cipher); }

void FloorAppendRecord(KbLink::FieldKey key, const std::string& value, std::string& text) {
    if (value.empty()) return;
    AppendDecimal(key, text);
    text += "=\"";
    text += value;
    text += "\";";
}

void FloorLinkByRawInfo(const KbLink::RawInfo& info, std::string& link, Cipher cipher) {
    // Text already in `link` stays in front of the records and is sealed with them, so it counts
    // towards the length.
    const std::size_t start = link.size();
    const std::size_t queryLength = QueryLength(info, start);
    link.reserve(std::max(queryLength, KbLink::BaseUrl.size() + TokenLength(queryLength)));
    for (const auto& [key, value] : info.fields) FloorAppendRecord(key, value, link);
    // Presence in the map decides, not content: an entry with an empty value still keeps `codes`
    // out.
    if (info.fields.count(KbLink::KeyErrorCodes) == 0) FloorAppendRecord(KbLink::KeyErrorCodes, info.codes, link);
    AppendLog(info.log, link);
    FloorFinishLink(link, cipher);
}

void FloorErrorQueryText(const Common::Error& error, std::string& link, const KbLink::ProductProperty& product,
                         const KbLink::FieldMap& machineFields) {
    const std::string blob = FloorErrorBlob(error);
    std::string version;
    AppendDecimal(product.versionMajor, version);
    version += '.';
    AppendDecimal(product.versionMinor, version);
    std::string build;
    AppendDecimal(product.versionBuild, build);
    std::string number;
    AppendDecimal(product.productNumber, number);

    // Must list the same records as the appends below. The blob is counted at its base64url
    // length, as that is how it is written.
    std::size_t queryLength = RecordLength(KbLink::KeyErrorBlob, (blob.size() + 2) / 3 * 4) +
                              RecordLength(KbLink::KeyProductVersion, version.size()) +
                              RecordLength(KbLink::KeyProductBuild, build.size()) +
                              RecordLength(KbLink::KeyProductText, product.productText.size()) +
                              RecordLength(KbLink::KeyProductExtraText, product.productExtraText.size()) +
                              RecordLength(KbLink::KeyProductNumber, number.size());
    for (const auto& [key, value] : machineFields) queryLength += RecordLength(key, value.size());

    link.clear();
    link.reserve(std::max(queryLength, KbLink::BaseUrl.size() + TokenLength(queryLength)));
    for (const auto& [key, value] : machineFields) FloorAppendRecord(key, value, link);
    // The blob is encoded straight into the link to avoid a temporary string, so the test for
    // empty that FloorAppendRecord makes is repeated here.
    if (!blob.empty()) {
        AppendDecimal(KbLink::KeyErrorBlob, link);
        link += "=\"";
        KbLink::AppendBase64Url(blob.data(), blob.size(), link);
        link += "\";";
    }
    FloorAppendRecord(KbLink::KeyProductVersion, version, link);
    FloorAppendRecord(KbLink::KeyProductBuild, build, link);
    FloorAppendRecord(KbLink::KeyProductText, product.productText, link);
    FloorAppendRecord(KbLink::KeyProductExtraText, product.productExtraText, link);
    FloorAppendRecord(KbLink::KeyProductNumber, number, link);
}

void FloorLinkByError(const Common::Error& error, std::string& link, const KbLink::ProductProperty& product,
                      const KbLink::FieldMap& machineFields, Cipher cipher) {
    FloorErrorQueryText(error, link, product, machineFields);
    FloorFinishLink(link, cipher);
}

}  // namespace KbLinkBench
