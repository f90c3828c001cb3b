/*
 * Carries the optional arguments of System::createSound and createStream in one plain struct,
 * whose member initialisers give a fresh object its size tag and zero or null elsewhere.
 */
#pragma once
#include <cstdint>
#include "audio/api/SonoResult.h"

namespace SONO {

class Sound;
class SoundGroupI;

// Extra information for createSound. size is a version tag and must hold kSize.
struct CreateSoundInfo {
    // The 31 fields at four bytes each make 124, the struct's size with 32-bit pointers; with
    // 64-bit pointers sizeof is larger, so don't replace this with sizeof.
    static constexpr int kSize = 124;

    // Clearing the struct with memset would wipe this tag.
    int size = kSize;
    uint32_t length = 0;          // bytes
    uint32_t fileOffset = 0;
    int numChannels = 0;
    int defaultFrequency = 0;
    int format = 0;
    uint32_t decodeBufferSize = 0; // samples
    int initialSubsound = 0;
    int numSubsounds = 0;
    int* inclusionList = nullptr;
    int inclusionListCount = 0;
    Result (*pcmReadCallback)(Sound* sound, void* data, uint32_t length) = nullptr;
    Result (*pcmSetPosCallback)(Sound* sound, int subsound, uint32_t position, uint32_t unit) = nullptr;
    Result (*nonBlockCallback)(Sound* sound, Result result) = nullptr;
    const char* dlsName = nullptr;
    const char* encryptionKey = nullptr;
    int maxPolyphony = 0;
    void* userData = nullptr;
    int suggestedSoundType = 0;
    // These four match the signatures of the callbacks System::setFileSystem takes.
    Result (*userOpen)(const char* name, int unicode, uint32_t* size, void** handle, void** user) = nullptr;
    Result (*userClose)(void* handle, void* user) = nullptr;
    Result (*userRead)(void* handle, void* buffer, uint32_t size, uint32_t* read, void* user) = nullptr;
    Result (*userSeek)(void* handle, uint32_t position, void* user) = nullptr;
    // Untyped, unlike the four above, so the compiler checks no signature here.
    void* userAsyncRead = nullptr;
    void* userAsyncCancel = nullptr;
    int speakerMap = 0;
    SoundGroupI* initialSoundGroup = nullptr;
    uint32_t initialSeekPosition = 0;
    uint32_t initialSeekPosType = 0;
    int ignoreSetFileSystem = 0;
    int reserved = 0;
};

} // namespace SONO
