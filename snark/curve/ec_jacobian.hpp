// One short-Weierstrass curve y^2 = x^3 + b (a = 0) in Jacobian coordinates
// over any field F: x = X / Z^2, y = Y / Z^3, Z = 0 is the point at infinity.
// Serves G1 (over Fq) and G2 (over Fq2); Params supplies b.
#pragma once

namespace libff {

template <typename F, typename Params>
struct ec_jacobian {
    F X, Y, Z;

    bool is_zero() const { return Z.is_zero(); }
    bool z_is_one() const { return Z == F::one(); }

    // 2P (dbl-2009-l with D = 4 X B, one add cheaper than the squared sum): 3M + 4S.
    static void dbl(ec_jacobian& r, const ec_jacobian& p)
    {
        if (p.is_zero()) {
            r = p;
            return;
        }
        const F A = p.X.squared();
        const F B = p.Y.squared();
        const F C = B.squared();
        F D = p.X * B;
        D = D + D;
        D = D + D;
        const F E = A + A + A;
        const F X3 = E.squared() - (D + D);
        F C8 = C + C;
        C8 = C8 + C8;
        C8 = C8 + C8;
        const F Z3 = p.Y * p.Z;
        r.Y = E * (D - X3) - C8;
        r.X = X3;
        r.Z = Z3 + Z3;
    }

    // P + Q for any P, Q (add-1998-cmo-2 with the exceptional cases): 12M + 4S, fewer
    // field additions than add-2007-bl.
    static void add(ec_jacobian& r, const ec_jacobian& p, const ec_jacobian& q)
    {
        if (p.is_zero()) {
            r = q;
            return;
        }
        if (q.is_zero()) {
            r = p;
            return;
        }
        const F Z1Z1 = p.Z.squared();
        const F Z2Z2 = q.Z.squared();
        const F U1 = p.X * Z2Z2;
        const F U2 = q.X * Z1Z1;
        const F S1 = p.Y * (q.Z * Z2Z2);
        const F S2 = q.Y * (p.Z * Z1Z1);
        const F H = U2 - U1;
        const F R = S2 - S1;
        if (H.is_zero()) {
            if (R.is_zero())
                dbl(r, p);
            else
                r = infinity();
            return;
        }
        const F HH = H.squared();
        const F HHH = H * HH;
        const F V = U1 * HH;
        const F X3 = R.squared() - HHH - (V + V);
        const F Y3 = R * (V - X3) - S1 * HHH;
        r.Z = (p.Z * q.Z) * H;
        r.X = X3;
        r.Y = Y3;
    }

    // P + Q with Q affine (Q.Z = 1, not at infinity) (madd-2004-hmv): 8M + 3S.
    static void add_affine(ec_jacobian& r, const ec_jacobian& p, const ec_jacobian& q)
    {
        add_affine(r, p, q.X, q.Y);
    }
    // The same with Q = (qx, qy).
    static void add_affine(ec_jacobian& r, const ec_jacobian& p, const F& qx, const F& qy)
    {
        if (p.is_zero()) {
            r = ec_jacobian{qx, qy, F::one()};
            return;
        }
        F zr;
        if (!add_affine_distinct(r, p, qx, qy, zr)) {
            if (zr.is_zero())
                dbl(r, p);
            else
                r = infinity();
        }
    }

    // P + Q for P not at infinity, Q = (qx, qy) affine and P != +-Q; then Z(P + Q) = Z(P) zr.
    // Returns false and leaves r as it was when P = Q (zr then zero) or P = -Q (zr non-zero).
    static bool add_affine_distinct(ec_jacobian& r, const ec_jacobian& p, const F& qx, const F& qy, F& zr)
    {
        const F Z1Z1 = p.Z.squared();
        const F U2 = qx * Z1Z1;
        const F S2 = qy * (p.Z * Z1Z1);
        const F H = U2 - p.X;
        const F R = S2 - p.Y;
        if (H.is_zero()) {
            zr = R;
            return false;
        }
        const F HH = H.squared();
        const F HHH = H * HH;
        const F V = p.X * HH;
        const F X3 = R.squared() - HHH - (V + V);
        const F Y3 = R * (V - X3) - p.Y * HHH;
        r.Z = p.Z * H;
        r.X = X3;
        r.Y = Y3;
        zr = H;
        return true;
    }

    // Mixed addition when Q may be affine: takes the cheaper formula when it is.
    static void add_mixed(ec_jacobian& r, const ec_jacobian& p, const ec_jacobian& q)
    {
        if (q.is_zero()) {
            r = p;
            return;
        }
        if (q.z_is_one())
            add_affine(r, p, q);
        else
            add(r, p, q);
    }

    static ec_jacobian infinity() { return ec_jacobian{F(), F(), F()}; }

    // Same group element (Jacobian forms compared by cross-multiplication).
    bool equals(const ec_jacobian& o) const
    {
        if (is_zero()) return o.is_zero();
        if (o.is_zero()) return false;
        const F Z1Z1 = Z.squared();
        const F Z2Z2 = o.Z.squared();
        if (X * Z2Z2 != o.X * Z1Z1) return false;
        return Y * (o.Z * Z2Z2) == o.Y * (Z * Z1Z1);
    }

    // Brings the point to Z = 1 (points at infinity and affine points are unchanged).
    void normalize()
    {
        if (is_zero() || z_is_one()) return;
        normalize_with_inverse(Z.inverse());
    }
    void normalize_with_inverse(const F& z_inv)
    {
        const F z2 = z_inv.squared();
        X = X * z2;
        Y = Y * z2 * z_inv;
        Z = F::one();
    }

    // On the curve (no subgroup test); the point at infinity counts as on it.
    bool is_on_curve() const
    {
        if (is_zero()) return true;
        if (z_is_one()) return Y.squared() == X.squared() * X + Params::b();
        const F Z2 = Z.squared();
        const F Z6 = Z2.squared() * Z2;
        return Y.squared() == X.squared() * X + Params::b() * Z6;
    }
};

}  // namespace libff
