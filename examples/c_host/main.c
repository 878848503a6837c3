/* A host application written in C: it makes an error, prints the link for it,
 * captures the error into a record and saves the record as text it could keep
 * beside its log, then loads that text again and builds the link for it, as
 * another process reading the log would. Every call answers a status. */
#include <stdio.h>
#include <string.h>

#include "kb_link_c.h"

static int check(const char* what, kb_link_status status) {
    if (status != KB_LINK_OK) {
        fprintf(stderr, "%s: %s\n", what, kb_link_status_text(status));
        return 0;
    }
    return 1;
}

/* UTF-16 text from ASCII, for the wide texts of this example. */
static size_t to_utf16(const char* text, uint16_t* units, size_t room) {
    size_t length = 0;
    while (text[length] != '\0' && length < room) {
        units[length] = (uint16_t)(unsigned char)text[length];
        ++length;
    }
    return length;
}

int main(void) {
    uint16_t saved_text[64], denied_text[64], path[64], log[64];
    kb_link_param head_params[2], cause_params[1];
    kb_link_error_record chain[2];
    kb_link_product product;
    kb_link_raw_info* record = NULL;
    char* link = NULL;
    char* json = NULL;
    int ok;

    memset(head_params, 0, sizeof head_params);
    head_params[0].name = "attempt";
    head_params[0].kind = KB_LINK_PARAM_NUMBER;
    head_params[0].number = 2;
    head_params[1].name = "format";
    head_params[1].kind = KB_LINK_PARAM_NARROW;
    head_params[1].narrow = "text";
    head_params[1].narrow_length = 4;
    memset(cause_params, 0, sizeof cause_params);
    cause_params[0].name = "path";
    cause_params[0].kind = KB_LINK_PARAM_WIDE;
    cause_params[0].wide = path;
    cause_params[0].wide_length = to_utf16("C:\\Reports\\May.txt", path, 64);

    /* What a host meets in practice: a failed save, caused by a refused file. */
    memset(chain, 0, sizeof chain);
    chain[0].code = 0x0000001A;
    chain[0].description = saved_text;
    chain[0].description_length = to_utf16("The report could not be saved.", saved_text, 64);
    chain[0].params = head_params;
    chain[0].param_count = 2;
    chain[1].code = 0x00000005;
    chain[1].description = denied_text;
    chain[1].description_length = to_utf16("Access is denied.", denied_text, 64);
    chain[1].params = cause_params;
    chain[1].param_count = 1;

    memset(&product, 0, sizeof product);
    product.struct_size = sizeof product;
    product.version_major = 3;
    product.version_minor = 2;
    product.version_build = 1187;
    product.product_text = "Example host";
    product.product_number = 7;
    product.product_extra_text = "trial";

    if (!check("link by error", kb_link_link_by_error(chain, 2, &product, &link))) {
        return 1;
    }
    printf("link for the error:  %s\n", link);
    kb_link_free(link);

    /* The record holds the machine, the product and the codes, but not the
     * descriptions: it is what the host keeps, as JSON text. */
    if (!check("capture", kb_link_capture(chain, 2, &product, &record)) ||
        !check("save", kb_link_raw_info_save(record, &json))) {
        kb_link_raw_info_free(record);
        return 1;
    }
    kb_link_raw_info_free(record);
    record = NULL;

    /* Later, from the stored text and the log text of the time. */
    ok = check("load", kb_link_raw_info_load(json, strlen(json), &record));
    kb_link_free(json);
    ok = ok && check("link by raw info",
                     kb_link_link_by_raw_info(record, log, to_utf16("Saving May.txt failed after 2 attempts.", log, 64),
                                              &product, &link));
    kb_link_raw_info_free(record);
    if (!ok) {
        return 1;
    }
    printf("link for the record: %s\n", link);
    kb_link_free(link);
    return 0;
}
