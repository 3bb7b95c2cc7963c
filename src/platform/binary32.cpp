// IEEE 754 binary32 arithmetic in integers: the figures of the progress
// display are 32-bit floating-point values, and a DOS machine without a
// coprocessor must print the same digits as every other build. Only 32-bit
// integer operations are used (no 64-bit division, which a 16-bit build
// would need a helper for), so the same code runs on every host.
#include "platform/platform.h"

namespace {

const uint32_t SIGN_BIT = 0x80000000u;
const uint32_t FRACTION_MASK = 0x007FFFFFu;
const uint32_t HIDDEN_BIT = 0x00800000u;
const int EXPONENT_ALL_ONES = 0xFF;
const int EXPONENT_BIAS = 127;
const int FRACTION_BITS = 23;
// What an invalid operation (infinity minus infinity) yields on the x86 and
// the 387: the quiet NaN with the sign set and an empty payload.
const uint32_t DEFAULT_NAN = 0xFFC00000u;
const uint32_t QUIET_BIT = 0x00400000u;

int biased_exponent(uint32_t bits) { return (int)((bits >> FRACTION_BITS) & EXPONENT_ALL_ONES); }

bool is_nan(uint32_t bits) {
    return biased_exponent(bits) == EXPONENT_ALL_ONES && (bits & FRACTION_MASK) != 0;
}

// A 24-bit significand (hidden bit included) and its biased exponent, with
// three more bits below it for rounding: guard, round and sticky.
struct Unpacked {
    uint32_t significand;  // value = significand / 8 * 2^(exponent - 127 - 23)
    int exponent;          // biased; subnormals count as 1
};

Unpacked unpack_finite(uint32_t bits) {
    Unpacked u;
    int exponent = biased_exponent(bits);
    uint32_t fraction = bits & FRACTION_MASK;
    u.significand = (exponent == 0 ? fraction : (fraction | HIDDEN_BIT)) << 3;
    u.exponent = exponent == 0 ? 1 : exponent;
    return u;
}

// Shifts right by count, folding every bit shifted out into the lowest bit.
uint32_t shift_right_sticky(uint32_t value, int count) {
    if (count <= 0) return value;
    if (count >= 32) return value != 0 ? 1u : 0u;
    uint32_t lost = value & ((1u << count) - 1);
    return (value >> count) | (lost != 0 ? 1u : 0u);
}

// Rounds a significand with its three low bits to nearest, ties to even, and
// packs it. The significand is below 2^27, normalised unless exponent is 1.
uint32_t round_and_pack(uint32_t sign, uint32_t significand, int exponent) {
    uint32_t low = significand & 7;
    significand >>= 3;
    if (low > 4 || (low == 4 && (significand & 1))) significand++;
    if (significand == (HIDDEN_BIT << 1)) {
        significand >>= 1;
        exponent++;
    }
    if (exponent >= EXPONENT_ALL_ONES) return sign | 0x7F800000u;
    // A subnormal that rounded up to the smallest normal value carries the
    // hidden bit into the exponent field itself.
    uint32_t field = (significand & HIDDEN_BIT) ? (uint32_t)exponent : 0u;
    return sign | (field << FRACTION_BITS) | (significand & FRACTION_MASK);
}

uint32_t add_special(uint32_t a, uint32_t b) {
    if (is_nan(a)) return a | QUIET_BIT;
    if (is_nan(b)) return b | QUIET_BIT;
    bool a_infinite = biased_exponent(a) == EXPONENT_ALL_ONES;
    bool b_infinite = biased_exponent(b) == EXPONENT_ALL_ONES;
    if (a_infinite && b_infinite && ((a ^ b) & SIGN_BIT)) return DEFAULT_NAN;
    return a_infinite ? a : b;
}

}  // namespace

