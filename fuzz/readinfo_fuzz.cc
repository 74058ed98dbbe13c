// Feeds arbitrary bytes to the info text tokenizer, alternating plain token
// reads with value skips, so that every branch sees malformed input.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "readinfo.h"

namespace {
struct source {
    const uint8_t *data;
    size_t size;
    size_t at;
};

int source_get(void *arg)
{
    source *s = static_cast<source *>(arg);
    return s->at < s->size ? s->data[s->at++] : -1;
}

void source_unget(void *arg, int)
{
    --static_cast<source *>(arg)->at;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    source s{data, size, 0};
    info_init(source_get, source_unget, &s);
    for (unsigned step = 0;; ++step) {
        int t = (step & 1) ? info_skip_value() : info_token_get();
        if (t == info_symbol || t == info_string) {
            // The text must be terminated inside the buffer.
            volatile size_t n = std::strlen(info_text_get());
            (void)n;
        }
        // Line feeds are never pushed back: the row is the count of those read.
        size_t rows = 0;
        for (size_t i = 0; i < s.at; ++i)
            rows += data[i] == '\n';
        if (static_cast<size_t>(info_row_get()) != rows)
            __builtin_trap();
        if (t == info_eof || t == info_error)
            break;
    }
    info_done();
    return 0;
}
