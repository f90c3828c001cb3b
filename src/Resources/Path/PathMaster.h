#pragma once
#include "Resources/system/AttachableMaster.h"
#include "Resources/system/AttachableResource.h"
#include "Resources/system/ResourceManager.h"
#include "core/base/Rgb.h"
#include "core/objects/SafeId.h"
#include "core/objects/ScriptValue.h"
#include "math/Vector.h"

#include <cstdint>
#include <vector>

namespace vossik {

// One point of a path. New points (array growth, repositories, binary files) start from these
// defaults; a text point line writes every field it names, missing tokens as 0.
struct PATHPOINT {
    float value = 0.0f;
    float radius = 1.0f;
    int32_t flagWord = 1;
    float segmentLength = 0.0f; // from this point to the next; set by CalculateLengths
    VECTOR3 position;
    VECTOR3 up{0.0f, 1.0f, 0.0f};
    VECTOR3 tangent{0.0f, 0.0f, 1.0f}; // Hermite tangent, not normalised
    float distance = 0.0f;             // from the path start; set by CalculateLengths
    float arcFractions[8] = {};        // arc length after each eighth of a Hermite segment, normalised
    // Last: evaluation reads the fields above, and they share fewer cache lines without it between.
    SCRIPTVALUE command; // run when a follower passes the point; may be empty
};

// Curvature values.
enum : int32_t {
    kPathLinear = 0,
    kPathHermite = 1,
};

// A named path (tag "PATH"): points followed by a fraction of the total length, straight or by
// Hermite curves. The points load once, in OnCreate, from "data/paths/<name>.txt.bin" (big-endian)
// or else "data/paths/<name>.txt"; repositories fill paths themselves. Main thread only.
class PATHMASTER : public ATTACHABLEMASTER {
public:
    // Flag-word bits.
    static constexpr uint32_t IS_PARAM_LENGTH = 0x001;      // every segment gets an equal share of the length
    static constexpr uint32_t SMOOTH_FWD = 0x002;           // linear directions blend across the corners
    static constexpr uint32_t STORE_POINTS_BACKUP = 0x004;  // a text load keeps a copy for ResetPoints
    static constexpr uint32_t CALCULATE_TANGENTS = 0x008;   // read by its getter only; nothing sets it
    static constexpr uint32_t CALCULATE_LENGTHS = 0x010;    // read by its getter only; nothing sets it
    static constexpr uint32_t IS_CLOSED = 0x020;            // the last point is followed by the loop start
    static constexpr uint32_t DISPLAY_UP = 0x040;           // display switches: stored only
    static constexpr uint32_t DISPLAY_RADIUS = 0x080;
    static constexpr uint32_t DISPLAY_POINTS_SEGMENT = 0x100;

    PATHMASTER(const char* shortName, RESOURCEMANAGER* manager);
    ~PATHMASTER() override;

    VSK_RUNNER_TYPE(runner::PATHMASTER)
    bool CopyFrom(CMDBASE* other) override;
    // Points, loaded mark and lengths go to another path.
    void CopyTo(CMDBASE* target, const char* newName) override;
    // Loads the points once; later calls do nothing.
    // The binary file when there is a good one, else the text file; either load takes the backup
    // copy of the points when StorePointsBackup is on.
    void OnCreate() override;
    RESOURCE* CreateNewCopy() override;

    // Attribute setters, in table order.
    virtual void SetTotalLength(float) {} // computed, never set
    virtual void SetCurvature(int32_t curvature);
    virtual void SetIsParamLength(bool on);
    virtual void SetSmoothFwd(bool on);
    virtual void SetStorePointsBackup(bool on);
    // True sets every tangent from the neighbours (a path of fewer than 2 points keeps its own).
    virtual void SetCalculateTangents(bool on);
    virtual void SetCalculateLengths(bool on);
    virtual void SetIsClosed(bool on);
    virtual void SetCloseToPoint(int32_t index);
    virtual void SetScalePoints(float scale);
    virtual void SetDisplaySegments(int32_t count);
    virtual void SetDisplayUp(bool on);
    virtual void SetDisplayRadius(bool on);
    virtual void SetDisplayPointsSegment(bool on);
    virtual void SetColor(RGB color);

    float GetTotalLength() const { return m_totalLength; }
    int32_t GetCurvature() const { return m_curvature; }
    bool GetIsParamLength() const { return m_flags & IS_PARAM_LENGTH; }
    bool GetSmoothFwd() const { return m_flags & SMOOTH_FWD; }
    bool GetStorePointsBackup() const { return m_flags & STORE_POINTS_BACKUP; }
    bool GetCalculateTangents() const { return m_flags & CALCULATE_TANGENTS; }
    bool GetCalculateLengths() const { return m_flags & CALCULATE_LENGTHS; }
    bool GetIsClosed() const { return m_flags & IS_CLOSED; }
    int32_t GetCloseToPoint() const { return m_closeToPoint; }
    float GetScalePoints() const { return m_scalePoints; }
    int32_t GetDisplaySegments() const { return m_displaySegments; }
    bool GetDisplayUp() const { return m_flags & DISPLAY_UP; }
    bool GetDisplayRadius() const { return m_flags & DISPLAY_RADIUS; }
    bool GetDisplayPointsSegment() const { return m_flags & DISPLAY_POINTS_SEGMENT; }
    RGB GetColor() const { return m_color; }
    uint32_t Flags() const { return m_flags; }

