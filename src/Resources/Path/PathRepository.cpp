// Path repositories.
//
// Text form: header lines ("frameDelta:", "frames:", "paramLength:") up to "Total:<count>", then
// per path a name line, a point-count line and one point line each ("x y z" or " [x,y,z]"; the
// second and third numbers are exchanged, as the exporter wrote Z up). Binary form: four
// big-endian header words, then per path a big-endian name length, the name, a big-endian point
// count and little-endian float triples. The binary file is checked whole before any path is
// touched, so a corrupt one changes nothing and the text file is read instead.
#include "Resources/Path/PathRepository.h"

#include "Resources/files/FileLoader.h"
#include "Resources/files/FileSystem.h"
#include "Resources/Path/PathMaster.h"
#include "core/objects/AttInfo.h"
#include "core/objects/EngineRunners.h"
#include "core/base/ErrorLog.h"
#include "platform/ByteOrder.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace vossik {

namespace {

constexpr int kLineCapacity = 2048;

// A path's points as a repository gives them: default points with these positions.
void FillPath(PATHMASTER& path, int32_t frameDelta, const std::vector<VECTOR3>& positions)
{
    path.SetFrameDelta(frameDelta);
    path.SetCurvature(kPathLinear);
    std::vector<PATHPOINT>& points = path.Points();
    points.assign(positions.size(), PATHPOINT());
    for (size_t i = 0; i < positions.size(); ++i)
        points[i].position = positions[i];
    path.MarkLoaded();
}

// Prepares a path read from the repository: tangents from the points, smooth directions, real
// lengths, then equal parameter shares when the file asks for them.
void FinishPath(PATHMASTER& path, bool paramLength)
{
    path.SetCalculateTangents(true);
    path.SetIsParamLength(false);
    path.SetSmoothFwd(true);
    path.CalculateLengths();
    if (paramLength) {
        path.SetIsParamLength(true);
        path.CalculateLengths();
    }
}

} // namespace

ATTINFO PATHREPOSITORYMASTER::s_attributes[] = {
    VSK_ATT(PATHREPOSITORYMASTER, "FileName", ATT_STRING, GetFileName, SetFileName),
    ATTINFO{},
};

// A copy only takes the file name; the paths are made when it is created.
bool PATHREPOSITORYMASTER::CopyFrom(CMDBASE* other)
{
    auto* source = dynamic_cast<PATHREPOSITORYMASTER*>(other);
    if (!source)
        return false;
    SetFileName(source->m_fileName);
    return true;
}

PATHMASTER* PATHREPOSITORYMASTER::CreatePath(const char* name)
{
    PATHMANAGER* paths = GetPathManager();
    if (!paths)
        return nullptr;
    return dynamic_cast<PATHMASTER*>(paths->CreateAndAddMaster(name));
}

// The existing path of that name, or a new one.
PATHMASTER* PATHREPOSITORYMASTER::FindOrCreatePath(const char* name)
{
    PATHMANAGER* paths = GetPathManager();
    if (!paths)
        return nullptr;
    if (auto* found = dynamic_cast<PATHMASTER*>(paths->FindMaster(name)))
        return found;
    return CreatePath(name);
}

std::string PATHREPOSITORYMASTER::ArtPath(const char* suffix) const
{
    std::string path = GetArtFolder();
    path += m_fileName.CStr() ? m_fileName.CStr() : "";
    path += suffix;
    for (char& c : path)
        if (c == '/')
            c = '\\';
    return path;
}

void PATHREPOSITORYMASTER::OnCreate()
{
    flags |= kCmdBaseCreated;
    if (m_fileName.Empty())
        return;
    if (!LoadBinary())
        LoadText();
}

// Reads the repository's binary file. Steps:
//   1. the file (missing: false, so the text form is tried);
//   2. every record read and checked before any is used (counts against the bytes left);
//   3. a corrupt file reported and refused; else each record filled into its path template.
bool PATHREPOSITORYMASTER::LoadBinary()
{
    const std::string path = ArtPath(".bin");
    if (!DataFileExists(path.c_str()))
        return false;
    std::unique_ptr<FILELOADER> loader(RESOURCEPLUGINS.FILELOADER());
    if (!loader || !loader->Open(path.c_str())) {
        ERRORLOG::LogError("PATHREPOSITORYMASTER::SetFileName - Could not load:%s", m_fileName.CStr());
        return false;
    }
    const uint8_t* data = loader->GetFileInBuffer();
    const int fileSize = loader->GetSize();
    const size_t size = data && fileSize > 0 ? size_t(fileSize) : 0;

    struct RECORD {
        std::string name;
        std::vector<VECTOR3> positions;
    };
    std::vector<RECORD> records;
    bool corrupt = size < 16;
    int32_t frameDelta = 1;
    bool paramLength = false;
    if (!corrupt) {
        frameDelta = int32_t(LoadBE32(data));
        paramLength = LoadBE32(data + 8) != 0;
        const int32_t count = int32_t(LoadBE32(data + 12));
        size_t pos = 16;
        // Every record holds at least its two count words.
        if (count > 0 && uint64_t(count) > (size - pos) / 8)
            corrupt = true;
        for (int32_t p = 0; p < count && !corrupt; ++p) {
            if (size - pos < 4) {
                corrupt = true;
                break;
            }
            const uint32_t nameLength = LoadBE32(data + pos);
            pos += 4;
            if (uint64_t(nameLength) + 4 > size - pos) {
                corrupt = true;
                break;
            }
            RECORD record;
            record.name.assign(reinterpret_cast<const char*>(data + pos), nameLength);
            record.name.resize(strnlen(record.name.c_str(), record.name.size()));
            pos += nameLength;
            const uint32_t points = LoadBE32(data + pos);
            pos += 4;
            if (uint64_t(points) * 12 > size - pos) {
                corrupt = true;
                break;
            }
            record.positions.resize(points);
            for (VECTOR3& v : record.positions) {
                v.x = BitsToFloat(LoadLE32(data + pos));
                v.y = BitsToFloat(LoadLE32(data + pos + 4));
                v.z = BitsToFloat(LoadLE32(data + pos + 8));
                pos += 12;
            }
            records.push_back(std::move(record));
        }
    }
    loader->Close();
    if (corrupt) {
        ERRORLOG::LogError("%s> Corrupt path file: %s", "PATHREPOSITORYMASTER::LoadBinary", path.c_str());
        return false;
    }
    for (const RECORD& record : records) {
        PATHMASTER* target = FindOrCreatePath(record.name.c_str());
        if (!target)
            continue;
        FillPath(*target, frameDelta, record.positions);
        FinishPath(*target, paramLength);
    }
    return true;
}

