// The kernel programme tests' problems: random inputs with special values,
// outputs prefilled with sentinels, and every road into the programmes.
#ifndef TAVRIK_TEST_PROGRAMME_PROBLEMS_H
#define TAVRIK_TEST_PROGRAMME_PROBLEMS_H

#include <tavrik.h>

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "dynprog/programme_dispatch.h"
#include "kernel_programme_reference.h"
#include "support/bitwise.h"
#include "support/random_values.h"

namespace programme_test {

using tavrik_test::bitwise_equal;
using tavrik_test::kSentinelInt;
using tavrik_test::sentinel_double;
inline const double kInf = std::numeric_limits<double>::infinity();
inline const double kNaN = std::numeric_limits<double>::quiet_NaN();

enum class Kernel { Linear, Gaussian, GaussianSum, Energy };
inline const Kernel kAllKernels[] = {Kernel::Linear, Kernel::Gaussian, Kernel::GaussianSum, Kernel::Energy};

inline std::string name_of(Kernel k) {
    switch (k) {
        case Kernel::Linear: return "linear";
        case Kernel::Gaussian: return "gaussian";
        case Kernel::GaussianSum: return "gaussian_sum";
        case Kernel::Energy: return "energy";
    }
    return "?";
}

// One call's inputs: a row-major n x d signal and the scalars.
struct Problem {
    Kernel kernel = Kernel::Linear;
    int n = 0, d = 1, K = 1, w = 0;
    std::vector<double> X;      // row-major, max(n,0) * max(d,0)
    std::vector<double> param;  // h, h[d] or alpha; empty for the linear kernel
    int option = 0;             // energy-distance flat entry point only

