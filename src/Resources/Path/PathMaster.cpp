// Path templates and their point files.
//
// Text file: a count line (label, count), then one line per point of single-space separated
// tokens: label/value pairs, then "Command= <interpreter> <text>". The even tokens are labels.
// Binary file ("<name>.txt.bin"): a big-endian point count, then per point 64 bytes of fields and
// a payload (compiled code, or text and a zero byte). Every count is checked against the bytes
// left before it is used, so a corrupt file is refused whole and the text file is tried instead.
#include "Resources/Path/PathMaster.h"

#include "Resources/files/FileLoader.h"
#include "Resources/files/FileSystem.h"
#include "Resources/Path/PathRepository.h"
#include "Resources/system/Resources.h"
#include "core/objects/AttInfo.h"
#include "core/objects/CmdMgr.h"
#include "core/objects/EngineRunners.h"
#include "core/base/ErrorLog.h"
#include "core/text/GenString.h"
#include "platform/ByteOrder.h"
#include "platform/Assert.h"
#include "platform/MainThread.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace vossik {

namespace {

constexpr int kLineCapacity = 2048;
constexpr size_t kPointRecordBytes = 64;

const char kCurvatures[][kEnumNameField] = {"Linear", "Hermite", ""};

// Token i of a split line as a number; a missing token reads as 0.
float TokenFloat(const GENSTRING& tokens, int32_t i) { return std::strtof(tokens.GetToken(i), nullptr); }
int32_t TokenInt(const GENSTRING& tokens, int32_t i) { return int32_t(std::strtol(tokens.GetToken(i), nullptr, 10)); }

// The script type of a registered interpreter with that short name; -1 when none has it.
int32_t InterpreterTypeByName(const char* name)
{
    if (!g_CmdMgr)
        return -1;
    SCRIPTINTERPRETER* found = g_CmdMgr->FindInterpreterByShortName(name);
    if (!found)
        return -1;
    for (int32_t type = 0; type < kScriptTypeCount; ++type)
        if (g_CmdMgr->GetInterpreter(type) == found)
            return type;
    return -1;
}

// Bounds-checked big-endian reads over one buffer.
struct BEREADER {
    const uint8_t* data;
    size_t size;
    size_t pos = 0;

    size_t Left() const { return size - pos; }
    uint32_t U32()
    {
        uint32_t v = LoadBE32(data + pos);
        pos += 4;
        return v;
    }
    float F32() { return BitsToFloat(U32()); }
    VECTOR3 V3()
    {
        VECTOR3 v;
        v.x = F32();
        v.y = F32();
        v.z = F32();
        return v;
    }
};

} // namespace

ATTINFO PATHMASTER::s_attributes[] = {
    VSK_ATT(PATHMASTER, "TotalLength", ATT_FLOAT, GetTotalLength, SetTotalLength),
    VSK_ATT(PATHMASTER, "Curvature", ATT_ENUM, GetCurvature, SetCurvature, 1, kCurvatures[0]),
    VSK_ATT(PATHMASTER, "IsParamLength", ATT_BOOL, GetIsParamLength, SetIsParamLength),
    VSK_ATT(PATHMASTER, "SmoothFwd", ATT_BOOL, GetSmoothFwd, SetSmoothFwd),
    VSK_ATT(PATHMASTER, "StorePointsBackup", ATT_BOOL, GetStorePointsBackup, SetStorePointsBackup),
    VSK_ATT(PATHMASTER, "CalculateTangents", ATT_BOOL, GetCalculateTangents, SetCalculateTangents),
    VSK_ATT(PATHMASTER, "CalculateLengths", ATT_BOOL, GetCalculateLengths, SetCalculateLengths),
    VSK_ATT(PATHMASTER, "IsClosed", ATT_BOOL, GetIsClosed, SetIsClosed),
    VSK_ATT(PATHMASTER, "CloseToPoint", ATT_INT, GetCloseToPoint, SetCloseToPoint),
    VSK_ATT(PATHMASTER, "ScalePoints", ATT_FLOAT, GetScalePoints, SetScalePoints),
    VSK_ATT(PATHMASTER, "DisplaySegments", ATT_INT, GetDisplaySegments, SetDisplaySegments),
    VSK_ATT(PATHMASTER, "DisplayUp", ATT_BOOL, GetDisplayUp, SetDisplayUp),
    VSK_ATT(PATHMASTER, "DisplayRadius", ATT_BOOL, GetDisplayRadius, SetDisplayRadius),
    VSK_ATT(PATHMASTER, "DisplayPointsSegment", ATT_BOOL, GetDisplayPointsSegment, SetDisplayPointsSegment),
    VSK_ATT(PATHMASTER, "Color", ATT_RGB, GetColor, SetColor),
    ATTINFO{},
};

