/*
 * Converts matrices and vectors between the engine's row-vector layout and Bullet's column-vector
 * one. The two matrix functions undo each other for matrices whose last column is (0,0,0,1).
 */
#pragma once
#include <LinearMath/btTransform.h>

#include "math/Matrix4.h"
#include "math/Vector.h"

namespace vossik {

// Row-vector matrices and the library's transforms: the 3 x 3 block transposed is the basis,
// row 3 the origin.
inline btTransform ToBullet(const MATRIX4& m)
{
    // The constructor takes its elements row by row, so listing m column by column does the
    // transposing: At(1,0) lands in basis row 0, column 1.
    btMatrix3x3 basis(m.At(0, 0), m.At(1, 0), m.At(2, 0), m.At(0, 1), m.At(1, 1), m.At(2, 1), m.At(0, 2), m.At(1, 2),
                      m.At(2, 2));
    return btTransform(basis, btVector3(m.At(3, 0), m.At(3, 1), m.At(3, 2)));
}

inline MATRIX4 FromBullet(const btTransform& t)
{
    MATRIX4 m;
    const btMatrix3x3& b = t.getBasis();
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            m.At(r, c) = b[c][r];
    // Bullet keeps no fourth column, so it is rebuilt here.
    m.At(0, 3) = m.At(1, 3) = m.At(2, 3) = 0.0f;
    m.At(3, 0) = t.getOrigin().x();
    m.At(3, 1) = t.getOrigin().y();
    m.At(3, 2) = t.getOrigin().z();
    m.At(3, 3) = 1.0f;
    return m;
}

inline btVector3 ToBullet(const VECTOR3& v) { return btVector3(v.x, v.y, v.z); }
inline VECTOR3 FromBullet(const btVector3& v) { return VECTOR3(v.x(), v.y(), v.z()); }

} // namespace vossik
