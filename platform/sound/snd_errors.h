#pragma once

// Error codes of the sound library. Every call sets the calling thread's last
// error; the foundation's audio error texts map these numbers.
enum TSndError : int {
    sndOk = 0,
    sndErrMem = 1,          // memory
    sndErrFileOpen = 2,     // cannot open the file / invalid server address
    sndErrDriver = 3,       // no free sound driver
    sndErrBufLost = 4,
    sndErrHandle = 5,       // invalid handle
    sndErrFormat = 6,       // unsupported sample format
    sndErrPosition = 7,     // invalid position
    sndErrInit = 8,         // device not initialised
    sndErrStart = 9,        // output not started
    sndErrSsl = 10,
    sndErrAlready = 14,     // already initialised / already done
    sndErrNotAudio = 17,    // no audio track present
    sndErrNoChan = 18,      // no free channel
    sndErrIllType = 19,     // illegal type
    sndErrIllParam = 20,    // illegal parameter
    sndErrDevice = 23,      // illegal device number
    sndErrNoPlay = 24,      // not playing
    sndErrFreq = 25,        // illegal sample rate
    sndErrNotFile = 27,     // not a file stream
    sndErrEmpty = 31,
    sndErrNoNet = 32,
    sndErrCreate = 33,
    sndErrNoFx = 34,
    sndErrNotAvail = 37,    // data not available
    sndErrDecode = 38,      // the channel is a decoding channel
    sndErrTimeout = 40,     // network time-out
    sndErrFileForm = 41,    // unsupported file format
    sndErrSpeaker = 42,     // unavailable speaker
    sndErrVersion = 43,
    sndErrCodec = 44,       // codec not available
    sndErrEnded = 45,       // the channel has ended
    sndErrBusy = 46,        // the device is busy
    sndErrUnstreamable = 47,
    sndErrProtocol = 48,    // protocol not allowed (files are files, URLs are http/https)
    sndErrDenied = 49,
    sndErrCastDenied = 2100, // the streaming server refused the source (password, mount)
    sndErrUnknown = -1,
};
