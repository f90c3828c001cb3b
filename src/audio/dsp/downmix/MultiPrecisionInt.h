#pragma once
#include <cstdint>

namespace SONO {

// A small unsigned integer of 16-bit limbs (least significant first) for the profile cipher:
// four limbs for keys and blocks, 2 x 4 + 1 for the products before reduction. Errors do not
// come back as results; they are kept in one process-wide error word (kOverflow).
class MultiPrecisionInt {
public:
    static constexpr int kMaxLimbs = 9;
    // The error word's code for a fixed size overflowed, a difference gone negative or a zero divisor.
    static constexpr int kOverflow = 33;

    explicit MultiPrecisionInt(int limbs = 4);

    int limbCount() const { return count_; }
    uint16_t limb(int i) const { return limbs_[i]; }
    void setLimb(int i, uint16_t v) { limbs_[i] = v; }

    // Sets the low limbs from v; a value that does not fit records kOverflow.
    void set(uint64_t v);
    // The low four limbs.
    uint64_t low64() const;
    bool isZero() const;
    int compare(const MultiPrecisionInt& other) const;

    // r = a * b; r must not be a or b. A product wider than r keeps its low limbs and records
    // kOverflow.
    static void multiply(const MultiPrecisionInt& a, const MultiPrecisionInt& b, MultiPrecisionInt& r);
    // this = this * b, through the second array.
    void multiplyInPlace(const MultiPrecisionInt& b);
    // r = a - b; a negative difference (or one wider than r) records kOverflow.
    static void subtract(const MultiPrecisionInt& a, const MultiPrecisionInt& b, MultiPrecisionInt& r);
    // Long division one bit at a time: quotient (may be null) and remainder of n / d.
    static void divide(const MultiPrecisionInt& n, const MultiPrecisionInt& d, MultiPrecisionInt* quotient,
                       MultiPrecisionInt& remainder);
    // r = base^exponent mod modulus, exponent bits from the most significant.
    static void modPow(const MultiPrecisionInt& base, const MultiPrecisionInt& exponent, const MultiPrecisionInt& modulus,
                       MultiPrecisionInt& r);

    static int error();
    static void setError(int code);
    static void clearError();

private:
    uint16_t limbs_[kMaxLimbs] = {};
    uint16_t product_[kMaxLimbs] = {};
    int count_;
};

} // namespace SONO
