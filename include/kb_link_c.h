/* kb_link_c: the C interface of kb_link, for hosts built with any compiler or
 * written in any language that can call C.
 *
 * Every function answers a status and catches everything inside: no C++
 * exception, type or allocation crosses this interface. kb_link_last_error
 * says why a call did not answer KB_LINK_OK. Text the library
 * returns is freed with kb_link_free, a record with kb_link_raw_info_free,
 * never with the host's own free. Functions may run on several threads at
 * once, as long as each call has its own outputs and records.
 *
 * An error chain cannot carry everything C allows. These answer
 * KB_LINK_ERROR_INVALID_ARGUMENT rather than a link that drops data:
 *   - a record with code 0 (the code of success; pass count 0 for no error);
 *   - a description, narrow or wide value holding a zero unit or byte
 *     (the link carries each text up to its first zero);
 *   - a parameter name that is empty or holds a comma (names travel as one
 *     comma-separated list), or that appears twice in one record;
 *   - a parameter kind outside kb_link_param_kind.
 *
 * Compiles as C99 and as C++.
 */
#ifndef KB_LINK_C_H
#define KB_LINK_C_H

#include <stddef.h>
#include <stdint.h>

/* How every function is called: cdecl on Windows, the platform's C convention
 * elsewhere. */
#if defined(_WIN32) || defined(__CYGWIN__)
#  define KB_LINK_C_CALL __cdecl
#  if defined(KB_LINK_C_BUILDING)
#    define KB_LINK_C_API __declspec(dllexport)
#  elif defined(KB_LINK_C_STATIC)
#    define KB_LINK_C_API
#  else
#    define KB_LINK_C_API __declspec(dllimport)
#  endif
#else
#  define KB_LINK_C_CALL
#  if defined(__GNUC__)
#    define KB_LINK_C_API __attribute__((visibility("default")))
#  else
#    define KB_LINK_C_API
#  endif
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef enum kb_link_status {
    KB_LINK_OK = 0,
    KB_LINK_ERROR_INVALID_ARGUMENT = 1, /* a null pointer where one is required, a bad struct_size, a name that cannot be sent */
    KB_LINK_ERROR_NO_MEMORY = 2,
    KB_LINK_ERROR_BAD_RECORD = 3,       /* a stored record that cannot be read */
    KB_LINK_ERROR_INTERNAL = 4          /* anything else; never expected */
} kb_link_status;

typedef struct kb_link_product {
    uint32_t struct_size;           /* sizeof(kb_link_product) */
    uint32_t version_major, version_minor, version_build;
    const char* product_text;       /* NUL-terminated; NULL is empty */
    uint32_t product_number;
    const char* product_extra_text; /* NUL-terminated; NULL is empty */
} kb_link_product;

typedef enum kb_link_param_kind { KB_LINK_PARAM_NARROW = 0, KB_LINK_PARAM_WIDE = 1, KB_LINK_PARAM_NUMBER = 2 } kb_link_param_kind;

typedef struct kb_link_param {
    const char* name;               /* NUL-terminated */
    kb_link_param_kind kind;
    const char* narrow; size_t narrow_length;      /* KB_LINK_PARAM_NARROW: 8-bit text, any bytes */
    const uint16_t* wide; size_t wide_length;      /* KB_LINK_PARAM_WIDE: UTF-16 code units */
    int64_t number;                                /* KB_LINK_PARAM_NUMBER */
} kb_link_param;

typedef struct kb_link_error_record {
    uint32_t code;
    uint64_t extra;
    const uint16_t* description; size_t description_length;  /* UTF-16 code units; NULL/0 is none */
    const kb_link_param* params; size_t param_count;
} kb_link_error_record;

typedef struct kb_link_raw_info kb_link_raw_info;   /* opaque */

/* The chain is `count` records, head first (count 0: no error). Outputs are set only on KB_LINK_OK. */

/* The link for an error at once: the machine, the product and the whole chain. */
KB_LINK_C_API kb_link_status KB_LINK_C_CALL kb_link_link_by_error(const kb_link_error_record* chain, size_t count,
                                                                  const kb_link_product* product, char** link);

/* Captures the machine, the product (all but its extra text) and the chain's
 * codes into a new record, to be stored and turned into a link later. */
KB_LINK_C_API kb_link_status KB_LINK_C_CALL kb_link_capture(const kb_link_error_record* chain, size_t count,
                                                            const kb_link_product* product, kb_link_raw_info** info);

/* The link for a record. Keys the record lacks are filled in from this process
 * and `product`, and stay in `info`. A non-null `log` (UTF-16 code units, zeros
 * included) replaces the record's log; a null `log` with length 0 keeps it. */
KB_LINK_C_API kb_link_status KB_LINK_C_CALL kb_link_link_by_raw_info(kb_link_raw_info* info, const uint16_t* log,
                                                                     size_t log_length, const kb_link_product* product,
                                                                     char** link);

/* The record as the documented versioned JSON document, NUL-terminated. */
KB_LINK_C_API kb_link_status KB_LINK_C_CALL kb_link_raw_info_save(const kb_link_raw_info* info, char** json);

/* A record from `length` bytes of that JSON (no terminating NUL needed). */
KB_LINK_C_API kb_link_status KB_LINK_C_CALL kb_link_raw_info_load(const char* json, size_t length,
                                                                  kb_link_raw_info** info);

/* Both free functions accept NULL. */
KB_LINK_C_API void KB_LINK_C_CALL kb_link_raw_info_free(kb_link_raw_info* info);
KB_LINK_C_API void KB_LINK_C_CALL kb_link_free(void* text); /* for every char* the library returned */

/* Static English text for a status; never NULL, also for an unknown value. */
KB_LINK_C_API const char* KB_LINK_C_CALL kb_link_status_text(kb_link_status status);

/* Why this thread's last call of a function that answers a status did not
 * answer KB_LINK_OK, in English, as "<function>: <reason>":
 *   kb_link_link_by_error: 'link' is null
 *   kb_link_capture: chain[1].params[0].name holds a comma, ...
 *   kb_link_raw_info_load: errors.0.code: ...   (the stored record's member at fault)
 * NULL after KB_LINK_OK. Each thread has its own: a call on one thread never
 * changes another's. The text belongs to the library and stays valid until the
 * next call of a function answering a status on the same thread; the other
 * functions (kb_link_free, kb_link_raw_info_free, kb_link_status_text,
 * kb_link_version, kb_link_version_text, this one) leave it as it is. It is
 * kept in a fixed buffer of each thread, so keeping it never fails; a longer
 * text is cut, at a UTF-8 character boundary, and ends in "...". The wording is
 * for people and may change; decide by the status. */
KB_LINK_C_API const char* KB_LINK_C_CALL kb_link_last_error(void);

/* The version of the library loaded at run time, which a host compares with
 * the one it was built against (KB_LINK_VERSION in kb_link_version.h):
 * major * 10000 + minor * 100 + patch, and the same as text ("1.0.0"; static,
 * never NULL). */
KB_LINK_C_API uint32_t KB_LINK_C_CALL kb_link_version(void);
KB_LINK_C_API const char* KB_LINK_C_CALL kb_link_version_text(void);

#ifdef __cplusplus
}
#endif

#endif /* KB_LINK_C_H */
