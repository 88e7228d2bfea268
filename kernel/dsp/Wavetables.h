#pragma once
// The 66 stored single-cycle wavetables a Modulator can select: table_sine, table_tri, table_saw,
// table_sqr, then table_03 .. table_64. Each holds 4096 floats of one bipolar cycle with its mean
// removed and its peak magnitude normalised to 1.
//
// The tables are generated from fixed formulas the first time any of them is asked for (once per
// process, thread-safe) and never change afterwards.
//
// Threads: any.

#include <cstdint>

class Wavetables
{
public:
    static constexpr int kCount = 66;
    static constexpr int kSize = 4096;

    // Positions in the table order.
    static constexpr int kSine = 0;
    static constexpr int kTri = 1;
    static constexpr int kSaw = 2;
    static constexpr int kSqr = 3;
    static constexpr int kFirstNumbered = 4; // table_03; table_NN sits at NN + 1

    Wavetables() = delete;

    // Any. The table at position 0..65 (4096 floats), or nullptr for any other position.
    static const float* table(int position);
    // Any. table_NN for NN 3..64, or nullptr for any other number.
    static const float* numbered(int nn);

private:
    static void generate();
};