PATHMASTER::PATHMASTER(const char* shortName, RESOURCEMANAGER* manager_) : ATTACHABLEMASTER(shortName, manager_) {}

PATHMASTER::~PATHMASTER() = default;

// The name without the "PATH:" prefix of the full name; it names the point files.
const char* PATHMASTER::PathShortName() const
{
    const char* full = FullName();
    if (full && std::strncmp(full, "PATH:", 5) == 0)
        return full + 5;
    return ShortName();
}

// Copies every attribute through its setter, so the lengths are recalculated as a load would.
bool PATHMASTER::CopyFrom(CMDBASE* other)
{
    ATTACHABLEMASTER::CopyFrom(other);
    auto* source = dynamic_cast<PATHMASTER*>(other);
    if (!source)
        return false;
    SetTotalLength(source->m_totalLength);
    SetCurvature(source->m_curvature);
    SetIsParamLength(source->GetIsParamLength());
    SetSmoothFwd(source->GetSmoothFwd());
    SetStorePointsBackup(source->GetStorePointsBackup());
    SetCalculateTangents(source->GetCalculateTangents());
    SetCalculateLengths(source->GetCalculateLengths());
    SetIsClosed(source->GetIsClosed());
    SetCloseToPoint(source->m_closeToPoint);
    SetScalePoints(source->m_scalePoints);
    SetDisplaySegments(source->m_displaySegments);
    SetDisplayUp(source->GetDisplayUp());
    SetDisplayRadius(source->GetDisplayRadius());
    SetDisplayPointsSegment(source->GetDisplayPointsSegment());
    SetColor(source->m_color);
    return true;
}

void PATHMASTER::CopyTo(CMDBASE* target, const char* newName)
{
    CMDBASE::CopyTo(target, newName);
    auto* path = dynamic_cast<PATHMASTER*>(target);
    if (!path)
        return;
    path->m_points = m_points;
    path->m_loaded = true;
    path->CalculateLengths();
}

// Instances of the path are path resources sharing these points.
RESOURCE* PATHMASTER::CreateNewCopy()
{
    return new PATHRESOURCE(this);
}

bool PATHMASTER::IsCreatedFlagSet() const
{
    return flags & kCmdBaseCreated;
}

// Setters that change the geometry mark it changed and recalculate the lengths (the first two
// only once the master was created); display setters only mark the display changed.
void PATHMASTER::SetCurvature(int32_t curvature)
{
    m_curvature = curvature;
    geometryChanged = true;
    if (IsCreatedFlagSet())
        CalculateLengths();
}

void PATHMASTER::SetIsParamLength(bool on)
{
    m_flags = on ? m_flags | IS_PARAM_LENGTH : m_flags & ~IS_PARAM_LENGTH;
    geometryChanged = true;
    if (IsCreatedFlagSet())
        CalculateLengths();
}

void PATHMASTER::SetSmoothFwd(bool on)
{
    m_flags = on ? m_flags | SMOOTH_FWD : m_flags & ~SMOOTH_FWD;
}

void PATHMASTER::SetStorePointsBackup(bool on)
{
    m_flags = on ? m_flags | STORE_POINTS_BACKUP : m_flags & ~STORE_POINTS_BACKUP;
}

void PATHMASTER::SetCalculateLengths(bool)
{
    geometryChanged = true;
    CalculateLengths();
}

void PATHMASTER::SetIsClosed(bool on)
{
    m_flags = on ? m_flags | IS_CLOSED : m_flags & ~IS_CLOSED;
    geometryChanged = true;
    CalculateLengths();
}

void PATHMASTER::SetCloseToPoint(int32_t index)
{
    m_closeToPoint = index;
    m_loopStartReported = false;
    geometryChanged = true;
    CalculateLengths();
}

void PATHMASTER::SetScalePoints(float scale)
{
    m_scalePoints = scale;
    displayChanged = true;
}

void PATHMASTER::SetDisplaySegments(int32_t count)
{
    m_displaySegments = count;
    displayChanged = true;
}