// Reads the repository's text file. Steps:
//   1. the file, opened through the file loader (reported when missing);
//   2. the header, up to the path count (frame delta, frames, parameter length);
//   3. per path: its name, its point count and points (file y and z swapped), filled into the
//      path template of that name and finished when no line was missing;
//   4. the file closed.
void PATHREPOSITORYMASTER::LoadText()
{
    const std::string path = ArtPath("");
    std::unique_ptr<FILELOADER> loader;
    if (DataFileExists(path.c_str())) {
        loader.reset(RESOURCEPLUGINS.FILELOADER());
        if (loader && !loader->Open(path.c_str()))
            loader.reset();
    }
    if (!loader) {
        ERRORLOG::LogError("PATHREPOSITORYMASTER::SetFileName - Could not load:%s", m_fileName.CStr());
        return;
    }
    const char* fileName = m_fileName.CStr();
    char line[kLineCapacity];
    char word[kLineCapacity];

    // 2. Header, up to the path count.
    int32_t frameDelta = 1;
    int32_t frames = 0;
    std::string paramLength = "false";
    int32_t total = -1;
    while (total < 0) {
        if (!loader->ReadLine(line, kLineCapacity)) {
            ERRORLOG::LogError("PathRepository '%s': expecting 'Total:'", fileName);
            loader->Close();
            return;
        }
        int32_t number = 0;
        if (std::sscanf(line, "Total:%d", &number) == 1)
            total = number < 0 ? 0 : number;
        else if (std::sscanf(line, "frameDelta:%d", &number) == 1)
            frameDelta = number;
        else if (std::sscanf(line, "frames:%d", &number) == 1)
            frames = number; // kept by the exporter; not used
        else if (std::sscanf(line, "paramLength:%2047s", word) == 1)
            paramLength = word;
    }
    (void)frames;

    // 3. The paths.
    std::string name;
    for (int32_t p = 0; p < total; ++p) {
        if (!loader->ReadLine(line, kLineCapacity)) {
            ERRORLOG::LogError("PathRepository: path name missing (%s)", fileName);
            break;
        }
        if (std::sscanf(line, "%2047s", word) == 1)
            name = word;
        else
            ERRORLOG::LogError("PathRepository '%s': expecting new path name", fileName);

        PATHMASTER* target = FindOrCreatePath(name.c_str());
        if (!loader->ReadLine(line, kLineCapacity)) {
            ERRORLOG::LogError("PathRepository: Pointcount missing (%s)", fileName);
            break;
        }
        int32_t count = 0;
        if (std::sscanf(line, "%d", &count) != 1) {
            ERRORLOG::LogError("PathRepository '%s': expecting point count", fileName);
            count = 0;
        }
        // Points come one per line, so no more are taken than lines follow.
        std::vector<VECTOR3> positions;
        bool missing = false;
        for (int32_t i = 0; i < count; ++i) {
            float a = 0.0f;
            float b = 0.0f;
            float c = 0.0f;
            if (!loader->ReadLine(line, kLineCapacity) ||
                (std::sscanf(line, " [%f,%f,%f]", &a, &b, &c) != 3 && std::sscanf(line, "%f %f %f", &a, &b, &c) != 3)) {
                missing = true;
                break;
            }
            positions.emplace_back(a, c, b);
        }
        if (target) {
            FillPath(*target, frameDelta, positions);
            if (!missing)
                FinishPath(*target, paramLength != "false");
        }
        if (missing) {
            ERRORLOG::LogError("PathRepository:Line missing");
            break;
        }
    }
    loader->Close();
}

RESOURCEMASTER* PATHREPOSITORYMANAGER::CreateMaster(const char* name)
{
    return new PATHREPOSITORYMASTER(name, this);
}

int32_t PATHREPOSITORYMANAGER::GetTypeId() const
{
    return runner::PATHREPOSITORYMASTER.id;
}

} // namespace vossik
