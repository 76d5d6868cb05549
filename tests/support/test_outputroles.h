#pragma once

// The seven output roles as the playout tests and benchmarks set them: the main role as a
// decode-only mixer at 48 kHz, every other role unused, and no input device.
#include "foundation/com_systemini.h"

namespace TestUtil {

inline void SetDecodeOnlyRoles(TSystemIni* AIni)
{
    TOutputDevicesList* outs = AIni->GetOutputDevice();
    while (outs->Count() < 7)
        outs->Add();
    for (int i = 0; i < 7; ++i) {
        TOutputDevice* d = outs->GetItem(i);
        d->Method = 0;
        d->DeviceID.clear();
        d->SampleFreq = 48000;
        d->BufSize = 100;
        d->DevType = odNotUsed;
    }
    outs->GetItem(0)->DeviceID = ":decode";
    outs->GetItem(0)->DevType = odMixer;
    for (int i = 0; i < AIni->GetInputs()->Count(); ++i)
        AIni->GetInputs()->GetItem(i)->Method = -1;
    AIni->MixerFreq = 48000;
}

} // namespace TestUtil
