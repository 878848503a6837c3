/* exit_host.cpp for the C interface: a host in plain C that asks kb_link_c for a
 * link while its process exits. It opens libkb_link_c.so with dlopen, or is
 * linked with it when built with KB_LINK_EXIT_HOST_LINKED, and prints the link it
 * got in main ("main ...") and the one it got late ("late ...").
 *
 *   exit_host_c destructor LIBRARY   from the program's own ELF destructor
 *   exit_host_c atexit LIBRARY       from an exit handler registered before the load
 *   exit_host_c threads LIBRARY      four threads keep making links while main returns */
#include <dlfcn.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "kb_link_c.h"

typedef kb_link_status (*link_by_error_fn)(const kb_link_error_record*, size_t, const kb_link_product*, char**);
typedef void (*free_fn)(void*);

static link_by_error_fn link_by_error = NULL;
static free_fn free_text = NULL;
static int late_from_destructor = 0;

static void open_library(const char* path) {
#ifdef KB_LINK_EXIT_HOST_LINKED
    (void)path;
    link_by_error = kb_link_link_by_error;
    free_text = kb_link_free;
#else
    void* const library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (library == NULL) {
        fprintf(stderr, "dlopen: %s\n", dlerror());
        exit(2);
    }
    /* POSIX guarantees that a function's address survives this conversion. */
    *(void**)&link_by_error = dlsym(library, "kb_link_link_by_error");
    *(void**)&free_text = dlsym(library, "kb_link_free");
#endif
}

/* The link of one record, or NULL; the caller frees it with free_text. */
static char* make_link(void) {
    static const uint16_t description[] = {'D', 'i', 's', 'k', ' ', 'f', 'u', 'l', 'l'};
    kb_link_error_record record;
    kb_link_product product;
    char* link = NULL;
    memset(&record, 0, sizeof record);
    record.code = 0x1A;
    record.description = description;
    record.description_length = sizeof description / sizeof description[0];
    memset(&product, 0, sizeof product);
    product.struct_size = sizeof product;
    product.product_text = "Studio";
    return link_by_error(&record, 1, &product, &link) == KB_LINK_OK ? link : NULL;
}

static void print_link(const char* label) {
    char* const link = make_link();
    printf("%s %s\n", label, link != NULL ? link : "(failed)");
    fflush(stdout);
    free_text(link);
}

static void print_late(void) { print_link("late"); }

__attribute__((destructor)) static void late_caller(void) {
    if (late_from_destructor) {
        print_link("late");
    }
}

static void* keep_making_links(void* unused) {
    (void)unused;
    for (;;) {
        char* const link = make_link();
        if (link == NULL) {
            abort();
        }
        free_text(link);
    }
    return NULL;
}

int main(int argc, char** argv) {
    const struct timespec pause = {0, 5 * 1000 * 1000};
    int i;
    if (argc != 3) {
        fprintf(stderr, "usage: exit_host_c destructor|atexit|threads LIBRARY\n");
        return 2;
    }
    if (strcmp(argv[1], "atexit") == 0) {
        atexit(print_late);
    }
    late_from_destructor = strcmp(argv[1], "destructor") == 0;
    open_library(argv[2]);
    if (link_by_error == NULL || free_text == NULL) {
        fprintf(stderr, "kb_link_link_by_error or kb_link_free is not exported\n");
        return 2;
    }
    print_link("main");
    if (strcmp(argv[1], "threads") == 0) {
        for (i = 0; i < 4; ++i) {
            pthread_t thread;
            if (pthread_create(&thread, NULL, keep_making_links, NULL) != 0 || pthread_detach(thread) != 0) {
                return 2;
            }
        }
        nanosleep(&pause, NULL);
    }
    return 0;
}
