/*
 * Opens or closes the mixer that plays on one configured output device. The device is looked up,
 * initialised if need be, and given a non-stop float mixer with the main mixer's rate and
 * channels. The caller owns the handle, which is passed by reference and is 0 when there is no
 * mixer. Library failures become exceptions that are caught, cleaned up after and reported in one
 * place.
 */
#include "audio/sv_regularoutput.h"

#include "audio/audio_main.h"
#include "foundation/basetype.h"
#include "foundation/com_collections.h"
#include "foundation/com_systemini.h"
#include "foundation/qv_utils_thread.h"
#include "foundation/sv_report.h"
#include "platform/sound/sound.h"

namespace {

std::function<int32_t(int32_t)>& FaultHook()
{
    static std::function<int32_t(int32_t)> hook;
    return hook;
}

// Reads the library's last error, so it has to follow directly on the call it judges.
void Check()
{
    const int code = SndErrorGetCode();
    if (code != sndOk && code != sndErrAlready)
        throw EAudioException(code);
}

void FreeMixer(TSndHandle& AMixer)
{
    if (AMixer)
        SndChannelFree(AMixer);
    AMixer = 0;
}

} // namespace

void SetRegularOutputFaultHook(std::function<int32_t(int32_t)> AHook)
{
    FaultHook() = std::move(AHook);
}

void OpenRegularOutput(TSndHandle& AMixer, HWND, int32_t AOutputIdx)
{
    TSystemIni* ini = SystemIni();
    TAudio* audio = Audio();
    const TOutputDevice* d = ini && AOutputIdx >= 0 && AOutputIdx < ini->GetOutputDevice()->Count()
                                 ? ini->GetOutputDevice()->GetItem(AOutputIdx)
                                 : nullptr;
    // An index out of range or a device of another type closes the mixer, so this is also the way
    // to shut an output.
    if (!d || !audio || d->DevType != odRegular) {
        FreeMixer(AMixer);
        return;
    }
    try {
        // A non-zero code from the hook takes the same path as a failed library call.
        if (const auto& hook = FaultHook())
            if (const int32_t code = hook(AOutputIdx))
                throw EAudioException(code);
        const int idx = d->DeviceIdx();
        const int device = idx < 0 ? -1 : SndDeviceNumber(sndMethodDefault, idx);
        TSndDevice info;
        bool usable = device >= 0 && SndGetDeviceInfo(device, &info);
        if (usable && !info.Initialized)
            usable = SndInit(device, d->SampleFreq, 0, d->BufSize) || SndErrorGetCode() == sndErrAlready;
        if (!usable) {
            MyMessageBox(QStringLiteral("Incorrect playback device selected. Please check settings."),
                         QStringLiteral("Playback error"), MB_OK | MB_ICONERROR);
            return;
        }
        // Device index 0 gets no mixer here, and an existing mixer is kept, so repeated calls do
        // not create a second.
        if (idx == 0 || AMixer)
            return;
        TSndChannelInfo main;
        SndChannelGetInfo(audio->MainMixer(), &main);
        Check();
        // Selects the device the mixer is created on; both the normal end and the catch block
        // select device 0 again.
        SndSetDevice(device);
        AMixer = SndMixerCreate(main.Freq, main.Chans, SND_SAMPLE_FLOAT | SND_MIXER_NONSTOP);
        Check();
        SndChannelPlay(AMixer, false);
        Check();
        SndChannelSetDevice(AMixer, device);
        Check();
        SndSetDevice(0);
    } catch (const EAudioException& e) {
        SndSetDevice(0);
        // Whatever mixer there is sits on a device that failed or is half set up.
        FreeMixer(AMixer);
        ReportError(QStringLiteral("%1 device init error: %2").arg(OutputDeviceRoleName(AOutputIdx), e.Message()));
    }
}
