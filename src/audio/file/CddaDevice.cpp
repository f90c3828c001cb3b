// Drives and table-of-contents parsing. The answer of a drive is outside input: the length
// in its header is clipped to what was transferred, entries stop at 100 and addresses that
// do not grow are skipped, so no table holds more than it can.
#include "audio/file/CddaDevice.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <new>
#include <scsi/sg.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace SONO {

namespace {

// Bytes asked for a table of contents (a drive answers at most this); the drive's time-out per
// command in ms.
constexpr uint32_t kTocBytes = 2048;
constexpr uint32_t kTimeoutMs = 15000;
constexpr uint32_t kFullTocBlockBase = 1053696; // blocks per unit of a descriptor's zero byte

std::mutex gLock; // guards the drive table and the fake drives tests install
CddaDevice* gDevices[kCddaMaxDevices] = {};
int gDeviceCount = 0;
bool gInitialised = false;
const CddaFakeDrive* gFakes = nullptr;
int gFakeCount = 0;

// SG_IO on a /dev/srN node.
// The drive answers through the kernel's SCSI pass-through; the transport owns the descriptor.
class SgTransport : public CddaTransport {
public:
    explicit SgTransport(int fd) : fd_(fd) {}
    ~SgTransport() override { ::close(fd_); }
    Result command(const uint8_t* cdb, int cdbLength, uint8_t* data, uint32_t dataLength, uint8_t sense[3]) override
    {
        uint8_t senseBuffer[32] = {};
        sg_io_hdr_t io{};
        io.interface_id = 'S';
        io.cmdp = const_cast<uint8_t*>(cdb);
        io.cmd_len = uint8_t(cdbLength);
        io.dxfer_direction = data && dataLength ? SG_DXFER_FROM_DEV : SG_DXFER_NONE;
        io.dxferp = data;
        io.dxfer_len = data ? dataLength : 0;
        io.sbp = senseBuffer;
        io.mx_sb_len = sizeof senseBuffer;
        io.timeout = kTimeoutMs;
        if (::ioctl(fd_, SG_IO, &io) < 0)
            return ERR_CDDA_READ;
        // Sense key, additional sense code and its qualifier: the three bytes a caller inspects.
        sense[0] = senseBuffer[2] & 0x0F;
        sense[1] = senseBuffer[12];
        sense[2] = senseBuffer[13];
        return (io.info & SG_INFO_OK_MASK) == SG_INFO_OK ? RESULT_OK : ERR_CDDA_READ;
    }

private:
    int fd_;
};

// Sends one command block; byte 1's top three bits carry the logical unit, as older drives expect.
Result send(CddaDevice* d, uint8_t* cdb, int length, uint8_t* data, uint32_t dataLength)
{
    cdb[1] = uint8_t((cdb[1] & 0x1F) | (d->lun << 5));
    return d->transport->command(cdb, length, data, dataLength, d->sense);
}

// Names a drive three ways for osCddaOpenDevice: its letter ("D:"), its address
// ("host:target:lun" in hex) and its description, the vendor, product and revision fields of its
// INQUIRY answer with control characters blanked.
void describe(CddaDevice* d)
{
    if (d->letter)
        std::snprintf(d->letterName, sizeof d->letterName, "%c:", d->letter);
    std::snprintf(d->addressName, sizeof d->addressName, "%02x:%02x:%02x", d->host & 0xFF, d->target & 0xFF,
                  d->lun & 0xFF);
    char vendor[9] = {}, product[17] = {}, revision[5] = {};
    std::memcpy(vendor, d->inquiry + 8, 8);
    std::memcpy(product, d->inquiry + 16, 16);
    std::memcpy(revision, d->inquiry + 32, 4);
    for (char* s : {vendor, product, revision})
        for (char* c = s; *c; ++c)
            if (static_cast<unsigned char>(*c) < 0x20 || static_cast<unsigned char>(*c) > 0x7E)
                *c = ' ';
    std::snprintf(d->description, sizeof d->description, "%s %s %s", vendor, product, revision);
}

// Adds a drive to the table and asks its identity (INQUIRY, 36 bytes). Caller holds gLock.
Result addDevice(CddaTransport* transport, bool owns, int letter, int host, int target, int lun)
{
    if (gDeviceCount >= kCddaMaxDevices)
        return ERR_MEMORY;
    CddaDevice* d = new (std::nothrow) CddaDevice;
    if (!d)
        return ERR_MEMORY;
    d->transport = transport;
    d->ownsTransport = owns;
    d->letter = letter;
    d->host = host;
    d->target = target;
    d->lun = lun;
    uint8_t cdb[6] = {0x12, 0, 0, 0, 36, 0};
    send(d, cdb, 6, d->inquiry, sizeof d->inquiry);
    describe(d);
    gDevices[gDeviceCount++] = d;
    return RESULT_OK;
}

// Every /dev/srN that opens (read-write first, read-only when that is refused) becomes a drive,
// lettered from D: on like the drives of other systems. A node that gives no SCSI id gets a made-up
// address.
void findSystemDrives()
{
    for (int n = 0; n < kCddaMaxDevices; ++n) {
        char path[32];
        std::snprintf(path, sizeof path, "/dev/sr%d", n);
        int fd = ::open(path, O_RDWR | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        sg_scsi_id id{};
        int host = 10, target = 10, lun = n;
        if (::ioctl(fd, SG_GET_SCSI_ID, &id) == 0) {
            host = id.host_no;
            target = id.scsi_id;
            lun = id.lun;
        }
        SgTransport* t = new (std::nothrow) SgTransport(fd);
        if (!t) {
            ::close(fd);
            continue;
        }
        if (addDevice(t, true, 'D' + n, host, target, lun) != RESULT_OK)
            delete t;
    }
}

// Minutes, seconds and frames to a block address: 75 frames (blocks) a second.
uint32_t msf(uint32_t m, uint32_t s, uint32_t f) { return m * 4500 + s * 75 + f; }

// Lengths from the next start (the lead-out last), then the lead-out entry.
void finish(CddaToc* toc, uint32_t leadOut, bool shortenBeforeData)
{
    for (int i = 0; i < toc->count; ++i) {
        uint32_t next = i + 1 < toc->count ? toc->entries[i + 1].start : leadOut;
        uint32_t length = next > toc->entries[i].start ? next - toc->entries[i].start : 0;
        if (shortenBeforeData && i + 1 < toc->count && (toc->entries[i + 1].flags & kCddaDataTrack))
            length = length > 11250 ? length - 11250 : 0; // the gap of a second session
        toc->entries[i].length = length;
    }
    if (toc->count < kCddaMaxTocEntries) {
        CddaTocEntry& e = toc->entries[toc->count++];
        e = CddaTocEntry{};
        e.track = kCddaLeadOut;
        e.start = leadOut;
    }
}

// Keeps only the audio tracks and the lead-out, in order.
void dropDataTracks(CddaToc* toc)
{
    int kept = 0;
    for (int i = 0; i < toc->count; ++i)
        if (toc->entries[i].track == kCddaLeadOut || !(toc->entries[i].flags & kCddaDataTrack))
            toc->entries[kept++] = toc->entries[i];
    toc->count = kept;
}

} // namespace

// Tests install drives that answer from memory; they take the place of the system's drives at
// the next init.
void osCddaSetFakeDrives(const CddaFakeDrive* drives, int count)
{
    std::lock_guard<std::mutex> g(gLock);
    gFakes = drives;
    gFakeCount = drives ? std::min(count, kCddaMaxDevices) : 0;
}

Result osCddaInit()
{
    std::lock_guard<std::mutex> g(gLock);
    if (!gInitialised) {
        gInitialised = true;
        if (gFakes)
            for (int i = 0; i < gFakeCount; ++i)
                addDevice(gFakes[i].transport, false, gFakes[i].letter, gFakes[i].host, gFakes[i].target, gFakes[i].lun);
        else
            findSystemDrives();
    }
    return gDeviceCount ? RESULT_OK : ERR_CDDA_NODEVICES;
}

// Unlocks every drive the engine locked (PREVENT/ALLOW MEDIUM REMOVAL, allow), closes the
// transports it owns and empties the table, so the next init looks again.
void osCddaShutDown()
{
    std::lock_guard<std::mutex> g(gLock);
    for (int i = 0; i < gDeviceCount; ++i) {
        CddaDevice* d = gDevices[i];
        if (d->locked) {
            uint8_t cdb[6] = {0x1E, 0, 0, 0, 0, 0};
            send(d, cdb, 6, nullptr, 0);
        }
        if (d->ownsTransport)
            delete d->transport;
        delete d;
        gDevices[i] = nullptr;
    }
    gDeviceCount = 0;
    gInitialised = false;
}

bool osCddaIsDeviceName(const void* name, bool unicode)
{
    if (!name)
        return false;
    auto at = [&](int i) -> int {
        return unicode ? static_cast<const char16_t*>(name)[i] : static_cast<const unsigned char*>(name)[i];
    };
    const int first = at(0);
    if (((first >= 'a' && first <= 'z') || (first >= 'A' && first <= 'Z')) && at(1) == ':')
        return at(2) == 0;
    static const char kAddress[] = "99:99:99";
    for (int i = 0; kAddress[i]; ++i) {
        const int c = at(i);
        if (kAddress[i] == ':' ? c != ':' : (c < '0' || c > '9'))
            return false;
    }
    return at(8) == 0;
}

Result osCddaOpenDevice(const char* name, CddaDevice** device)
{
    if (!name || !device)
        return ERR_INVALID_PARAM;
    std::lock_guard<std::mutex> g(gLock);
    for (int i = 0; i < gDeviceCount; ++i) {
        CddaDevice* d = gDevices[i];
        bool letter = d->letterName[0] && std::strlen(name) == 2 && (name[0] | 0x20) == (d->letterName[0] | 0x20) &&
                      name[1] == ':';
        if (letter || std::strcmp(name, d->addressName) == 0 || std::strcmp(name, d->description) == 0) {
            ++d->uses;
            *device = d;
            return RESULT_OK;
        }
    }
    // A letter no drive has: the player-service match of other systems does not exist here.
    return osCddaIsDeviceName(name, false) && name[1] == ':' ? ERR_CD_DEVICE : ERR_FILE_NOTFOUND;
}

void osCddaCloseDevice(CddaDevice* device)
{
    std::lock_guard<std::mutex> g(gLock);
    if (device && device->uses > 0)
        --device->uses;
}

// TEST UNIT READY: OK when a disc is in and spun up.
Result osCddaTestUnitReady(CddaDevice* d)
{
    uint8_t cdb[6] = {0x00, 0, 0, 0, 0, 0};
    return send(d, cdb, 6, nullptr, 0);
}

// SET CD SPEED takes kilobytes a second: speed is a multiple of the audio rate (1x is 176.4 kB/s), and
// the write speed is left at the drive's maximum (0xFFFF).
Result osCddaSetSpeed(CddaDevice* d, int speed)
{
    const uint32_t kbps = uint32_t(speed) * 1764 / 10;
    uint8_t cdb[12] = {0xBB, 0, uint8_t(kbps >> 8), uint8_t(kbps), 0xFF, 0xFF, 0, 0, 0, 0, 0, 0};
    return send(d, cdb, 12, nullptr, 0);
}

// READ CD of count raw audio blocks of 2352 bytes from block on; 0xF8 asks for the whole block.
Result osCddaReadBlocks(CddaDevice* d, uint32_t block, uint32_t count, uint8_t* out)
{
    uint8_t cdb[12] = {0xBE, 0, uint8_t(block >> 24), uint8_t(block >> 16), uint8_t(block >> 8), uint8_t(block),
                       uint8_t(count >> 16), uint8_t(count >> 8), uint8_t(count), 0xF8, 0, 0};
    return send(d, cdb, 12, out, count * kCddaBlockBytes);
}

// Parses a full table of contents (READ TOC format 2): a 4-byte header whose first two bytes give
// the length after them, then 11-byte descriptors: 1 control and address, 3 the point, 7-10 the
// zero byte and minutes, seconds, frames of the point's start. Points A0 and A1 name the first and
// last track, A2 the lead-out. Addresses count 150 blocks of the two-second pre-gap, taken off.
Result cddaParseFullToc(const uint8_t* data, uint32_t size, CddaToc* toc, bool ownList)
{
    toc->count = 0;
    if (size < 4)
        return ERR_FORMAT;
    const uint32_t declared = (uint32_t(data[0]) << 8 | data[1]) + 2;
    const uint32_t end = std::min(declared, size);
    int first = -1, last = -1;
    uint32_t leadOut = 0;
    bool haveLeadOut = false;
    for (uint32_t at = 4; at + 11 <= end; at += 11) {
        const uint8_t* e = data + at;
        const uint8_t point = e[3];
        const uint32_t address = msf(e[8], e[9], e[10]) + uint32_t(e[7]) * kFullTocBlockBase;
        if (point == 0xA0)
            first = e[8];
        else if (point == 0xA1)
            last = e[8];
        else if (point == 0xA2 && address >= 150) {
            leadOut = std::max(leadOut, address - 150);
            haveLeadOut = true;
        }
    }
    if (first < 1 || last < first || last > 99 || !haveLeadOut)
        return ERR_FORMAT;
    // Then the tracks between the first and the last, in the order the drive lists them.
    uint32_t previous = 0;
    for (uint32_t at = 4; at + 11 <= end; at += 11) {
        const uint8_t* e = data + at;
        const uint8_t point = e[3];
        if (point < first || point > last || toc->count >= kCddaMaxTocEntries - 1)
            continue;
        const uint32_t address = msf(e[8], e[9], e[10]) + uint32_t(e[7]) * kFullTocBlockBase;
        if (address < 150 || (toc->count && address - 150 <= previous))
            continue; // a start that does not grow
        previous = address - 150;
        CddaTocEntry& t = toc->entries[toc->count++];
        t.flags = e[1] & 0x0F;
        t.track = point;
        t.start = previous;
    }
    if (toc->count == 0)
        return ERR_FORMAT;
    finish(toc, std::max(leadOut, previous), false);
    if (ownList)
        dropDataTracks(toc);
    return RESULT_OK;
}

// Parses a plain table of contents (READ TOC format 0): 8-byte descriptors with 1 control and
// address, 2 the track number (0xAA the lead-out) and 4-7 the start as a big-endian block address.
Result cddaParseToc(const uint8_t* data, uint32_t size, CddaToc* toc, bool ownList)
{
    toc->count = 0;
    if (size < 4)
        return ERR_FORMAT;
    const uint32_t declared = (uint32_t(data[0]) << 8 | data[1]) + 2;
    const uint32_t end = std::min(declared, size);
    uint32_t leadOut = 0;
    bool haveLeadOut = false;
    for (uint32_t at = 4; at + 8 <= end; at += 8) {
        const uint8_t* e = data + at;
        const uint32_t start = uint32_t(e[4]) << 24 | uint32_t(e[5]) << 16 | uint32_t(e[6]) << 8 | e[7];
        if (e[2] == 0xAA) {
            leadOut = start;
            haveLeadOut = true;
            continue;
        }
        if (e[2] < 1 || e[2] > 99 || toc->count >= kCddaMaxTocEntries - 1)
            continue;
        if (toc->count && start <= toc->entries[toc->count - 1].start)
            continue;
        CddaTocEntry& t = toc->entries[toc->count++];
        t.flags = e[1] & 0x0F;
        t.track = e[2];
        t.start = start;
    }
    if (toc->count == 0 || !haveLeadOut || leadOut < toc->entries[toc->count - 1].start)
        return ERR_FORMAT;
    finish(toc, leadOut, true);
    if (ownList)
        dropDataTracks(toc);
    return RESULT_OK;
}

Result osCddaReadToc(CddaDevice* d, CddaToc* toc, bool ownList)
{
    uint8_t data[kTocBytes] = {};
    uint8_t full[10] = {0x43, 0x02, 0x02, 0, 0, 0, 1, uint8_t(kTocBytes >> 8), uint8_t(kTocBytes & 0xFF), 0};
    if (send(d, full, 10, data, kTocBytes) == RESULT_OK && cddaParseFullToc(data, kTocBytes, toc, ownList) == RESULT_OK)
        return RESULT_OK;
    std::memset(data, 0, sizeof data);
    uint8_t plain[10] = {0x43, 0, 0, 0, 0, 0, 1, uint8_t(kTocBytes >> 8), uint8_t(kTocBytes & 0xFF), 0};
    Result r = send(d, plain, 10, data, kTocBytes);
    if (r != RESULT_OK)
        return r;
    return cddaParseToc(data, kTocBytes, toc, ownList);
}

} // namespace SONO
