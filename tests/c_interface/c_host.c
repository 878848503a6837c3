/* A host written in plain C99: it makes links through every function of
 * kb_link_c, saves and loads records, checks the statuses of arguments the
 * library refuses and the version of the library it loaded. Its links and records go to files, which
 * c_interface_host_link_test compares with the C++ operations' for the same input.
 *
 *   c_host STORED_RECORD OUTPUT_PREFIX
 *
 * writes OUTPUT_PREFIX followed by link_by_error.txt, captured.json,
 * link_by_captured.txt and link_by_stored.txt. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "kb_link_c.h"
#include "kb_link_version.h"

static int failures = 0;

static void expect_status(const char* what, kb_link_status expected, kb_link_status actual) {
    if (actual != expected) {
        fprintf(stderr, "FAIL %s: expected \"%s\", got \"%s\"\n", what, kb_link_status_text(expected),
                kb_link_status_text(actual));
        ++failures;
    }
}

/* This thread's reason for the last refusal holds `fragment`. */
static void expect_reason(const char* what, const char* fragment) {
    const char* reason = kb_link_last_error();
    if (reason == NULL || strstr(reason, fragment) == NULL) {
        fprintf(stderr, "FAIL %s: the reason \"%s\" does not name \"%s\"\n", what, reason ? reason : "(null)",
                fragment);
        ++failures;
    }
}

static int write_text(const char* prefix, const char* name, const char* text) {
    char path[1024];
    FILE* file;
    snprintf(path, sizeof path, "%s%s", prefix, name);
    file = fopen(path, "wb");
    if (file == NULL || fputs(text, file) < 0 || fclose(file) != 0) {
        fprintf(stderr, "FAIL cannot write %s\n", path);
        ++failures;
        return 0;
    }
    return 1;
}

static char* read_text(const char* path, size_t* length) {
    FILE* file = fopen(path, "rb");
    char* text;
    long size;
    if (file == NULL || fseek(file, 0, SEEK_END) != 0 || (size = ftell(file)) < 0 || fseek(file, 0, SEEK_SET) != 0) {
        return NULL;
    }
    text = malloc((size_t)size + 1);
    if (text != NULL && fread(text, 1, (size_t)size, file) != (size_t)size) {
        free(text);
        text = NULL;
    }
    fclose(file);
    if (text != NULL) {
        text[size] = '\0';
        *length = (size_t)size;
    }
    return text;
}

/* The chain "ThreeRecordsEveryKind" of c_chains.cpp, unit for unit. */
static const uint16_t description0[] = {'D', 'i', 's', 'k', ' ', 'i', 's', ' ', 'f', 'u', 'l', 'l', ':',
                                        ' ', 'c', 'a', 'f', 0x00E9, ' ', 0x20AC};
static const uint16_t description1[] = {'A', 'c', 'c', 'e', 's', 's', ' ', 'd', 'e', 'n', 'i', 'e', 'd'};
static const uint16_t wide_path[] = {'D', ':', '\\', 'd', 0x00E9, 'j', 'a', 0x20AC};
static const uint16_t lone_surrogate[] = {'x', 0xD800, 'y'};
static const uint16_t log_text[] = {'l', 'i', 'n', 'e', ' ', '1', '\n', 'l', 'i', 'n', 'e', ' ', '2', 0, '!'};

static kb_link_param params0[3];
static kb_link_param params1[2];
static kb_link_param params2[2];
static kb_link_error_record chain[3];

