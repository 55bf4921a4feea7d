// Uniform, normal and Poisson deviates from the Wichmann–Hill generator, whose
// whole state is three ints held by the caller and advanced in place.
#pragma once

// Uniform deviate in [0, 1). Seeds belong in 1..30268, 1..30306, 1..30322; a
// seed of 0 stays 0, and a seed outside 0..modulus−1 is first taken modulo
// its modulus (the step is multiplication modulo that number).
double Hill_ran(int* x, int* y, int* z);

// Standard normal deviate by the polar method; keeps one spare deviate for
// the whole process, returned by the next call without moving the seeds.
// Ends the run through nrerror when all three seeds are 0, which can never
// give a deviate.
double Hill_gasdev(int* x, int* y, int* z);

// Poisson deviate of the given mean, a non-negative whole number held in a
// double. Caches the most recent mean and its derived values for the whole
// process. A mean of 0 or less gives 0; a mean that is not a number, or
// infinite, is returned as it is without drawing.
double Hill_poidev(double mean, int* x, int* y, int* z);