    // The caller keeps i below the point count.
    const VECTOR3& GetPointPos(int32_t i) const { return m_points[size_t(i)].position; }
    void SetPointPos(int32_t i, const VECTOR3& position) { m_points[size_t(i)].position = position; }
    float GetPointDistance(int32_t i) const { return m_points[size_t(i)].distance; }
    int32_t PointCount() const { return int32_t(m_points.size()); }
    std::vector<PATHPOINT>& Points() { return m_points; }
    const std::vector<PATHPOINT>& Points() const { return m_points; }
    void BackupPoints() { m_backupPoints = m_points; }
    // Copies the backup back over the points; refused (reported) without StorePointsBackup.
    void ResetPoints();
    bool IsLoaded() const { return m_loaded; }
    void MarkLoaded() { m_loaded = true; }
    void SetFrameDelta(int32_t delta) { m_frameDelta = delta; }
    int32_t GetFrameDelta() const { return m_frameDelta; }

    // Geometry (PathEvaluate.cpp).
    // Brings any index into the points: an open path wraps over all points, a closed one over the
    // loop from its loop start on.
    int32_t WrapIndex(int32_t i) const;
    int32_t NextIndex(int32_t i) const;
    int32_t PreviousIndex(int32_t i) const;
    void CalculateLengths();
    float GetSegmentLength(int32_t i);
    float HermiteSegmentLength(int32_t i);
    float LinearSegmentLength(int32_t i) const;
    float HermiteArcParameter(int32_t i, float g) const;
    // The distance along the path and the segment of a fraction of the total length. An open path
    // takes the fraction modulo 1 (1 itself is the last point); a closed path past 1 loops over
    // the part from its loop start.
    void FindSegment(float fraction, float& distance, int32_t& segment) const;
    // Samples the path at a fraction of its length: position, direction, and the up vector, value
    // and radius interpolated between the segment's points. Main thread only. Any output may be
    // null. Fails on a path of fewer than 2 points or an unknown curvature (reported).
    bool Evaluate(float fraction, VECTOR3* position, VECTOR3* direction = nullptr, VECTOR3* up = nullptr,
                  float* value = nullptr, float* radius = nullptr);
    VECTOR3 GetPointDirection(int32_t i) const;
    // Runs the commands of the points passed between two fractions, with context as the caller:
    // point 0 on leaving the start, then every point after from and up to to, laps included.
    void RunScriptsFromPoint(float from, float to, const SAFEID& context);

    bool geometryChanged = true; // rebuild request for whoever draws or moves the path
    bool displayChanged = false;

    static ATTINFO s_attributes[];

private:
    bool LoadBinary();
    void ReadTextFile(class FILELOADER& loader);
    void ReadTextPoint(const char* line, PATHPOINT& point);
    // The loop start of a closed path, 0 (reported once) when it is outside the points.
    int32_t LoopStart() const;
    void RunPointCommand(int32_t i, const SAFEID& context);
    const char* PathShortName() const;
    // The creation hook has started: setters recompute the lengths from then on.
    bool IsCreatedFlagSet() const;

    float m_totalLength = 0.0f;
    int32_t m_curvature = kPathLinear;
    int32_t m_closeToPoint = 0;
    float m_scalePoints = 1.0f;
    int32_t m_displaySegments = 5;
    uint32_t m_flags = 0;
    RGB m_color{255, 0, 0};
    bool m_loaded = false;
    mutable bool m_loopStartReported = false;
    std::vector<PATHPOINT> m_backupPoints;
    int32_t m_frameDelta = 1;
    std::vector<PATHPOINT> m_points;
    // The points' distances side by side for the segment search (a point record is over 100
    // bytes); rebuilt by CalculateLengths, ignored while its size differs from the points'.
    std::vector<float> m_distances;
    // The total length cut into as many equal cells as there are points; for each cell, the
    // upper bound of its start among the distances, where the segment search begins. Only a
    // guess: the search checks it, so a stale table costs time, never a wrong segment.
    std::vector<uint32_t> m_cellStarts;
    float m_cellScale = 0.0f; // cells per unit of distance

    // Fills m_cellStarts from m_distances and the total length.
    void BuildCells();
    // The index of the first distance above d, as std::upper_bound answers (NaN: the end).
    size_t SearchDistances(float d) const;
};

// A path placed on an actor: evaluates its template in its parent's space.
class PATHRESOURCE : public ATTACHABLERESOURCE {
public:
    explicit PATHRESOURCE(RESOURCEMASTER* master) : ATTACHABLERESOURCE(master) {}
    // The template's outputs through LocalToParent; radius times the x scale. Null outputs are
    // skipped; a failed evaluation gives zero position, direction and up.
    bool Evaluate(float fraction, VECTOR3* position, VECTOR3* direction, VECTOR3* up, float* radius, float* value);
};

// The "PATH" kind's manager.
class PATHMANAGER : public RESOURCEMANAGER {
public:
    RESOURCEMASTER* CreateMaster(const char* name) override;
    const char* GetTypeCode() const override { return "PATH"; }
    int32_t GetTypeId() const override;
};

// The path manager of the program's registry (registered as "PATH"), or null.
PATHMANAGER* GetPathManager();
// The path of that name ("PATH:" prefix optional), created on demand where the kind allows; null otherwise.
PATHMASTER* FindPath(const char* name);

// The textbook cubic Hermite curve from p0 to p1 with tangents t0 and t1, and its derivative; t in
// 0..1.
VECTOR3 HermitePoint(const VECTOR3& p0, const VECTOR3& t0, const VECTOR3& p1, const VECTOR3& t1, float t);
VECTOR3 HermiteDerivative(const VECTOR3& p0, const VECTOR3& t0, const VECTOR3& p1, const VECTOR3& t1, float t);

// Installs the path and path-repository kinds' managers and the path attribute table.
void InstallPathKinds();

} // namespace vossik