static void make_chain(void) {
    memset(params0, 0, sizeof params0);
    memset(params1, 0, sizeof params1);
    memset(params2, 0, sizeof params2);
    params0[0].name = "path";
    params0[0].kind = KB_LINK_PARAM_WIDE;
    params0[0].wide = wide_path;
    params0[0].wide_length = sizeof wide_path / sizeof wide_path[0];
    params0[1].name = "size";
    params0[1].kind = KB_LINK_PARAM_NUMBER;
    params0[1].number = -4096;
    params0[2].name = "volume";
    params0[2].kind = KB_LINK_PARAM_NARROW;
    params0[2].narrow = "DATA";
    params0[2].narrow_length = 4;
    params1[0].name = "attempts";
    params1[0].kind = KB_LINK_PARAM_NUMBER;
    params1[0].number = INT64_MAX;
    params1[1].name = "empty";
    params1[1].kind = KB_LINK_PARAM_NARROW;
    params2[0].name = "lone";
    params2[0].kind = KB_LINK_PARAM_WIDE;
    params2[0].wide = lone_surrogate;
    params2[0].wide_length = 3;
    params2[1].name = "none";
    params2[1].kind = KB_LINK_PARAM_WIDE;

    memset(chain, 0, sizeof chain);
    chain[0].code = 0x8007000Eu;
    chain[0].extra = UINT64_C(0xFEDCBA9876543210);
    chain[0].description = description0;
    chain[0].description_length = sizeof description0 / sizeof description0[0];
    chain[0].params = params0;
    chain[0].param_count = 3;
    chain[1].code = 5;
    chain[1].extra = 1;
    chain[1].description = description1;
    chain[1].description_length = sizeof description1 / sizeof description1[0];
    chain[1].params = params1;
    chain[1].param_count = 2;
    chain[2].code = 2;
    chain[2].params = params2;
    chain[2].param_count = 2;
}

static kb_link_product full_product(void) {
    kb_link_product product;
    memset(&product, 0, sizeof product);
    product.struct_size = sizeof product;
    product.version_major = 12;
    product.version_minor = 5;
    product.version_build = 4021;
    product.product_text = "Studio";
    product.product_number = 7;
    product.product_extra_text = "trial";
    return product;
}

static void make_links(const char* stored_path, const char* prefix) {
    kb_link_product product = full_product();
    char* link = NULL;
    char* json = NULL;
    kb_link_raw_info* captured = NULL;
    kb_link_raw_info* loaded = NULL;
    char* stored;
    size_t stored_length = 0;
    const size_t log_length = sizeof log_text / sizeof log_text[0];

    expect_status("link by error", KB_LINK_OK, kb_link_link_by_error(chain, 3, &product, &link));
    if (link != NULL) {
        write_text(prefix, "link_by_error.txt", link);
        kb_link_free(link);
        link = NULL;
    }

    /* Capture, save, load the saved text back and replay it with a log. */
    expect_status("capture", KB_LINK_OK, kb_link_capture(chain, 3, &product, &captured));
    expect_status("save", KB_LINK_OK, kb_link_raw_info_save(captured, &json));
    kb_link_raw_info_free(captured);
    if (json != NULL) {
        write_text(prefix, "captured.json", json);
        expect_status("load the saved record", KB_LINK_OK, kb_link_raw_info_load(json, strlen(json), &loaded));
        kb_link_free(json);
    }
    if (loaded != NULL) {
        expect_status("link by the captured record", KB_LINK_OK,
                      kb_link_link_by_raw_info(loaded, log_text, log_length, &product, &link));
        kb_link_raw_info_free(loaded);
        loaded = NULL;
    }
    if (link != NULL) {
        write_text(prefix, "link_by_captured.txt", link);
        kb_link_free(link);
        link = NULL;
    }

    /* A record stored by another process. */
    stored = read_text(stored_path, &stored_length);
    if (stored == NULL) {
        fprintf(stderr, "FAIL cannot read %s\n", stored_path);
        ++failures;
        return;
    }
    expect_status("load the stored record", KB_LINK_OK, kb_link_raw_info_load(stored, stored_length, &loaded));
    free(stored);
    if (loaded != NULL) {
        expect_status("link by the stored record", KB_LINK_OK,
                      kb_link_link_by_raw_info(loaded, log_text, log_length, &product, &link));
        kb_link_raw_info_free(loaded);
    }
    if (link != NULL) {
        write_text(prefix, "link_by_stored.txt", link);
        kb_link_free(link);
    }
}

