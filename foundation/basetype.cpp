/*
 * Gives the shared records their reset values and builds the audio exception's message texts.
 */
#include "foundation/basetype.h"

void TPlaylistEntry::Reset()
{
    *this = TPlaylistEntry();
}

void TPlaylistEntry::UnsetPoints()
{
    Intro = Outro = CueIn = CueOut = FadeIn = FadeOut = MixPoint = HookIn = HookOut = VoiceIns = -1;
}

void TAJParams::Init()
{
    FN.clear();
    Pos = 0;
    StartAt = false;
}

void TAJParams::SetPos(int32_t Value)
{
    Pos = static_cast<int64_t>(Value);
}

void TVIParams::Init()
{
    Path.clear();
    Position = 0;
    Probability = 100;
}

// FWhat is converted from FMessage, so FMessage must stay declared before it: members initialise
// in declaration order.
EAudioException::EAudioException(int32_t AErrCode)
    : ErrCode(AErrCode), FMessage(QStringLiteral("Internal audio manager error %1").arg(AErrCode)),
      FWhat(FMessage.toStdString())
{
}