// Showing the up vectors and showing the radius exclude each other.
void PATHMASTER::SetDisplayUp(bool on)
{
    m_flags = on ? m_flags | DISPLAY_UP : m_flags & ~DISPLAY_UP;
    m_flags &= ~DISPLAY_RADIUS;
    displayChanged = true;
}

void PATHMASTER::SetDisplayRadius(bool on)
{
    m_flags = on ? m_flags | DISPLAY_RADIUS : m_flags & ~DISPLAY_RADIUS;
    m_flags &= ~DISPLAY_UP;
    displayChanged = true;
}

void PATHMASTER::SetDisplayPointsSegment(bool on)
{
    m_flags = on ? m_flags | DISPLAY_POINTS_SEGMENT : m_flags & ~DISPLAY_POINTS_SEGMENT;
    displayChanged = true;
}

void PATHMASTER::SetColor(RGB color)
{
    m_color = color;
    displayChanged = true;
}

void PATHMASTER::ResetPoints()
{
    if (!GetStorePointsBackup()) {
        ERRORLOG::LogError("Cant reset the path %s, need to set the store poins backup to true", PathShortName());
        return;
    }
    for (size_t i = 0; i < m_backupPoints.size() && i < m_points.size(); ++i)
        m_points[i] = m_backupPoints[i];
}

void PATHMASTER::OnCreate()
{
    VSK_ASSERT(OnMainThread(), "a path was loaded off the main thread");
    if (m_loaded)
        return;
    flags |= kCmdBaseCreated;
    m_loaded = true;
    m_points.clear();
    if (LoadBinary()) {
        if (GetStorePointsBackup())
            BackupPoints();
        return;
    }

    char path[600];
    std::snprintf(path, sizeof path, "data/paths/%s.txt", PathShortName());
    if (!DataFileExists(path))
        return;
    std::unique_ptr<FILELOADER> loader(RESOURCEPLUGINS.FILELOADER());
    if (!loader || !loader->Open(path)) {
        ERRORLOG::LogError("%s> File not found:%s", "PATHMASTER::OnCreate", PathShortName());
        return;
    }
    ReadTextFile(*loader);
    loader->Close();
    SetCalculateLengths(true);
    if (GetStorePointsBackup())
        BackupPoints();
}

// The first line's second token is the point count.
void PATHMASTER::ReadTextFile(FILELOADER& loader)
{
    char line[kLineCapacity];
    if (!loader.ReadLine(line, kLineCapacity))
        return;
    GENSTRING tokens;
    tokens.Split(line, " ");
    int32_t count = TokenInt(tokens, 1);
    // Points come one per line: fewer lines than the count keep the points read.
    for (int32_t i = 0; i < count; ++i) {
        if (!loader.ReadLine(line, kLineCapacity))
            break;
        m_points.emplace_back();
        ReadTextPoint(line, m_points.back());
    }
}

// The fields sit at fixed token positions (odd tokens, after their labels): value, radius, flags,
// segment length, then position, up and tangent as three tokens each. The command, if any, is
// compiled by the interpreter named after "Command=", its text unescaped; an unknown interpreter
// leaves the point without one.
void PATHMASTER::ReadTextPoint(const char* line, PATHPOINT& point)
{
    GENSTRING tokens;
    tokens.Split(line, " ");
    point.value = TokenFloat(tokens, 1);
    point.radius = TokenFloat(tokens, 3);
    point.flagWord = TokenInt(tokens, 5);
    point.segmentLength = TokenFloat(tokens, 7);
    point.position = VECTOR3(TokenFloat(tokens, 9), TokenFloat(tokens, 10), TokenFloat(tokens, 11));
    point.up = VECTOR3(TokenFloat(tokens, 13), TokenFloat(tokens, 14), TokenFloat(tokens, 15));
    point.tangent = VECTOR3(TokenFloat(tokens, 17), TokenFloat(tokens, 18), TokenFloat(tokens, 19));

    const char* interpreter = tokens.GetToken(21);
    if (interpreter[0] == '"')
        return;
    const char* marker = std::strstr(line, "Command=");
    if (!marker)
        return; // no command written on the line
    // "Command= <interpreter> <text>": the text begins after the interpreter's name and a space.
    const char* name = marker + 8;
    if (*name == ' ')
        ++name;
    const char* nameEnd = name;
    while (*nameEnd && *nameEnd != ' ')
        ++nameEnd;
    std::string interpreterName(name, nameEnd);
    const char* text = *nameEnd ? nameEnd + 1 : nameEnd;
    if (*text == '"')
        ++text;
    const char* end = text;
    while (*end && !(*end == '"' && (end == text || end[-1] != '#')))
        ++end;
    GENSTRING raw;
    GENSTRING unescaped;
    raw.Assign(std::string(text, end).c_str());
    GENSTRING::Unescape(unescaped, raw);

    const int32_t type = InterpreterTypeByName(interpreterName.c_str());
    if (type < 0)
        return;
    const char* command = unescaped.CStr() ? unescaped.CStr() : "";
    point.command.Clear();
    point.command.SetSource(command);
    point.command.scriptType = *command ? type : GetDefaultScriptType();
}

