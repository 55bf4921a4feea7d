// The numerical kit's random generators: two uniform generators with shuffle
// tables, normal and Poisson deviates drawn from the second, and lnΓ.
// Each generator keeps process-wide state; none is re-entrant.
#pragma once

// Uniform deviate in (0, 1): the Park–Miller minimal standard generator behind
// a Bays–Durham shuffle table. A seed of 0 or less (and the first call)
// restarts the generator from |seed| (0 counts as 1); afterwards *seed holds
// the generator's state and must be passed back unchanged.
double ran1(long* seed);

// Uniform deviate in (0, 1), endpoints excluded: L'Ecuyer's combination of two
// multiplicative congruential generators, shuffled. A seed of 0 or less (and the
// first call) restarts it from |seed| (0 counts as 1), so the same negative
// seed always gives the same sequence; afterwards *seed holds the state of
// the first generator and must be passed back unchanged.
double ran2(long* seed);

// Standard normal deviate by the polar method from ran2(seed). Keeps one
// spare deviate for the whole process; a seed of 0 or less asks for a fresh
// stream, so any spare is dropped and the deviate comes from the new seed.
double gasdev(long* seed);

// Poisson deviate of mean xm from ran2(seed): the product of uniforms below
// 12, rejection with a Lorentzian comparison function from 12 up. Caches the
// most recent mean for the whole process. A mean of 0 or less gives 0; a
// mean that is not a number, or infinite, is returned as it is.
double poidev(double xm, long* seed);

// ln Γ(xx) by the Lanczos approximation; for xx < 1/2 through the reflection
// formula, so ln|Γ| of negative non-integers too.
double gammln(double xx);
