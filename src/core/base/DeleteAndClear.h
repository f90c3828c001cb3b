#pragma once

namespace vossik {

// Deletes an owned global and leaves it null, so nothing later reaches the freed object.
template <class T>
void DeleteAndClear(T*& p)
{
    delete p;
    p = nullptr;
}

} // namespace vossik