// Reads the path's binary file. Steps:
//   1. the file (missing: false, so the text form is tried);
//   2. the points and their scripts read and checked before any is used;
//   3. a corrupt file reported and refused; else the points filled in and the path finished.
bool PATHMASTER::LoadBinary()
{
    char path[600];
    std::snprintf(path, sizeof path, "data/paths/%s.txt.bin", PathShortName());
    if (!DataFileExists(path))
        return false;
    std::unique_ptr<FILELOADER> loader(RESOURCEPLUGINS.FILELOADER());
    if (!loader || !loader->Open(path)) {
        ERRORLOG::LogError("%s> File not found:%s", "PATHMASTER::LoadBinary", PathShortName());
        return false;
    }
    const uint8_t* data = loader->GetFileInBuffer();
    const int size = loader->GetSize();
    BEREADER in{data, data && size > 0 ? size_t(size) : 0};

    std::vector<PATHPOINT> points;
    bool corrupt = in.Left() < 4;
    if (!corrupt) {
        const uint32_t count = in.U32();
        corrupt = count > in.Left() / kPointRecordBytes;
        if (!corrupt)
            points.resize(count);
        for (uint32_t i = 0; i < count && !corrupt; ++i) {
            if (in.Left() < kPointRecordBytes) {
                corrupt = true;
                break;
            }
            PATHPOINT& point = points[i];
            point.value = in.F32();
            point.radius = in.F32();
            point.flagWord = int32_t(in.U32());
            point.segmentLength = in.F32();
            point.position = in.V3();
            point.up = in.V3();
            point.tangent = in.V3();
            const int32_t type = int32_t(in.U32());
            const bool compiled = in.U32() != 0;
            const uint32_t length = in.U32();
            if (length == 0)
                continue;
            // A text payload carries its zero byte after the L bytes.
            const uint64_t payload = uint64_t(length) + (compiled ? 0 : 1);
            if (payload > in.Left()) {
                corrupt = true;
                break;
            }
            const uint8_t* bytes = in.data + in.pos;
            if (compiled) {
                point.command.SetCompiled(bytes, length);
                point.command.source.Assign("");
                point.command.scriptType = type;
            } else {
                std::string text(reinterpret_cast<const char*>(bytes), strnlen(reinterpret_cast<const char*>(bytes), length));
                point.command.SetSource(text.c_str());
                point.command.scriptType = text.empty() ? GetDefaultScriptType() : type;
            }
            in.pos += size_t(payload);
        }
    }
    loader->Close();
    if (corrupt) {
        ERRORLOG::LogError("%s> Corrupt path file: %s", "PATHMASTER::LoadBinary", path);
        return false;
    }
    m_points.swap(points);
    SetCalculateLengths(true);
    return true;
}

PATHMASTER* FindPath(const char* name)
{
    PATHMANAGER* manager = GetPathManager();
    if (!manager || !name)
        return nullptr;
    return dynamic_cast<PATHMASTER*>(manager->GetMaster(name));
}

PATHMANAGER* GetPathManager()
{
    RESOURCES* registry = RESOURCES::Instance();
    return registry ? dynamic_cast<PATHMANAGER*>(registry->FindManager("PATH")) : nullptr;
}

RESOURCEMASTER* PATHMANAGER::CreateMaster(const char* name)
{
    return new PATHMASTER(name, this);
}

int32_t PATHMANAGER::GetTypeId() const
{
    return runner::PATHMASTER.id;
}

void InstallPathKinds()
{
    runner::PATHMASTER.attributes = PATHMASTER::s_attributes;
    runner::PATHREPOSITORYMASTER.attributes = PATHREPOSITORYMASTER::s_attributes;
    SetEngineKindFactory("PATH", &MakeKindManager<PATHMANAGER>);
    SetEngineKindFactory("PATHREPOSITORY", &MakeKindManager<PATHREPOSITORYMANAGER>);
}

} // namespace vossik
