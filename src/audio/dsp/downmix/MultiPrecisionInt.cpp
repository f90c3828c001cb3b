#include "audio/dsp/downmix/MultiPrecisionInt.h"
#include "platform/Assert.h"

#include <algorithm>
#include <atomic>

namespace SONO {

namespace {

// The last arithmetic error of any number (kOverflow), shared as a status word: callers clear it
// before a run and read it after, as a processor's carry flag would be.
std::atomic<int> gError{0};

// Limbs in use: the index past the highest nonzero limb.
int used(const uint16_t* l, int n)
{
    while (n > 0 && l[n - 1] == 0)
        --n;
    return n;
}

// Product of a and b into out[0, outCount); true when the product fitted.
bool product(const uint16_t* a, int na, const uint16_t* b, int nb, uint16_t* out, int outCount)
{
    // Schoolbook multiplication in 32-bit words: each step's product plus the carry fits, as
    // 0xFFFF * 0xFFFF + 2 * 0xFFFF is below 2^32.
    uint32_t wide[2 * MultiPrecisionInt::kMaxLimbs + 1] = {};
    na = used(a, na);
    nb = used(b, nb);
    for (int i = 0; i < na; ++i) {
        uint32_t carry = 0;
        for (int j = 0; j < nb; ++j) {
            uint32_t t = uint32_t(a[i]) * b[j] + wide[i + j] + carry;
            wide[i + j] = t & 0xFFFF;
            carry = t >> 16;
        }
        wide[i + nb] += carry;
    }
    bool fits = true;
    for (int k = 0; k < na + nb; ++k)
        if (k < outCount)
            out[k] = uint16_t(wide[k]);
        else if (wide[k])
            fits = false;
    for (int k = na + nb; k < outCount; ++k)
        out[k] = 0;
    return fits;
}

} // namespace

// The limb count is fixed at creation, between 1 and kMaxLimbs.
MultiPrecisionInt::MultiPrecisionInt(int limbs) : count_(std::clamp(limbs, 1, kMaxLimbs)) {}

int MultiPrecisionInt::error() { return gError.load(std::memory_order_relaxed); }
void MultiPrecisionInt::setError(int code) { gError.store(code, std::memory_order_relaxed); }
void MultiPrecisionInt::clearError() { gError.store(0, std::memory_order_relaxed); }

void MultiPrecisionInt::set(uint64_t v)
{
    for (int i = 0; i < count_; ++i) {
        limbs_[i] = uint16_t(v);
        v >>= 16;
    }
    if (v)
        setError(kOverflow);
}

uint64_t MultiPrecisionInt::low64() const
{
    uint64_t v = 0;
    for (int i = std::min(count_, 4) - 1; i >= 0; --i)
        v = (v << 16) | limbs_[i];
    return v;
}

bool MultiPrecisionInt::isZero() const { return used(limbs_, count_) == 0; }

// -1, 0 or 1; numbers of different limb counts compare as if padded with zero limbs.
int MultiPrecisionInt::compare(const MultiPrecisionInt& other) const
{
    for (int i = std::max(count_, other.count_) - 1; i >= 0; --i) {
        uint16_t a = i < count_ ? limbs_[i] : 0, b = i < other.count_ ? other.limbs_[i] : 0;
        if (a != b)
            return a < b ? -1 : 1;
    }
    return 0;
}

void MultiPrecisionInt::multiply(const MultiPrecisionInt& a, const MultiPrecisionInt& b, MultiPrecisionInt& r)
{
    VSK_ASSERT(&r != &a && &r != &b, "a product written over one of its factors");
    if (!product(a.limbs_, a.count_, b.limbs_, b.count_, r.limbs_, r.count_))
        setError(kOverflow);
}

void MultiPrecisionInt::multiplyInPlace(const MultiPrecisionInt& b)
{
    if (!product(limbs_, count_, b.limbs_, b.count_, product_, count_))
        setError(kOverflow);
    std::copy(product_, product_ + count_, limbs_);
}

void MultiPrecisionInt::subtract(const MultiPrecisionInt& a, const MultiPrecisionInt& b, MultiPrecisionInt& r)
{
    int32_t borrow = 0;
    const int n = std::max({a.count_, b.count_, r.count_});
    for (int i = 0; i < n; ++i) {
        int32_t t = int32_t(i < a.count_ ? a.limbs_[i] : 0) - int32_t(i < b.count_ ? b.limbs_[i] : 0) - borrow;
        borrow = t < 0;
        uint16_t v = uint16_t(t);
        if (i < r.count_)
            r.limbs_[i] = v;
        else if (v)
            borrow = 1;
    }
    if (borrow)
        setError(kOverflow);
}

// Binary long division, one bit of n at a time from the top: the remainder is doubled, the bit
// shifted in, and d taken off whenever it fits (that bit of the quotient is then 1). Slow but
// small: the numbers are at most a few limbs.
void MultiPrecisionInt::divide(const MultiPrecisionInt& n, const MultiPrecisionInt& d, MultiPrecisionInt* quotient,
                               MultiPrecisionInt& remainder)
{
    if (d.isZero()) {
        setError(kOverflow);
        return;
    }
    // The running remainder stays below d, so one limb above d's holds its doubling.
    const int dn = used(d.limbs_, d.count_);
    const int rn = dn + 1;
    uint16_t rem[kMaxLimbs + 1] = {};
    uint16_t q[kMaxLimbs] = {};
    const int nn = used(n.limbs_, n.count_);
    for (int bit = nn * 16 - 1; bit >= 0; --bit) {
        uint16_t in = (n.limbs_[bit >> 4] >> (bit & 15)) & 1;
        for (int i = rn - 1; i > 0; --i)
            rem[i] = uint16_t((rem[i] << 1) | (rem[i - 1] >> 15));
        rem[0] = uint16_t((rem[0] << 1) | in);
        // rem >= d?
        bool fits = true;
        for (int i = rn - 1; i >= 0; --i) {
            uint16_t di = i < dn ? d.limbs_[i] : 0;
            if (rem[i] != di) {
                fits = rem[i] > di;
                break;
            }
        }
        if (fits) {
            int32_t borrow = 0;
            for (int i = 0; i < rn; ++i) {
                int32_t t = int32_t(rem[i]) - int32_t(i < dn ? d.limbs_[i] : 0) - borrow;
                borrow = t < 0;
                rem[i] = uint16_t(t);
            }
            q[bit >> 4] |= uint16_t(1u << (bit & 15));
        }
    }
    for (int i = 0; i < remainder.count_; ++i)
        remainder.limbs_[i] = i < rn ? rem[i] : 0;
    if (used(rem, rn) > remainder.count_)
        setError(kOverflow);
    if (quotient) {
        for (int i = 0; i < quotient->count_; ++i)
            quotient->limbs_[i] = q[i];
        if (used(q, kMaxLimbs) > quotient->count_)
            setError(kOverflow);
    }
}

// base^exponent mod modulus by left-to-right square-and-multiply over the exponent's bits; every
// step is reduced at once, so the working product never needs more than twice the modulus's limbs.
void MultiPrecisionInt::modPow(const MultiPrecisionInt& base, const MultiPrecisionInt& exponent,
                               const MultiPrecisionInt& modulus, MultiPrecisionInt& r)
{
    // The cipher's case (a nonzero four-limb modulus, a base of at most four limbs) in the
    // machine's 128-bit products: the same result, and no error can arise, as the limb form
    // below shows (the remainder stays under the modulus, the product fits 2 x 4 + 1 limbs). The
    // limb form took a bit-by-bit division per step, 17 of them a block with the usual exponent.
    if (modulus.count_ == 4 && base.count_ <= 4 && !modulus.isZero()) {
        const uint64_t m = modulus.low64();
        uint64_t b = 0;
        for (int i = base.count_ - 1; i >= 0; --i)
            b = (b << 16) | base.limbs_[i];
        uint64_t acc = 1 % m;
        for (int i = exponent.count_ - 1; i >= 0; --i)
            for (uint32_t bit = 0x8000; bit; bit >>= 1) {
                acc = uint64_t((unsigned __int128)acc * acc % m);
                if (exponent.limbs_[i] & bit)
                    acc = uint64_t((unsigned __int128)acc * b % m);
            }
        for (int i = 0; i < r.count_; ++i, acc >>= 16)
            r.limbs_[i] = i < 4 ? uint16_t(acc) : 0;
        return;
    }
    MultiPrecisionInt acc(modulus.count_), wide(2 * modulus.count_ + 1);
    acc.set(1);
    bool first = true;
    for (int i = exponent.count_ - 1; i >= 0; --i)
        for (uint32_t bit = 0x8000; bit; bit >>= 1) {
            if (!first) {
                multiply(acc, acc, wide);
                divide(wide, modulus, nullptr, acc);
            }
            if (exponent.limbs_[i] & bit) {
                multiply(acc, base, wide);
                divide(wide, modulus, nullptr, acc);
                first = false;
            }
        }
    // Exponent 0 leaves 1, reduced like any other result (modulus 1 gives 0).
    if (first)
        divide(acc, modulus, nullptr, acc);
    for (int i = 0; i < r.count_; ++i)
        r.limbs_[i] = i < acc.count_ ? acc.limbs_[i] : 0;
}

} // namespace SONO
