/*
 * Keeps the colours and shininess of a surface with a list of texture maps, plus an application
 * value for the material and one per map. A map's id is its index in the list, so Reserve must
 * size the list before SetMap can fill it. Wrong ids are refused: the lookups by id also report an
 * error, while the setters just return false.
 */
#pragma once
#include "animation/skel/base/SkelPoolAllocated.h"
#include "animation/skel/core/SkelSharedCore.h"

#include <cstdint>
#include <string>
#include <vector>

// Surface description of a skinned model's material: colours, shininess and texture maps.
class SkelCoreMaterial : public Skel::pool_allocated<SkelCoreMaterial>, public SkelSharedCore {
public:
    struct Color {
        uint8_t red = 0, green = 0, blue = 0, alpha = 0;
        bool operator==(const Color& c) const { return red == c.red && green == c.green && blue == c.blue && alpha == c.alpha; }
    };
    // Reserve fills new places with this default, an empty file name and user data 0.
    struct Map {
        std::string strFilename;
        uintptr_t userData = 0;
    };

    SkelCoreMaterial() = default;

    const Color& GetAmbientColor() const { return m_ambientColor; }
    const Color& GetDiffuseColor() const { return m_diffuseColor; }
    const Color& GetSpecularColor() const { return m_specularColor; }
    void SetAmbientColor(const Color& c) { m_ambientColor = c; }
    void SetDiffuseColor(const Color& c) { m_diffuseColor = c; }
    void SetSpecularColor(const Color& c) { m_specularColor = c; }
    float GetShininess() const { return m_shininess; }
    void SetShininess(float s) { m_shininess = s; }

    // Sizes the map array; false (the array unchanged) for a negative count or storage that
    // cannot be had.
    bool Reserve(int mapCount);
    // Counts places, not maps that were set: after Reserve(3) it is 3 at once.
    int GetMapCount() const { return int(m_vectorMap.size()); }
    // Resizing the list through this reference changes which map ids are valid.
    std::vector<Map>& GetVectorMap() { return m_vectorMap; }
    const std::vector<Map>& GetVectorMap() const { return m_vectorMap; }
    bool SetMap(int mapId, const Map& map);
    const std::string& GetMapFilename(int mapId) const;
    uintptr_t GetMapUserData(int mapId) const;
    bool SetMapUserData(int mapId, uintptr_t userData);

    uintptr_t GetUserData() const { return m_userData; }
    void SetUserData(uintptr_t data) { m_userData = data; }

private:
    Color m_ambientColor;
    Color m_diffuseColor;
    Color m_specularColor;
    float m_shininess = 0.0f;
    std::vector<Map> m_vectorMap;
    uintptr_t m_userData = 0;
};
