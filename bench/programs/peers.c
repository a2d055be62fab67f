/* The whole programs of programs_bench.cpp written in C, as a C programmer
 * would write them: the same arithmetic in the same order, each printing
 * its result into `out` as the KORVAN program prints it. */
#include <math.h>
#include <stdio.h>
#include <stdlib.h>

#include "peers.h"

void c_trig(int n, char *out, int size) {
    double s = 0.0;
    for (int k = 1; k <= n; ++k) s = s + sin(k * 0.001) * cos(k * 0.002);
    snprintf(out, size, "%.17g\n", s);
}

void c_escape(int n, char *out, int size) {
    double total = 0.0;
    for (int i = 1; i <= n; ++i) {
        for (int j = 1; j <= n; ++j) {
            const double x0 = -2.0 + 2.5 * (j - 1) / n;
            const double y0 = -1.25 + 2.5 * (i - 1) / n;
            double x = 0.0, y = 0.0, c = 0.0;
            while (x * x + y * y <= 4.0 && c < 100.0) {
                const double t = x * x - y * y + x0;
                y = 2.0 * x * y + y0;
                x = t;
                c = c + 1.0;
            }
            total = total + c;
        }
    }
    snprintf(out, size, "%.0f\n", total);
}

void c_sieve(int n, char *out, int size) {
    unsigned char *p = malloc((size_t)n + 1);
    for (int i = 1; i <= n; ++i) p[i] = 1;
    p[1] = 0;
    const int last = (int)floor(sqrt((double)n));
    for (int i = 2; i <= last; ++i)
        if (p[i])
            for (long j = (long)i * i; j <= n; j += i) p[j] = 0;
    long c = 0;
    for (int i = 1; i <= n; ++i) c += p[i];
    free(p);
    snprintf(out, size, "%ld\n", c);
}

/* Into an array of its final size, allocated once. */
void c_grow(int n, char *out, int size) {
    double *y = malloc((size_t)n * sizeof *y);
    for (int k = 1; k <= n; ++k) {
        const double a = k * 7.0;
        y[k - 1] = a - floor(a / 13.0) * 13.0 + 0.5;
    }
    double s = 0.0;
    for (int k = 0; k < n; ++k) s = s + y[k];
    free(y);
    snprintf(out, size, "%.17g\n", s);
}

void c_wave(int n, char *out, int size) {
    double *z = malloc((size_t)n * sizeof *z);
    for (int i = 0; i < n; ++i) {
        const double x = (double)(i + 1) / n;
        const double y = 0.5 * x * x - 2.0 * x + 1.0;
        z[i] = sqrt(y * y + 1.0) * (double)(x > 0.25);
    }
    double s = 0.0;
    for (int i = 0; i < n; ++i) s = s + z[i];
    free(z);
    snprintf(out, size, "%.17g\n", s);
}

/* The rows of the joined matrix, kept row by row; the deleted columns and
 * every other row are skipped when it is summed (column by column, as the
 * KORVAN program's sum of sums does). */
void c_joins(int n, char *out, int size) {
    double *m = malloc((size_t)n * 8 * sizeof *m);
    for (int k = 1; k <= n; ++k) {
        double *r = m + (size_t)(k - 1) * 8;
        const double kd = k;
        r[0] = kd; r[1] = kd + 1.0; r[2] = kd * 2.0; r[3] = kd - 1.0;
        r[4] = kd - floor(kd / 5.0) * 5.0; r[5] = kd / 2.0; r[6] = 1.0; r[7] = 2.0;
    }
    static const int kept[5] = {0, 2, 4, 6, 7};
    double total = 0.0;
    for (int c = 0; c < 5; ++c) {
        double col = 0.0;
        int first = 1;
        for (int k = 2; k <= n; k += 2) {
            const double v = m[(size_t)(k - 1) * 8 + kept[c]];
            col = first ? v : col + v;
            first = 0;
        }
        total = total + col;
    }
    free(m);
    snprintf(out, size, "%.17g\n", total);
}
