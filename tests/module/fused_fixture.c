/* A function the compiler turns into fused multiply-add, for the check that must catch it. */
float quolva_fused_fixture(float a, float b, float c) { return a * b + c; }