Binary32 binary32_from_ratio(uint32_t numerator, uint32_t denominator) {
    Binary32 result = {0};
    if (numerator == 0 || denominator == 0) return result;
    // Long division, one quotient bit at a time, until the quotient holds 25
    // significant bits: the 24 of the significand and the rounding bit. The
    // value is quotient * 2^scale plus what the remainder still holds.
    uint32_t quotient = numerator / denominator;
    uint32_t remainder = numerator % denominator;
    int scale = 0;
    bool sticky = false;
    while (quotient >= (1u << 25)) {
        sticky = sticky || (quotient & 1);
        quotient >>= 1;
        scale++;
    }
    while (quotient < (1u << 24)) {
        // The next bit is whether twice the remainder reaches the
        // denominator; asked without forming twice the remainder.
        uint32_t bit = remainder >= denominator - remainder ? 1u : 0u;
        remainder = bit ? remainder - (denominator - remainder) : remainder + remainder;
        quotient = (quotient << 1) | bit;
        scale--;
    }
    sticky = sticky || remainder != 0;
    uint32_t significand = quotient >> 1;
    if ((quotient & 1) && (sticky || (significand & 1))) significand++;
    scale++;
    if (significand == (HIDDEN_BIT << 1)) {
        significand >>= 1;
        scale++;
    }
    // A 32-bit ratio lies between 2^-32 and 2^32: always a normal number.
    uint32_t exponent = (uint32_t)(scale + FRACTION_BITS + EXPONENT_BIAS);
    result.bits = (exponent << FRACTION_BITS) | (significand & FRACTION_MASK);
    return result;
}

Binary32 binary32_add(Binary32 a, Binary32 b) {
    Binary32 result;
    if (biased_exponent(a.bits) == EXPONENT_ALL_ONES || biased_exponent(b.bits) == EXPONENT_ALL_ONES) {
        result.bits = add_special(a.bits, b.bits);
        return result;
    }
    // The operand of the larger magnitude first; it gives the sign.
    uint32_t larger = a.bits, smaller = b.bits;
    if ((smaller & ~SIGN_BIT) > (larger & ~SIGN_BIT)) {
        larger = b.bits;
        smaller = a.bits;
    }
    uint32_t sign = larger & SIGN_BIT;
    bool subtract = ((larger ^ smaller) & SIGN_BIT) != 0;
    Unpacked x = unpack_finite(larger);
    Unpacked y = unpack_finite(smaller);
    uint32_t aligned = shift_right_sticky(y.significand, x.exponent - y.exponent);
    uint32_t significand;
    int exponent = x.exponent;
    if (!subtract) {
        significand = x.significand + aligned;
        if (significand >= (HIDDEN_BIT << 4)) {
            significand = shift_right_sticky(significand, 1);
            exponent++;
        }
    } else {
        significand = x.significand - aligned;
        // Equal magnitudes cancel to +0 when rounding to nearest.
        if (significand == 0) {
            result.bits = 0;
            return result;
        }
        while (significand < (HIDDEN_BIT << 3) && exponent > 1) {
            significand <<= 1;
            exponent--;
        }
    }
    // Two zeros of the same sign keep it: -0 + -0 is -0.
    result.bits = round_and_pack(sign, significand, exponent);
    return result;
}

// ---------------------------------------------------------------------------
// Decimal text: the exact value, rounded to a number of decimals with ties to
// even, as a C library prints a float promoted to double.