    std::size_t rows() const { return n > 0 ? n : 0; }
    std::size_t cols() const { return d > 0 ? d : 0; }
    std::vector<std::vector<double>> row_vectors() const {
        std::vector<std::vector<double>> out(rows(), std::vector<double>(cols()));
        for (std::size_t i = 0; i < rows(); ++i)
            for (std::size_t k = 0; k < cols(); ++k) out[i][k] = X[i * cols() + k];
        return out;
    }
};

// Output arrays sized as the caller must size them, plus guard cells past the
// end, all prefilled with sentinels so that every stray or missing write shows.
constexpr std::size_t kGuard = 4;
struct Outputs {
    std::vector<int> back;
    std::vector<double> cost, diag;
    explicit Outputs(const Problem &p) {
        const std::size_t table = (p.K > 1 ? p.K : 1) * p.rows();
        back.assign(table + kGuard, kSentinelInt);
        cost.assign(table + kGuard, sentinel_double());
        diag.assign(p.rows() + kGuard, sentinel_double());
    }
};

inline ::testing::AssertionResult same_outputs(const Outputs &expected, const Outputs &actual) {
    if (auto r = bitwise_equal(expected.diag, actual.diag); !r) return r << " (diag)";
    if (auto r = bitwise_equal(expected.cost, actual.cost); !r) return r << " (cost)";
    if (auto r = bitwise_equal(expected.back, actual.back); !r) return r << " (back)";
    return ::testing::AssertionSuccess();
}

inline void run_reference(const Problem &p, Outputs &out) {
    const int d = p.d;
    const std::vector<double> &q = p.param;
    reference::Kernel kappa;
    switch (p.kernel) {
        case Kernel::Linear: kappa = [d](auto &x, auto &y) { return reference::linear(x, y, d); }; break;
        case Kernel::Gaussian: kappa = [d, q](auto &x, auto &y) { return reference::gaussian(x, y, d, q[0]); }; break;
        case Kernel::GaussianSum:
            kappa = [d, q](auto &x, auto &y) { return reference::gaussian_sum(x, y, d, q); };
            break;
        case Kernel::Energy: kappa = [d, q](auto &x, auto &y) { return reference::energy(x, y, d, q[0]); }; break;
    }
    if (p.kernel == Kernel::Energy && p.option != 0) return;
    reference::Tables t{out.back, out.cost, out.diag};
    reference::kernel_programme(p.row_vectors(), p.n, p.K, p.w, kappa, t);
    out.back = t.back;
    out.cost = t.cost;
    out.diag = t.diag;
}

inline const double *param_of(const Problem &p) { return p.param.empty() ? nullptr : p.param.data(); }

inline void run_flat(const Problem &p, Outputs &out) {
    const double *X = p.X.data(), *par = param_of(p);
    int *b = out.back.data();
    double *c = out.cost.data(), *g = out.diag.data();
    switch (p.kernel) {
        case Kernel::Linear: KernDynProg_dD_L2_Raccess(X, &p.n, &p.d, &p.K, b, c, par, g, &p.w); break;
        case Kernel::Gaussian: KernDynProg_dD_Gaussian_Raccess(X, &p.n, &p.d, &p.K, b, c, par, g, &p.w); break;
        case Kernel::GaussianSum: KernDynProg_dD_CNBAF_Raccess(X, &p.n, &p.d, &p.K, b, c, par, g, &p.w); break;
        case Kernel::Energy: KernDynProg_dD_DivMatt_Raccess(X, &p.n, &p.d, &p.K, b, c, par, g, &p.w, &p.option); break;
    }
}

// Row addresses into row vectors, built before a call so that the call's own
// allocations are the only ones counted.
inline std::vector<double *> addresses_of(std::vector<std::vector<double>> &storage) {
    std::vector<double *> rows;
    for (auto &r : storage) rows.push_back(r.data());
    return rows;
}

// The row-pointer programmes; the energy one has no option and always runs.
inline void run_rows(const Problem &p, const std::vector<double *> &rows, Outputs &out) {
    double *const *R = rows.data();
    const double *par = param_of(p);
    int *b = out.back.data();
    double *c = out.cost.data(), *g = out.diag.data();
    switch (p.kernel) {
        case Kernel::Linear: KernDynProg_dD_L2(R, &p.n, &p.d, &p.K, b, c, par, g, &p.w); break;
        case Kernel::Gaussian: KernDynProg_dD_Gaussian(R, &p.n, &p.d, &p.K, b, c, par, g, &p.w); break;
        case Kernel::GaussianSum: KernDynProg_dD_CNBAF(R, &p.n, &p.d, &p.K, b, c, par, g, &p.w); break;
        case Kernel::Energy: KernDynProg_dD_DivMatt_op0(R, &p.n, &p.d, &p.K, b, c, par, g, &p.w); break;
    }
}

// The library's name for a test kernel.
inline tavrik::Kernel kind_of(Kernel kernel) {
    switch (kernel) {
        case Kernel::Gaussian: return tavrik::Kernel::gaussian;
        case Kernel::GaussianSum: return tavrik::Kernel::gaussian_sum;
        case Kernel::Energy: return tavrik::Kernel::energy;
        case Kernel::Linear: break;
    }
    return tavrik::Kernel::linear;
}

// The programme on one instruction set, through the internal entry that the
// exported programmes use with the fastest one.
inline void run_on(tavrik::InstructionSet isa, const Problem &p, const std::vector<double *> &rows, Outputs &out) {
    tavrik::run_kernel_programme(isa, kind_of(p.kernel), rows.data(), p.n, p.d, p.K, p.w, param_of(p),
                                 tavrik::ProgrammeTables{out.back.data(), out.cost.data(), out.diag.data()});
}

inline const tavrik::InstructionSet kAllInstructionSets[] = {tavrik::InstructionSet::portable,
                                                             tavrik::InstructionSet::avx2};
inline const char *name_of(tavrik::InstructionSet isa) {
    return isa == tavrik::InstructionSet::avx2 ? "avx2" : "portable";
}

// The programme on every instruction set this processor offers, against the
// reference outputs of the same problem.
inline ::testing::AssertionResult every_instruction_set_matches(const Problem &p, const Outputs &expected) {
    auto storage = p.row_vectors();
    const auto rows = addresses_of(storage);
    for (auto isa : kAllInstructionSets) {
        if (!tavrik::instruction_set_available(isa)) continue;
        Outputs out(p);
        run_on(isa, p, rows, out);
        if (auto r = same_outputs(expected, out); !r) return r << " (" << name_of(isa) << ")";
    }
    return ::testing::AssertionSuccess();
}

inline Problem random_problem(tavrik_test::RandomValues &rng, Kernel kernel) {
    Problem p;
    p.kernel = kernel;
    p.n = rng.chance(0.03) ? -1 : rng.integer(0, 30);
    p.d = rng.integer(-1, 4);
    p.K = rng.integer(-1, (p.n > 0 ? p.n : 0) + 2);
    p.w = rng.integer(-1, (p.n > 0 ? p.n : 0) + 1);
    p.X = rng.values(p.rows() * p.cols(), rng.chance(0.5) ? 0.0 : 0.04);
    auto bandwidth = [&] { return rng.chance(0.85) ? rng.uniform(0.05, 20.0) : rng.value(1.0); };
    switch (kernel) {
        case Kernel::Linear: break;
        case Kernel::Gaussian: p.param = {bandwidth()}; break;
        case Kernel::GaussianSum:
            for (std::size_t k = 0; k < p.cols(); ++k) p.param.push_back(bandwidth());
            if (p.param.empty()) p.param.push_back(1.0);
            break;
        case Kernel::Energy: {
            const double alphas[] = {0.0, 0.5, 1.0, 1.5, 2.0, kNaN, -1.0};
            p.param = {alphas[rng.integer(0, 6)]};
            p.option = rng.chance(0.8) ? 0 : rng.integer(-2, 2);
            break;
        }
    }
    return p;
}

}  // namespace programme_test

#endif
