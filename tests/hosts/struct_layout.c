/* The layout of the C interface's structs and enums as the C compiler gives
 * it: every member's offset and size, and each type's size, one per line. The
 * hosts in other languages print the same lines from their own declarations,
 * and the test compares them. */
#include <stddef.h>
#include <stdio.h>

#include "kb_link_c.h"

#define TYPE(type) printf("%s size=%u\n", #type, (unsigned)sizeof(type))
#define MEMBER(type, member)                                                                \
    printf("%s.%s offset=%u size=%u\n", #type, #member, (unsigned)offsetof(type, member), \
           (unsigned)sizeof(((type*)0)->member))

int main(void) {
    TYPE(kb_link_status);
    TYPE(kb_link_param_kind);

    TYPE(kb_link_product);
    MEMBER(kb_link_product, struct_size);
    MEMBER(kb_link_product, version_major);
    MEMBER(kb_link_product, version_minor);
    MEMBER(kb_link_product, version_build);
    MEMBER(kb_link_product, product_text);
    MEMBER(kb_link_product, product_number);
    MEMBER(kb_link_product, product_extra_text);

    TYPE(kb_link_param);
    MEMBER(kb_link_param, name);
    MEMBER(kb_link_param, kind);
    MEMBER(kb_link_param, narrow);
    MEMBER(kb_link_param, narrow_length);
    MEMBER(kb_link_param, wide);
    MEMBER(kb_link_param, wide_length);
    MEMBER(kb_link_param, number);

    TYPE(kb_link_error_record);
    MEMBER(kb_link_error_record, code);
    MEMBER(kb_link_error_record, extra);
    MEMBER(kb_link_error_record, description);
    MEMBER(kb_link_error_record, description_length);
    MEMBER(kb_link_error_record, params);
    MEMBER(kb_link_error_record, param_count);
    return 0;
}