static void check_refusals(void) {
    kb_link_product product = full_product();
    kb_link_product bad_size = full_product();
    kb_link_param comma;
    kb_link_error_record record;
    kb_link_raw_info* info = NULL;
    char* link = NULL;
    static const char not_a_record[] = "{\"format\": \"kb_link-error\", \"version\": 1}";

    bad_size.struct_size = sizeof bad_size - 1;
    memset(&comma, 0, sizeof comma);
    comma.name = "a,b";
    comma.kind = KB_LINK_PARAM_NUMBER;
    memset(&record, 0, sizeof record);
    record.code = 0x1A;
    record.params = &comma;
    record.param_count = 1;

    expect_status("null link", KB_LINK_ERROR_INVALID_ARGUMENT, kb_link_link_by_error(NULL, 0, &product, NULL));
    expect_status("null product", KB_LINK_ERROR_INVALID_ARGUMENT, kb_link_link_by_error(NULL, 0, NULL, &link));
    expect_status("wrong struct_size", KB_LINK_ERROR_INVALID_ARGUMENT,
                  kb_link_link_by_error(NULL, 0, &bad_size, &link));
    expect_status("null chain of 1", KB_LINK_ERROR_INVALID_ARGUMENT, kb_link_link_by_error(NULL, 1, &product, &link));
    expect_status("name with a comma", KB_LINK_ERROR_INVALID_ARGUMENT,
                  kb_link_link_by_error(&record, 1, &product, &link));
    expect_reason("name with a comma", "kb_link_link_by_error: chain[0].params[0].name holds a comma");
    expect_status("capture, name with a comma", KB_LINK_ERROR_INVALID_ARGUMENT,
                  kb_link_capture(&record, 1, &product, &info));
    record.param_count = 0;
    record.code = 0;
    expect_status("code 0", KB_LINK_ERROR_INVALID_ARGUMENT, kb_link_link_by_error(&record, 1, &product, &link));
    expect_status("null record", KB_LINK_ERROR_INVALID_ARGUMENT,
                  kb_link_link_by_raw_info(NULL, NULL, 0, &product, &link));
    expect_status("save, null record", KB_LINK_ERROR_INVALID_ARGUMENT, kb_link_raw_info_save(NULL, &link));
    expect_status("load, null text", KB_LINK_ERROR_INVALID_ARGUMENT, kb_link_raw_info_load(NULL, 0, &info));
    expect_status("load, another document", KB_LINK_ERROR_BAD_RECORD,
                  kb_link_raw_info_load(not_a_record, sizeof not_a_record - 1, &info));
    expect_reason("load, another document", "kb_link_raw_info_load: format: ");
    if (link != NULL || info != NULL) {
        fprintf(stderr, "FAIL a refused call set its output\n");
        ++failures;
    }
    if (strcmp(kb_link_status_text(KB_LINK_OK), kb_link_status_text(KB_LINK_ERROR_NO_MEMORY)) == 0) {
        fprintf(stderr, "FAIL two statuses share one text\n");
        ++failures;
    }
}

/* The library loaded is the one this host was built against. */
static void check_version(void) {
    if (kb_link_version() != KB_LINK_VERSION || strcmp(kb_link_version_text(), KB_LINK_VERSION_STRING) != 0) {
        fprintf(stderr, "FAIL the loaded library is version %u (%s), the header's %d (%s)\n",
                (unsigned)kb_link_version(), kb_link_version_text(), KB_LINK_VERSION, KB_LINK_VERSION_STRING);
        ++failures;
    }
}

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: c_host STORED_RECORD OUTPUT_PREFIX\n");
        return 2;
    }
    make_chain();
    make_links(argv[1], argv[2]);
    check_refusals();
    check_version();
    if (failures > 0) {
        fprintf(stderr, "c_host: %d check(s) failed\n", failures);
        return 1;
    }
    printf("c_host: every function answered as expected\n");
    return 0;
}
