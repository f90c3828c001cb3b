// Recording through the output's record drivers: the system's face of the output's
// recording list.
#include "audio/core/system/SystemI.h"
#include "audio/core/sounds/SoundI.h"
#include "audio/output/Output.h"

namespace SONO {

// How many record drivers the output knows; 0 when it has none.
Result SystemI::getRecordNumDrivers(int* count)
{
    if (!count)
        return ERR_INVALID_PARAM;
    *count = 0;
    if (!output_ || !output_->description.getRecordNumDrivers)
        return RESULT_OK;
    // An output without recording, or one that fails, reports no drivers.
    Result r = output_->description.getRecordNumDrivers(output_, count);
    if (r != RESULT_OK || *count < 0)
        *count = 0;
    return r;
}

// A record driver's name, by index.
Result SystemI::getRecordDriverInfo(int id, char* name, int nameLen)
{
    int count = 0;
    getRecordNumDrivers(&count);
    if (id < 0 || id >= count || !name || nameLen <= 0)
        return ERR_INVALID_PARAM;
    if (!output_->description.getRecordDriverInfo)
        return ERR_UNSUPPORTED;
    return output_->description.getRecordDriverInfo(output_, id, name, nameLen);
}

// The same as getRecordDriverInfo, with a wide-character name.
Result SystemI::getRecordDriverInfoW(int id, char16_t* name, int nameLen)
{
    int count = 0;
    getRecordNumDrivers(&count);
    if (id < 0 || id >= count || !name || nameLen <= 0)
        return ERR_INVALID_PARAM;
    if (!output_->description.getRecordDriverInfoW)
        return ERR_UNSUPPORTED;
    return output_->description.getRecordDriverInfoW(output_, id, name, nameLen);
}

// The recording takes the sound's format, channel count and default rate; its device ring
// is as long as the sound.
Result SystemI::recordStart(int driver, SoundI* sound, bool loop)
{
    int count = 0;
    getRecordNumDrivers(&count);
    if (!sound || driver < 0 || driver >= count)
        return ERR_INVALID_PARAM;
    if (!output_->description.recordStart)
        return ERR_UNSUPPORTED;
    recordStop(driver); // one recording per driver
    RecordInfo* info = nullptr;
    return output_->recordStart(driver, sound, loop, int(sound->defaultFrequency), sound->format, sound->channels,
                                sound->length, &info);
}

// Stops the recording on a driver, if any; stopping none is not an error.
Result SystemI::recordStop(int driver)
{
    if (!output_)
        return RESULT_OK;
    // The recording list is shared with the output; look it up under its lock.
    RecordInfo* found = nullptr;
    {
        std::lock_guard<std::mutex> lock(output_->recordLock);
        for (LinkedListNode* n = output_->recordings.next; n != &output_->recordings; n = n->next)
            if (static_cast<RecordInfo*>(n)->driver == driver) {
                found = static_cast<RecordInfo*>(n);
                break;
            }
    }
    return found ? output_->recordStop(found) : RESULT_OK;
}

} // namespace SONO
