// make_demo_loops <number> <out.wav>: writes one demonstration loop (1..80) as a float WAV file.
#include "DemoLoopSynth.h"

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 3)
    {
        std::fprintf(stderr, "usage: make_demo_loops <number 1..80> <out.wav>\n");
        return 2;
    }
    // atoi yields 0 for text that is not a number, and makeDemoLoop treats 0 like any other number
    // outside 1..80.
    const int number = std::atoi(argv[1]);
    const auto loop = demoloops::makeDemoLoop(number);
    // Every out-of-range number gives a zero-frame loop, so this catches them all; exit status 2
    // marks bad arguments and 1 a failed write.
    if (loop.frames == 0)
    {
        std::fprintf(stderr, "make_demo_loops: no loop numbered '%s'\n", argv[1]);
        return 2;
    }
    if (!demoloops::writeWav(loop, argv[2]))
    {
        std::fprintf(stderr, "make_demo_loops: cannot write '%s'\n", argv[2]);
        return 1;
    }
    return 0;
}