namespace {

// An unsigned integer of up to 224 bits in 16-bit limbs, lowest first, so
// that every product and every division step fits 32 bits. Only the limbs
// in use are worked on: most figures need two or three.
enum { LIMB_COUNT = 14, LIMB_BITS = 16 };  // the largest value times 10^20 needs 195 bits
struct WideNumber {
    uint32_t limbs[LIMB_COUNT];
    int used;  // limbs at and above this one are 0
};

void wide_set(WideNumber* n, uint32_t value) {
    for (int i = 0; i < LIMB_COUNT; i++) n->limbs[i] = 0;
    n->limbs[0] = value & 0xFFFF;
    n->limbs[1] = value >> 16;
    n->used = n->limbs[1] != 0 ? 2 : 1;
}

void wide_trim(WideNumber* n) {
    while (n->used > 1 && n->limbs[n->used - 1] == 0) n->used--;
}

void wide_multiply_small(WideNumber* n, uint32_t factor) {
    uint32_t carry = 0;
    for (int i = 0; i < n->used; i++) {
        uint32_t product = n->limbs[i] * factor + carry;
        n->limbs[i] = product & 0xFFFF;
        carry = product >> 16;
    }
    if (carry != 0 && n->used < LIMB_COUNT) n->limbs[n->used++] = carry;
}

// Divides in place; returns the remainder.
uint32_t wide_divide_small(WideNumber* n, uint32_t divisor) {
    uint32_t remainder = 0;
    for (int i = n->used - 1; i >= 0; i--) {
        uint32_t part = (remainder << 16) | n->limbs[i];
        n->limbs[i] = part / divisor;
        remainder = part % divisor;
    }
    wide_trim(n);
    return remainder;
}

bool wide_bit(const WideNumber* n, int bit) {
    return (n->limbs[bit / LIMB_BITS] >> (bit % LIMB_BITS)) & 1;
}

bool wide_any_bit_below(const WideNumber* n, int bit) {
    for (int i = 0; i < bit / LIMB_BITS; i++)
        if (n->limbs[i] != 0) return true;
    return (n->limbs[bit / LIMB_BITS] & ((1u << (bit % LIMB_BITS)) - 1)) != 0;
}

void wide_shift_left(WideNumber* n, int count) {
    int limbs = count / LIMB_BITS, bits = count % LIMB_BITS;
    for (int i = LIMB_COUNT - 1; i >= 0; i--) {
        uint32_t high = i - limbs >= 0 ? n->limbs[i - limbs] << bits : 0;
        uint32_t low = (i - limbs - 1 >= 0 && bits != 0) ? n->limbs[i - limbs - 1] >> (LIMB_BITS - bits) : 0;
        n->limbs[i] = (high | low) & 0xFFFF;
    }
    n->used = LIMB_COUNT;
    wide_trim(n);
}

void wide_shift_right(WideNumber* n, int count) {
    int limbs = count / LIMB_BITS, bits = count % LIMB_BITS;
    for (int i = 0; i < LIMB_COUNT; i++) {
        uint32_t low = i + limbs < LIMB_COUNT ? n->limbs[i + limbs] >> bits : 0;
        uint32_t high = (i + limbs + 1 < LIMB_COUNT && bits != 0)
                            ? n->limbs[i + limbs + 1] << (LIMB_BITS - bits)
                            : 0;
        n->limbs[i] = (high | low) & 0xFFFF;
    }
    wide_trim(n);
}

void wide_increment(WideNumber* n) {
    for (int i = 0; i < LIMB_COUNT; i++) {
        n->limbs[i] = (n->limbs[i] + 1) & 0xFFFF;
        if (n->limbs[i] != 0) {
            if (i >= n->used) n->used = i + 1;
            return;
        }
    }
}

bool wide_is_zero(const WideNumber* n) { return n->used == 1 && n->limbs[0] == 0; }

// Appends text to out within size, counting every byte that was wanted.
void put_text(char* out, size_t size, size_t* used, const char* text) {
    for (; *text != '\0'; text++, (*used)++)
        if (*used + 1 < size) out[*used] = *text;
}

}  // namespace

int binary32_fixed_text(Binary32 value, int decimals, char* out, size_t size) {
    if (decimals < 0) decimals = 0;
    if (decimals > BINARY32_MAX_DECIMALS) decimals = BINARY32_MAX_DECIMALS;
    size_t used = 0;
    uint32_t bits = value.bits;
    if (bits & SIGN_BIT) put_text(out, size, &used, "-");
    int exponent = biased_exponent(bits);
    uint32_t fraction = bits & FRACTION_MASK;
    if (exponent == EXPONENT_ALL_ONES) {
        put_text(out, size, &used, fraction != 0 ? "nan" : "inf");
    } else {
        // value = significand * 2^power exactly.
        uint32_t significand = exponent == 0 ? fraction : (fraction | HIDDEN_BIT);
        int power = (exponent == 0 ? 1 : exponent) - EXPONENT_BIAS - FRACTION_BITS;
        // scaled = value * 10^decimals, rounded to a whole number.
        WideNumber scaled;
        wide_set(&scaled, significand);
        for (int i = 0; i < decimals; i++) wide_multiply_small(&scaled, 10);
        if (power >= 0) {
            wide_shift_left(&scaled, power);
        } else {
            int shift = -power;
            bool half = wide_bit(&scaled, shift - 1);
            bool beyond_half = wide_any_bit_below(&scaled, shift - 1);
            wide_shift_right(&scaled, shift);
            if (half && (beyond_half || wide_bit(&scaled, 0))) wide_increment(&scaled);
        }
        // The digits come out lowest first; at least one before the point.
        char digits[64];
        int count = 0;
        do {
            digits[count++] = (char)('0' + wide_divide_small(&scaled, 10));
        } while (!wide_is_zero(&scaled) || count <= decimals);
        char text[2] = {0, 0};
        for (int i = count - 1; i >= 0; i--) {
            if (i == decimals - 1) put_text(out, size, &used, ".");
            text[0] = digits[i];
            put_text(out, size, &used, text);
        }
    }
    if (size > 0) out[used < size ? used : size - 1] = '\0';
    return (int)used;
}
