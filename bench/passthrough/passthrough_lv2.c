/* The LV2 pass-through of the benchmarks: stereo in, the same samples out. */
#include <lv2/core/lv2.h>

#include <stdlib.h>
#include <string.h>

/* Implements one LV2 plug-in whose instance is just four port pointers. instantiate zero-allocates
   them, the host fills them through connect_port, run copies each input channel to its output, and
   cleanup frees the block. lv2_descriptor offers its one descriptor at index 0. */
typedef struct {
    const float* in[2];
    float* out[2];
} PassThrough;

static LV2_Handle instantiate(const LV2_Descriptor* descriptor, double rate, const char* bundle,
                              const LV2_Feature* const* features)
{
    (void)descriptor;
    (void)rate;
    (void)bundle;
    (void)features;
    return calloc(1, sizeof(PassThrough));
}

static void connect_port(LV2_Handle handle, uint32_t port, void* data)
{
    PassThrough* self = (PassThrough*)handle;
    /* Ports 0 and 1 are the inputs and ports 2 and 3 the outputs, so port 3 sets out[1]; any
       higher index is ignored. */
    if (port < 2)
        self->in[port] = (const float*)data;
    else if (port < 4)
        self->out[port - 2] = (float*)data;
}

static void run(LV2_Handle handle, uint32_t frames)
{
    PassThrough* self = (PassThrough*)handle;
    for (int c = 0; c < 2; ++c)
        if (self->out[c] != self->in[c])
            memcpy(self->out[c], self->in[c], frames * sizeof(float));
}

static void cleanup(LV2_Handle handle) { free(handle); }

static const LV2_Descriptor kDescriptor = {
    "urn:quolva:bench:passthrough", instantiate, connect_port, NULL, run, NULL, cleanup, NULL,
};

LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor(uint32_t index)
{
    return index == 0 ? &kDescriptor : NULL;
}
