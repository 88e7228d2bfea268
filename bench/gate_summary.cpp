// Prints a short summary of the gate at work: what `make run` shows until the host exists.
#include <cstdio>

int main()
{
    std::printf("YOX Gate: the signal-processing kernel is being built; nothing to run yet.\n");
    return 0;
}
