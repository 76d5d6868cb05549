/* LADSPA libraries for the plug-in tests, one per FAULTY_KIND: 1 crashes in
 * instantiate, 2 hangs there, 3 has one audio input and two outputs. */
#include <ladspa.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

static LADSPA_Data* ports[3];

static LADSPA_Handle Instantiate(const LADSPA_Descriptor* d, unsigned long rate)
{
    (void)d;
    (void)rate;
#if FAULTY_KIND == 1
    raise(SIGSEGV);
#elif FAULTY_KIND == 2
    for (;;)
        pause();
#endif
    return (LADSPA_Handle)ports;
}

static void Connect(LADSPA_Handle h, unsigned long port, LADSPA_Data* data)
{
    ((LADSPA_Data**)h)[port] = data;
}

static void Run(LADSPA_Handle h, unsigned long n)
{
    LADSPA_Data** p = (LADSPA_Data**)h;
    for (unsigned long i = 0; i < n; ++i)
        p[1][i] = p[2][i] = p[0][i];
}

static void Cleanup(LADSPA_Handle h)
{
    (void)h;
}

static const LADSPA_PortDescriptor descs[3] = {LADSPA_PORT_INPUT | LADSPA_PORT_AUDIO,
                                               LADSPA_PORT_OUTPUT | LADSPA_PORT_AUDIO,
                                               LADSPA_PORT_OUTPUT | LADSPA_PORT_AUDIO};
static const char* const names[3] = {"In", "Out L", "Out R"};
static const LADSPA_PortRangeHint hints[3] = {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}};

static const LADSPA_Descriptor descriptor = {
    .UniqueID = 990000 + FAULTY_KIND,
    .Label = "faulty",
    .Properties = 0,
    .Name = "Faulty test plug-in",
    .Maker = "Selvantro tests",
    .Copyright = "None",
    .PortCount = FAULTY_KIND == 3 ? 3 : 2,
    .PortDescriptors = descs,
    .PortNames = names,
    .PortRangeHints = hints,
    .instantiate = Instantiate,
    .connect_port = Connect,
    .run = Run,
    .cleanup = Cleanup,
};

const LADSPA_Descriptor* ladspa_descriptor(unsigned long index)
{
    return index == 0 ? &descriptor : NULL;
}
