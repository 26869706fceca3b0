/*
 * Builds the identity and the product of row-major 4×4 matrices; each entry of the product is row
 * i of a times column j of b.
 */
#include "surface/vexeltypes.h"

TVexelMatrix vexelidentity() {
    return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
}

TVexelMatrix vexelmultiply(const TVexelMatrix& a, const TVexelMatrix& b) {
    TVexelMatrix m{};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            float s = 0;
            for (int k = 0; k < 4; ++k)
                s += a[i * 4 + k] * b[k * 4 + j];
            m[i * 4 + j] = s;
        }
    return m;
}
